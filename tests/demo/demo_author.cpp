// Drives the real launcher windows through one role of the author demo and
// saves a screenshot of the screen at each stage; message boxes are real Qt
// boxes, photographed and then answered (Yes to every question).
//   vks_demo_author <launcher exe> <shots folder> author <site folder> <site address> <mod list text>
//   vks_demo_author <launcher exe> <shots folder> moderator <mod list text>
//   vks_demo_author <launcher exe> <shots folder> player <mod list text> <mod folder>
//   vks_demo_author <launcher exe> <shots folder> restarted <mod list text>
//   vks_demo_author <launcher exe> <shots folder> merges
//   vks_demo_author encrypt password|connection <text>   (the stored or served form)
// The author's and the moderator's user name and password come from the
// environment: VKS_DEMO_USER and VKS_DEMO_PASSWORD.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "common/Application.h"
#include "common/Controls.h"
#include "common/GuardedApplication.h"
#include "common/QtDialogs.h"
#include "core/online/Cipher.h"
#include "core/online/OnlineSettings.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/online/Authorization_DB_Form.h"
#include "launcher/online/Mod_Maker_Center_DB_Form.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/GameDataFixtures.h"
#include "support/Modal.h"

namespace stdfs = std::filesystem;
using vks::test::whenModal;

namespace {

std::string shotsDir;
std::string role;
int shotNumber = 0;
int failures = 0;

void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void shot(const std::string& stage) {
  settle(700);
  char name[32];
  std::snprintf(name, sizeof name, "%02d", ++shotNumber);
  const std::string file = shotsDir + "/" + role + "-" + name + "-" + stage + ".png";
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file));
  std::printf("demo-author: %s\n", file.c_str());
}

void fail(const std::string& what) {
  ++failures;
  std::fprintf(stderr, "demo-author: %s\n", what.c_str());
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string("the environment lacks ") + name);
  return value;
}

// Real message boxes, each photographed and answered once it is up: Yes to
// every question but the offer to restart the program.
class PhotographedDialogs : public QtDialogProvider {
public:
  vks::dialogs::Answer show(const vks::dialogs::Message& message) override {
    std::printf("demo-author: message: %s\n", message.text.c_str());
    messages.push_back(message.text);
    const bool no = message.text.find("restart") != std::string::npos;
    QTimer::singleShot(300, QApplication::instance(), [no] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shot("message");
      QAbstractButton* answer = box->button(no ? QMessageBox::No : QMessageBox::Yes);
      if (!answer) answer = box->button(QMessageBox::Ok);
      if (!answer && !box->buttons().isEmpty()) answer = box->buttons().first();
      if (answer) answer->click();
    });
    return QtDialogProvider::show(message);
  }
  bool said(const std::string& text) const {
    for (const auto& m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> messages;
};

PhotographedDialogs* dialogs = nullptr;

int rowOf(const QListWidget* list, const std::string& text) {
  for (int k = 0; k < list->count(); ++k)
    if (list->item(k)->text().toStdString() == text) return k;
  return -1;
}

// Opens the database browser from the main window's menu; action runs while it is up.
void withBrowser(std::function<void(TMods_Internet_DB_form*)> action) {
  bool opened = false;
  whenModal<TMods_Internet_DB_form>([&](TMods_Internet_DB_form* browser) {
    opened = true;
    action(browser);
  });
  VKS_Main_Form->InternetMoDsDB1->trigger();
  if (!opened) fail("the database browser did not open");
}

// Logs in from the browser's author button; action runs in the author centre.
void withCentre(TMods_Internet_DB_form* browser, std::function<void(TMod_Maker_Center_DB_Form*)> action) {
  shot("browser");
  bool opened = false;
  whenModal<TAuthorization_DB_Form>([&](TAuthorization_DB_Form* login) {
    login->Edit1->setText(QString::fromStdString(env("VKS_DEMO_USER")));
    login->Edit2->setText(QString::fromStdString(env("VKS_DEMO_PASSWORD")));
    login->CheckBox1->setChecked(false);
    shot("login");
    whenModal<TMod_Maker_Center_DB_Form>([&](TMod_Maker_Center_DB_Form* centre) {
      opened = true;
      action(centre);
      centre->Button2Click();
    });
    login->Button1Click();
    if (login->isVisible()) login->close();
  });
  browser->Button6Click();
  if (!opened) fail("the author centre did not open");
}

void publish(const std::string& siteFolder, const std::string& siteAddress, const std::string& modText) {
  withBrowser([&](TMods_Internet_DB_form* browser) {
    withCentre(browser, [&](TMod_Maker_Center_DB_Form* centre) {
      shot("centre");
      const int row = rowOf(centre->ListBox2, modText);
      if (row < 0) return fail("the local list lacks" + modText);
      centre->ListBox2->setCurrentRow(row);
      centre->ListBox2Click();
      centre->Button4Click();
      shot("packed");
      // The author uploads the two archives to a file host: the stand-in site.
      std::string links[2];
      const QLineEdit* made[2] = {centre->Edit8, centre->Edit9};
      for (int i = 0; i < 2; ++i) {
        const stdfs::path archive = made[i]->text().toStdString();
        stdfs::create_directories(stdfs::path(siteFolder) / "uploads");
        stdfs::copy_file(archive, stdfs::path(siteFolder) / "uploads" / archive.filename(),
                         stdfs::copy_options::overwrite_existing);
        links[i] = siteAddress + "/uploads/" + archive.filename().string();
      }
      centre->Edit4->setText(QString::fromStdString(links[0]));
      centre->Edit5->setText(QString::fromStdString(links[1]));
      shot("links");
      centre->Button5Click();
      if (!dialogs->said("Mod added successfully !")) fail("the mod was not added");
      centre->PageControl1->setCurrentWidget(centre->TabSheet1);
      shot("waiting");
      if (centre->Label4->text() != "(Waiting for activation by moderator)") fail("the new mod is not waiting");
    });
  });
}

void activate(const std::string& modText) {
  withBrowser([&](TMods_Internet_DB_form* browser) {
    withCentre(browser, [&](TMod_Maker_Center_DB_Form* centre) {
      centre->PageControl1->setCurrentWidget(centre->TabSheet1);
      centre->ComboBox2->setCurrentIndex(2);  // "Show only not activated mods"
      centre->ComboBox2Change();
      const int row = rowOf(centre->ListBox1, modText);
      if (row < 0) return fail("the waiting list lacks" + modText);
      centre->ListBox1->setCurrentRow(row);
      centre->ListBox1Click();
      shot("waiting");
      centre->ComboBox1->setCurrentIndex(1);  // "Enabled"
      centre->Button1Click();
      if (!dialogs->said("Mod updated successfully !")) fail("the mod was not activated");
      centre->ComboBox2->setCurrentIndex(1);  // "Show all mods"
      centre->ComboBox2Change();
      centre->ListBox1->setCurrentRow(rowOf(centre->ListBox1, modText));
      centre->ListBox1Click();
      shot("activated");
      centre->PageControl1->setCurrentWidget(centre->TabSheet4);
      centre->Button9Click();  // "Show Users list": the new author is there
      shot("users");
    });
  });
}

// The player previews the mod, downloads it and declines the restart.
void install(const std::string& modText, const std::string& modFolder) {
  withBrowser([&](TMods_Internet_DB_form* browser) {
    int row = -1;
    for (int k = 0; k < browser->CheckListBox1->count(); ++k)
      if (browser->CheckListBox1->itemText(k) == modText) row = k;
    if (row < 0) {
      fail("the browser does not list" + modText);
    } else {
      browser->CheckListBox1->setItemIndex(row);
      shot("listed");
      browser->CheckListBox1->setChecked(row, true);
      browser->Button3Click();
      if (!stdfs::is_regular_file(stdfs::path(AppDir) / "FanMods" / modFolder / "ModName.ini"))
        fail("the mod did not land in FanMods/" + modFolder);
      shot("installed");
    }
    browser->Button5Click();
  });
}

// The launcher started again lists the installed mod.
void showInMainList(const std::string& modText) {
  const int row = rowOf(VKS_Main_Form->CheckListBox1, modText);
  if (row < 0) return fail("the main list lacks" + modText);
  VKS_Main_Form->CheckListBox1->setCurrentRow(row);
  shot("listed");
}

void check(bool ok, const std::string& what) {
  std::printf("demo-merges: %s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

// Every file under a folder (relative path -> SHA-256); links are not followed.
std::map<std::string, QByteArray> hashTree(const stdfs::path& root) {
  std::map<std::string, QByteArray> tree;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (entry.symlink_status().type() != stdfs::file_type::regular) continue;
    QFile file(QString::fromStdString(entry.path().string()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) throw std::runtime_error("cannot read " + entry.path().string());
    tree[stdfs::relative(entry.path(), root).generic_string()] = hash.result();
  }
  return tree;
}

std::vector<std::string> newFiles(const std::map<std::string, QByteArray>& before,
                                  const std::map<std::string, QByteArray>& after) {
  std::vector<std::string> added;
  for (const auto& [name, hash] : after)
    if (!before.count(name)) added.push_back(name);
  return added;
}

// The new patch of the given base name ("strings", "projects"), without regard to case.
std::string newPatch(const std::vector<std::string>& added, const std::string& base) {
  for (const auto& name : added) {
    const std::string file = QString::fromStdString(stdfs::path(name).filename().string()).toLower().toStdString();
    if (file.rfind(base + ".p", 0) == 0) return name;
  }
  return {};
}

// Photographs the main window once while a run shows its progress.
void photographProgressOnce() {
  auto* timer = new QTimer(VKS_Main_Form);
  QObject::connect(timer, &QTimer::timeout, [timer] {
    if (!VKS_Main_Form->Label4->isVisible() || QApplication::activeModalWidget()) return;
    timer->stop();
    timer->deleteLater();
    shot("progress");
  });
  timer->start(20);
}

// Ticks the two sample mods that need merges, integrates them through
// "Prepare game", reads the merged patches back, and removes them again.
void mergesInAndOut() {
  const stdfs::path data = stdfs::path(GameDir) / "Data";
  const auto before = hashTree(data);
  std::printf("demo-merges: %zu files in %s before\n", before.size(), data.c_str());
  for (const char* mod : {" Lantern Texts", " Lantern Quest"}) {
    const int row = rowOf(VKS_Main_Form->CheckListBox1, mod);
    check(row >= 0, std::string("the main list shows") + mod);
    if (row < 0) return;
    VKS_Main_Form->CheckListBox1->setChecked(row, true);
  }
  VKS_Main_Form->UpdateIntegrateButton();
  shot("ticked");

  photographProgressOnce();
  VKS_Main_Form->Button1Click();
  check(dialogs->said("Mods integrated seccussfully"), "\"Prepare game\" reports success");

  const auto added = newFiles(before, hashTree(data));
  for (const auto& name : added) std::printf("demo-merges: new in Data: %s\n", name.c_str());
  const std::string strings = newPatch(added, "strings");
  const std::string projects = newPatch(added, "projects");
  check(!strings.empty(), "a new Strings patch: " + strings);
  check(!projects.empty(), "a new Projects patch: " + projects);
  if (!strings.empty()) {
    const auto table = vks::test::tableFromTab0(vks::test::readVolume((data / strings).string())["text.tab"]);
    const auto row = table.row("LANTERN");
    std::string shown;
    for (const auto& value : row) shown += " [" + value + "]";
    std::printf("demo-merges: text.tab row LANTERN:%s\n", shown.c_str());
    // The game's language is English here, so the mod's default table (textMod.csv) is the one merged.
    const bool merged = row.size() > 1 && table.headings.size() > 1 && table.headings[1] == "English" && row[1] == "Lantern";
    check(merged, "its text.tab has the mod's new key LANTERN with English \"Lantern\"");
  }
  if (!projects.empty()) {
    const auto script = vks::test::readVolume((data / projects).string())["quests/main/quest.wrldatasc"];
    check(script.find("Reward=250") != std::string::npos && script.find("Goal=Light the lantern") != std::string::npos,
          "its quests/main/quest.wrldatasc has the mod's Reward=250 and Stage2");
  }

  photographProgressOnce();
  VKS_Main_Form->Button2Click();
  check(dialogs->said("Old mods were deleted !"), "\"Delete mods from game\" reports the mods deleted");
  const auto after = hashTree(data);
  check(after == before, "the game's Data folder is byte-identical to before (" + std::to_string(after.size()) +
                             " files, SHA-256 of each)");
  if (after != before)
    for (const auto& name : newFiles(before, after)) std::printf("demo-merges: left behind: %s\n", name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "encrypt") {
    const vks::online::OnlineSettings keys = vks::online::defaultOnlineSettings();
    const std::string kind = argv[2];
    if (kind != "password" && kind != "connection") return 2;
    std::printf("%s\n", Encrypt(argv[3], kind == "password" ? keys.passwordKey : keys.connectionTextKey).c_str());
    return 0;
  }
  if (argc < 4 || (argc < 5 && std::string(argv[3]) != "merges")) {
    std::fprintf(stderr, "usage: see the head of demo_author.cpp\n");
    return 2;
  }
  vks::GuardedApplication app(argc, argv);
  PhotographedDialogs photographed;
  dialogs = &photographed;
  vks::dialogs::install(&photographed);
  vks::shell::RecordingActions shell;  // nothing is opened outside the demo
  vks::shell::install(&shell);
  Application->SetExeName(argv[1]);
  Application->SetTitle("Orvex - Zandrel");
  shotsDir = argv[2];
  role = argv[3];
  const std::vector<std::string> args(argv + 4, argv + argc);

  VKS_Main_Form = new TVKS_Main_Form();
  VKS_Main_Form->show();
  QTimer::singleShot(0, VKS_Main_Form, [&] {
    try {
      if (role == "author" && args.size() == 3)
        publish(args[0], args[1], args[2]);
      else if (role == "moderator")
        activate(args[0]);
      else if (role == "player" && args.size() == 2)
        install(args[0], args[1]);
      else if (role == "restarted")
        showInMainList(args[0]);
      else if (role == "merges")
        mergesInAndOut();
      else
        fail("unknown role " + role);
    } catch (const std::exception& e) {
      fail(e.what());
    }
    shot("done");
    app.quit();
  });
  app.exec();
  return failures == 0 ? 0 : 1;
}
