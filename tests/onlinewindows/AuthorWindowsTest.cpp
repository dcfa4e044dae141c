// Login, registration, publishing and moderation through the windows, with a
// launcher started in this process, the stand-in site on 127.0.0.1 and a
// real MariaDB.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTableWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "TestDatabase.h"
#include "common/Controls.h"
#include "common/KeyboardState.h"
#include "common/QtDialogs.h"
#include "core/online/Cipher.h"
#include "core/online/ModPacker.h"
#include "core/zip/ZipExtract.h"
#include "launcher/LauncherFixture.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/online/Authorization_DB_Form.h"
#include "launcher/online/Mod_Maker_Center_DB_Form.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "support/Modal.h"
#include "support/SiteFixture.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"
#include "support/ZipFixtures.h"

using namespace vks::online;

namespace vks::test {

// Records each text the status bar paints, once per change.
class StatusTexts : public QObject {
public:
  // Keeps a reference to the caller's vector, which must outlive this filter.
  explicit StatusTexts(std::vector<std::string>& shown) : shown_(shown) {}
  void watch(TStatusBar* bar) {
    bar_ = bar;
    // As an event filter it sees each paint event of the bar before the bar paints, so the text
    // read is the one about to be shown.
    bar->installEventFilter(this);
  }

protected:
  // Only the last recorded text is compared, so repeated paints of one text add it once, while a
  // text that is shown, replaced and shown again is added twice. Returning false lets the bar
  // paint as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && event->type() == QEvent::Paint) {
      const std::string text = bar_->simpleText();
      if (shown_.empty() || shown_.back() != text) shown_.push_back(text);
    }
    return false;
  }

private:
  std::vector<std::string>& shown_;
  TStatusBar* bar_ = nullptr;
};

class AuthorWindowsTest : public LauncherTest {
protected:
  // The launcher is prepared and started first; the site address and the encrypted connection text
  // are then set before the browser window is made, so the browser and the login windows made
  // later find this test's site and database.
  void SetUp() override {
    prepare();
    start();
    site.put("get_ip.php", "127.0.0.1<!-- served -->");
    // site.url("") ends in the slash that comes before a file name; dropping that last character
    // leaves the base address without it.
    BaseURL = site.url("").substr(0, site.url("").size() - 1);
    const ConnectionFields a = db.account();
    // Fields are joined by ';' as host;port;user;password;db and encrypted with the default
    // connection key, so the launcher's own connection code reads this test's database from it.
    DbInfoText = Encrypt(a.host + ";" + a.port + ";" + a.user + ";" + a.password + ";" + a.db, DefaultConnectionTextKey);
    browser.reset(new TMods_Internet_DB_form(form.get()));
    // The global points at the fixture's browser; tests that make another browser set it back
    // before theirs goes.
    Mods_Internet_DB_form = browser.get();
    dialogs.clear();
  }
  // The login window, made with the browser as parent, is deleted before the browser, and the
  // login globals are cleared so the next test starts logged out.
  void TearDown() override {
    delete Authorization_DB_Form;
    browser.reset();
    DbInfoText.clear();
    UserID.clear();
    UserName.clear();
    UserType.clear();
    ClientIP.clear();
  }

  // Logs in with the login window; centreAction runs while the centre is open
  // and then the centre is closed.
  void logIn(const std::string& name, const std::string& password, bool remember,
             std::function<void(TMod_Maker_Center_DB_Form*)> centreAction) {
    // A fresh login window is made for each login so state from an earlier one, such as its fields
    // or an earlier address query, does not carry over.
    delete Authorization_DB_Form;
    Authorization_DB_Form = new TAuthorization_DB_Form(browser.get());
    Authorization_DB_Form->Edit1->setText(QString::fromStdString(name));
    Authorization_DB_Form->Edit2->setText(QString::fromStdString(password));
    Authorization_DB_Form->CheckBox1->setChecked(remember);
    bool ran = false;
    // Registered before Button1Click because the centre opens modally inside that call; the action
    // runs within the centre's event loop, and Button2Click closes the centre so Button1Click can
    // return.
    whenModal<TMod_Maker_Center_DB_Form>([&](TMod_Maker_Center_DB_Form* centre) {
      ran = true;
      centreAction(centre);
      centre->Button2Click();
    });
    Authorization_DB_Form->Button1Click();
    // ran stays false when the centre never opened, e.g. when the login was refused, and the test
    // stops here.
    ASSERT_TRUE(ran) << "the author centre did not open";
  }

  // Substring search over every dialog text recorded since dialogs was last cleared.
  bool said(const std::string& text) const {
    for (const auto& t : dialogs.texts())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }

  // The mods a newly opened browser lists.
  std::vector<std::string> playerList() {
    // A newly made browser fills its list from the database; the global is set back to the
    // fixture's browser afterwards in case making this one repointed it.
    TMods_Internet_DB_form player(form.get());
    std::vector<std::string> texts;
    for (int k = 0; k < player.CheckListBox1->count(); ++k) texts.push_back(player.CheckListBox1->itemText(k));
    Mods_Internet_DB_form = browser.get();
    return texts;
  }

  // Types text into an edit key by key, as the user does.
  static void type(QLineEdit* edit, const QString& text) {
    for (QChar c : text) {
      // Each press uses Key_A with the character as its text; the line edit inserts the event's
      // text, so the key code does not matter. No release is sent.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(edit, &press);
    }
  }
  static void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
  }

  // A file of the site whose address is exactly length characters long.
  std::string linkOfLength(const std::string& stem, size_t length) {
    // The padding makes the whole address exactly length long: with a base of 22 characters, stem
    // "full" and length 120, the name gets 120 - 22 - 4 - 4 = 90 x's. length must be at least the
    // base plus the stem plus 4, or the size_t subtraction wraps around.
    const std::string base = site.url("");
    std::string name = stem + std::string(length - base.size() - stem.size() - 4, 'x') + ".zip";
    // A real file so the site serves the link and link checks on it succeed.
    site.put(name, std::string(3000, 'z'));
    return base + name;
  }

  // A mod folder in AppDir's FanMods holding files (name -> content, the
  // first the picture, the second the description), listed last in the main list.
  std::string addModFolder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    // AppDir ends in a slash; Data is made even when no file goes there.
    const std::string modDir = AppDir + "FanMods/" + name + "/";
    std::filesystem::create_directories(modDir + "Data");
    for (const auto& [file, content] : files) {
      const std::filesystem::path path = modDir + file;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << content;
    }
    // Added with the leading space the centre's fields show in front of names.
    form->CheckListBox1->addItem(" " + name);
    // ModPic and ModReadme are indexed like the main list, so they grow to its new length with
    // "none" for rows that had no entry, and the new last row gets this mod's picture and readme;
    // fewer than two files make at() throw.
    ModPic.resize(form->CheckListBox1->count(), "none");
    ModReadme.resize(form->CheckListBox1->count(), "none");
    ModPic.back() = modDir + files.at(0).first;
    ModReadme.back() = modDir + files.at(1).first;
    return modDir;
  }

  std::string userId(const std::string& name) {
    // root returns the value followed by a newline; substr drops it, e.g. "7\n" becomes "7".
    const std::string id = db.root("SELECT ID FROM users WHERE username='" + name + "';");
    return id.substr(0, id.size() - 1);
  }

  // browser, declared last, is destroyed first, before the site and the database it was pointed
  // at.
  TestDatabase db;
  Site site;
  std::unique_ptr<TMods_Internet_DB_form> browser;
};

// A stored name of 70 characters and links of 120 go through an author's
// Update and a moderator's activation whole; the limits of 60 and 100
// characters hold for typing only.
TEST_F(AuthorWindowsTest, LongNamesAndLinksAreWrittenBackWhole) {
  const std::string base = "The Long Chronicles of the Northern Marches, Complete Edition, v1.";
  // Padding with '9' makes the name exactly 70 characters, above the 60-character typing limit of
  // the name field.
  const std::string stored = base + std::string(70 - base.size(), '9');
  const std::string fullLink = linkOfLength("full", 120), previewLink = linkOfLength("prev", 120);
  // Type '' makes writer an ordinary author; 'm' makes boss a moderator, who gets the moderation
  // controls below.
  db.root("INSERT INTO users (username, password, type) VALUES ('writer', '" + Encrypt("writer6", DefaultPasswordKey) +
          "', ''), ('boss', '" + Encrypt("bosspass", DefaultPasswordKey) + "', 'm');");
  const std::string writer = userId("writer");
  // Stored active; the author's update below sends it back to 0, which the row check after the
  // first login shows.
  db.root("INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, Active, user_id) VALUES ('" + stored +
          "', '" + fullLink + "', '" + previewLink + "', '1.1.2010', 1, " + writer + ");");
  auto row = [&] { return db.root("SELECT Name, DownLink, PictDescrLink, Active FROM mods;"); };

  logIn("writer", "writer6", false, [&](TMod_Maker_Center_DB_Form* centre) {
    centre->PageControl1->setCurrentWidget(centre->TabSheet1);
    ASSERT_EQ(centre->ListBox1->count(), 1);
    EXPECT_EQ(centre->Edit1->text().toStdString(), " " + stored);
    EXPECT_EQ(centre->Edit2->text().toStdString(), fullLink);
    EXPECT_EQ(centre->Edit3->text().toStdString(), previewLink);
    // Leaving each field runs its exit handler; none of them may cut the stored text down to the
    // typing limit.
    centre->Edit1Exit();
    centre->Edit2Exit();
    centre->Edit3Exit();
    centre->Button1Click();
    EXPECT_TRUE(said("Mod updated successfully !"));
    EXPECT_EQ(centre->Edit1->text().toStdString(), " " + stored);

    // Typing never makes a field longer than its limit, nor a longer stored
    // text longer than it is; shortening it is always possible.
    centre->Edit1->end(false);
    type(centre->Edit1, "z");
    EXPECT_EQ(centre->Edit1->text().toStdString(), " " + stored);
    // Backspace still works, leaving 70 characters; the two typed z's are refused, so the text is
    // the stored name less its last character.
    pressKey(centre->Edit1, Qt::Key_Backspace);
    type(centre->Edit1, "zz");
    EXPECT_EQ(centre->Edit1->text().toStdString(), " " + stored.substr(0, stored.size() - 1));
    // Ctrl+V over the whole stored name brings in no more than the limit.
    setTextWhole(centre->Edit1, QString::fromStdString(" " + stored));
    centre->Edit1->selectAll();
    // 67 characters pasted over the full selection: the field keeps only the first 60.
    QApplication::clipboard()->setText(QString(67, 'p'));
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QKeyEvent pasted(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::sendEvent(centre->Edit1, &paste);
    QCoreApplication::sendEvent(centre->Edit1, &pasted);
    EXPECT_EQ(centre->Edit1->text(), QString(60, 'p'));
    struct Field {
      QLineEdit* edit;
      int limit;
    } fields[] = {{centre->Edit1, 60}, {centre->Edit2, 100}, {centre->Edit3, 100}};
    for (const Field& f : fields) {
      f.edit->clear();
      type(f.edit, QString(150, 'k'));
      EXPECT_EQ(f.edit->text().size(), f.limit) << f.edit->objectName().toStdString();
    }
  });
  // Active 0: the author's update sent the mod back to moderation, while the name and links were
  // written back whole.
  EXPECT_EQ(row(), stored + "\t" + fullLink + "\t" + previewLink + "\t0\n");

  // A moderator activates the mod: the name and links stay whole.
  dialogs.clear();
  logIn("boss", "bosspass", false, [&](TMod_Maker_Center_DB_Form* centre) {
    centre->PageControl1->setCurrentWidget(centre->TabSheet1);
    // Index 2 lists the mods waiting for activation, the only one being the writer's mod.
    centre->ComboBox2->setCurrentIndex(2);
    centre->ComboBox2Change();
    ASSERT_EQ(centre->ListBox1->count(), 1);
    // Index 1 of ComboBox1 marks the mod active on the next update; the row check below shows
    // Active 1.
    centre->ComboBox1->setCurrentIndex(1);
    centre->Button1Click();
    EXPECT_TRUE(said("Mod updated successfully !"));
  });
  EXPECT_EQ(row(), stored + "\t" + fullLink + "\t" + previewLink + "\t1\n");
  // Only active mods reach a player's list, so the name here shows the activation took effect.
  EXPECT_EQ(playerList(), std::vector<std::string>{" " + stored});
}

// "Make files" on a mod deleted from the main list (picture "none") packs
// nothing, however the current folder looks, and says why.
TEST_F(AuthorWindowsTest, MakeFilesOnADeletedModPacksNothing) {
  // A row marked deleted, with no folder in FanMods and "none" as its picture and readme.
  form->CheckListBox1->addItem("=Gone(deleted)");
  ModPic.assign(form->CheckListBox1->count(), "none");
  ModReadme.assign(form->CheckListBox1->count(), "none");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder is moved to a folder full of real files, so a packer that fell back to the
  // current folder would pack them; example.jpg there afterwards would show that.
  std::filesystem::current_path(launcher.dir);  // the launcher's own folder, with vks.ini and VKS.exe
  // Yes answers the offer to register author1, who is not in the database.
  dialogs.answers = {vks::dialogs::Answer::Yes};  // register
  logIn("author1", "secret6", false, [&](TMod_Maker_Center_DB_Form* centre) {
    // ListBox2 lists the same rows as the main list, so its last row is the deleted one.
    ASSERT_EQ(centre->ListBox2->count(), form->CheckListBox1->count());
    centre->ListBox2->setCurrentRow(centre->ListBox2->count() - 1);
    dialogs.clear();
    centre->Button4Click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{
        "This mod has no folder in FanMods (it may have been deleted from the mod list). Nothing was packed !"});
    EXPECT_TRUE(centre->Edit8->text().isEmpty());
    EXPECT_TRUE(centre->Edit9->text().isEmpty());
    EXPECT_TRUE(centre->ListBox2->isEnabled());
    EXPECT_FALSE(centre->Button5->isEnabled());
    // No archive folder is made, and the mods table stays empty below.
    EXPECT_FALSE(std::filesystem::exists(launcher.dir + "Temp/Upload"));
  });
  // The working folder is put back after the centre closes, since a failed ASSERT inside the
  // lambda returns from the lambda only.
  std::filesystem::current_path(before);
  EXPECT_FALSE(std::filesystem::exists(launcher.dir + "example.jpg"));
  EXPECT_EQ(db.root("SELECT COUNT(*) FROM mods;"), "0\n");
  // The globals are cleared so later tests do not see this test's rows.
  ModPic.clear();
  ModReadme.clear();
}

// Input during "Make files" and "Remake" is dropped, not kept for later:
// "Select other mod" (which deletes the archives), the close button, a close
// request and typing, queued by the window system or sent while the packing
// paints, are not acted on; the archives and Temp/Upload stay, and so does
// the centre.
TEST_F(AuthorWindowsTest, InputDuringMakeFilesIsDroppedNotReplayed) {
  std::vector<std::pair<std::string, std::string>> files = {{"example.jpg", "PNG"}, {"readme.txt", "readme"}};
  // A fixed seed gives the same 8 MiB of random bytes each run; random bytes hardly compress, so
  // the packing lasts long enough for input to arrive during it.
  std::mt19937 random(31);
  for (int i = 0; i < 8; ++i) {  // random bytes: the packing takes a while
    std::string data(1 << 20, '\0');
    for (char& c : data) c = char(random());
    files.push_back({"Data/part" + std::to_string(i) + ".bin", data});
  }
  const std::string modDir = addModFolder("Packed", files);

  dialogs.answers = {vks::dialogs::Answer::Yes};  // register
  logIn("packer", "secret6", false, [&](TMod_Maker_Center_DB_Form* centre) {
    ASSERT_EQ(centre->ListBox2->count(), 1);
    centre->ListBox2->setCurrentRow(0);
    // Posted before the run starts, these reach the centre at the first event processing during or
    // after it; they must be dropped, not handled once the run ends.
    queueClick(centre->Button4);
    queueClick(centre->Button2);
    queueCloseRequest(centre);
    bool sentDuringRun = false;
    // Fires once ListBox2 is disabled, i.e. while the run is under way, and sends the "Select
    // other mod" click, the close click and typing straight to the widgets.
    whenReady(
        centre, [&] { return !centre->ListBox2->isEnabled(); },
        [&] {
          // An empty Edit9 shows the archives are not made yet, so these inputs really arrive
          // during the packing.
          sentDuringRun = centre->Button6->isEnabled() && centre->Edit9->text().isEmpty();
          QTest::mouseClick(centre->Button6, Qt::LeftButton);
          QTest::mouseClick(centre->Button2, Qt::LeftButton);
          QTest::keyClicks(centre->Edit4, "typed");
        },
        1);
    centre->Button4Click();
    // Two rounds of event processing would let any input kept during the run be handled now; none
    // of it may take effect.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sentDuringRun) << "the packing paints while it works";
    EXPECT_TRUE(centre->isVisible());
    // ListBox2 stays disabled: the click on Button6 during the run was not acted on.
    EXPECT_FALSE(centre->ListBox2->isEnabled()) << "\"Select other mod\" was acted on";
    EXPECT_EQ(centre->Edit4->text().toStdString(), "");
    const std::string preview = centre->Edit8->text().toStdString();
    const std::string full = centre->Edit9->text().toStdString();
    // The archive's name comes from the folder name "Packed" and sits in the launcher's
    // Temp/Upload.
    EXPECT_EQ(full, launcher.dir + "Temp/Upload/Packed_full.zip");
    EXPECT_TRUE(std::filesystem::exists(preview)) << preview;
    EXPECT_TRUE(std::filesystem::exists(full)) << full;

    // Once the run is over the centre takes input again.
    QTest::mouseClick(centre->Button6, Qt::LeftButton);
    EXPECT_TRUE(centre->ListBox2->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(full));
  });
  ModPic.clear();
  ModReadme.clear();
}

// In a launcher folder whose name is not UTF-8, the archives "Make files"
// made are opened and deleted by the bytes of their paths.
TEST_F(AuthorWindowsTest, MadeArchivesInAFolderNamedInLatin1AreOpenedAndDeleted) {
  // AppDir becomes a folder under tmp whose name is a byte string that is not valid UTF-8.
  AppDir = tmp / "Caf\xE9 No\xEBl/";
  addModFolder("Noel Mod", {{"picture.png", "PNG"}, {"About.rtf", "{\\rtf1 hi}"}, {"Data/a.bin", "data"}});
  // The archive names leave out the space of "Noel Mod".
  const std::string preview = AppDir + "Temp/Upload/NoelMod_prev.zip";
  const std::string full = AppDir + "Temp/Upload/NoelMod_full.zip";
  dialogs.answers = {vks::dialogs::Answer::Yes};  // register
  logIn("author1", "secret6", false, [&](TMod_Maker_Center_DB_Form* centre) {
    centre->ListBox2->setCurrentRow(centre->ListBox2->count() - 1);
    centre->Button4Click();
    ASSERT_TRUE(std::filesystem::exists(preview));
    ASSERT_TRUE(std::filesystem::exists(full));
    // The field shows the byte path after the same conversion to QString, so the two compare
    // equal.
    EXPECT_EQ(centre->Edit8->text(), vks::dialogs::toQString(preview));
    shell.clear();
    // Each double click records one shell call, whose target is the Temp/Upload folder holding the
    // archive, given by its bytes.
    centre->Edit8DblClick();
    centre->Edit9DblClick();
    ASSERT_EQ(shell.calls.size(), 2u);
    for (const auto& call : shell.calls) EXPECT_EQ(call.target, AppDir + "Temp/Upload");
    // Button6 deletes both archives; the checks by byte path show the files are gone.
    centre->Button6Click();
    EXPECT_FALSE(std::filesystem::exists(preview));
    EXPECT_FALSE(std::filesystem::exists(full));
  });
  ModPic.clear();
  ModReadme.clear();
}

// "Make files" on mods whose folders are named in Latin-1 or CP1251 packs
// them, the names as their bytes; a mod that cannot be packed (a file too
// big for an archive) is refused with the reason before anything changes:
// no archive in Temp/Upload, the picture and readme keep their names.
TEST_F(AuthorWindowsTest, MakeFilesOnModsNamedInOtherCodePages) {
  struct Case {
    const char* label;
    std::string folder;
    bool fits;
  } cases[] = {
      {"Latin-1", "Caf\xE9 No\xEBl", true},
      {"CP1251", "\xCC\xEE\xE9 \xEC\xEE\xE4", true},
      {"too big", "Gros \xE9t\xE9", false},
  };
  TempDir files;
  int n = 0;
  for (const auto& c : cases) {
    const std::string modDir = launcher.dir + "FanMods/" + c.folder + "/";
    // create_directories returns true only when it made a folder, so this also fails if the folder
    // was already there.
    ASSERT_TRUE(std::filesystem::create_directories(modDir + "Donn\xE9" "es"));
    std::filesystem::copy_file(files.write("p", "PNG"), modDir + "Aper\xE7u.png");
    std::filesystem::copy_file(files.write("r", "{\\rtf1 hi}"), modDir + "About.rtf");
    // The literal is split in two so that "es" is not read into the hex escape: the e is a hex
    // digit and would lengthen \xE9.
    std::filesystem::copy_file(files.write("d", "data"), modDir + "Donn\xE9" "es/a.bin");
    if (!c.fits) {
      std::filesystem::copy_file(files.write("h", ""), modDir + "huge.bin");
      // truncate extends the empty file to 4 GiB without writing data, so the disk holds little
      // while the size alone passes the archive limit; 4ll keeps 4 << 30 from overflowing an int.
      ASSERT_EQ(::truncate((modDir + "huge.bin").c_str(), 4ll << 30), 0);  // sparse
    }
    // Rows are named Packed1, Packed2 and Packed3 in the order of the cases.
    form->CheckListBox1->addItem(" Packed" + std::to_string(++n));
  }
  // The three new rows are the last three, so their picture and readme are set by offset from the
  // end of the vectors.
  ModPic.assign(form->CheckListBox1->count(), "none");
  ModReadme.assign(form->CheckListBox1->count(), "none");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string modDir = launcher.dir + "FanMods/" + cases[i].folder + "/";
    ModPic[ModPic.size() - std::size(cases) + i] = modDir + "Aper\xE7u.png";
    ModReadme[ModReadme.size() - std::size(cases) + i] = modDir + "About.rtf";
  }
  dialogs.answers = {vks::dialogs::Answer::Yes};  // register
  logIn("author1", "secret6", false, [&](TMod_Maker_Center_DB_Form* centre) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      SCOPED_TRACE(c.label);
      const std::string modDir = launcher.dir + "FanMods/" + c.folder + "/";
      const std::string base = "Packed" + std::to_string(i + 1);
      // With the three rows only, count is 3 and row is 0, 1, 2 in turn.
      const int row = centre->ListBox2->count() - int(std::size(cases)) + int(i);
      const size_t p = ModPic.size() - std::size(cases) + i;
      // Button6 first clears the archives and selection left by the previous case, so Button4
      // packs the row chosen next.
      centre->Button6Click();
      centre->ListBox2->setCurrentRow(row);
      if (!c.fits) {
        // The too-big mod must throw PackError out of Button4Click with the 4 GiB limit in its
        // text; reaching ADD_FAILURE means it was packed.
        try {
          centre->Button4Click();
          ADD_FAILURE() << "packed";
        } catch (const PackError& e) {
          EXPECT_NE(std::string(e.what()).find("4 GiB"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(launcher.dir + "Temp/Upload/" + base + "_prev.zip"));
        EXPECT_FALSE(std::filesystem::exists(launcher.dir + "Temp/Upload/" + base + "_full.zip"));
        EXPECT_TRUE(std::filesystem::exists(modDir + "Aper\xE7u.png"));
        EXPECT_TRUE(std::filesystem::exists(modDir + "About.rtf"));
        // example.jpg is the name packing gives the picture; its absence, with the old names still
        // there and the globals unchanged, shows nothing was renamed before the refusal.
        EXPECT_FALSE(std::filesystem::exists(modDir + "example.jpg"));
        EXPECT_EQ(ModPic[p], modDir + "Aper\xE7u.png");
        EXPECT_EQ(ModReadme[p], modDir + "About.rtf");
        EXPECT_TRUE(centre->ListBox2->isEnabled());
        continue;
      }
      try {
        centre->Button4Click();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      const std::string full = launcher.dir + "Temp/Upload/" + base + "_full.zip";
      EXPECT_EQ(ShownPath(centre->Edit9), full);
      // After packing, the globals point at example.jpg and readme.rtf in the mod's own folder.
      EXPECT_EQ(ModPic[p], modDir + "example.jpg");
      EXPECT_EQ(ModReadme[p], modDir + "readme.rtf");
      TempDir player;
      // An empty result means the extraction succeeded; the archive holds the mod under its folder
      // name, with names kept as their bytes.
      ASSERT_EQ(vks::files::extractZip(full, player.path()), "");
      EXPECT_EQ(player.read(c.folder + "/Donn\xE9" "es/a.bin"), "data");
      EXPECT_EQ(player.read(c.folder + "/example.jpg"), "PNG");
    }
  });
  ModPic.clear();
  ModReadme.clear();
}

// A login name that differs from a registered one only in letter case is
// taken: no registration is offered and no server error shows.
TEST_F(AuthorWindowsTest, ANameInOtherLetterCaseIsTaken) {
  // The stored name is all lower case; the login below tries the same name with a capital first
  // letter.
  db.root("INSERT INTO users (username, password) VALUES ('author', '" + Encrypt("secret6", DefaultPasswordKey) + "');");
  delete Authorization_DB_Form;
  Authorization_DB_Form = new TAuthorization_DB_Form(browser.get());
  Authorization_DB_Form->Edit1->setText("Author");
  Authorization_DB_Form->Edit2->setText("another7");
  dialogs.clear();
  // Yes is ready for a registration question, which must not come: the only text shown is the
  // "taken" message.
  dialogs.answers = {vks::dialogs::Answer::Yes};
  Authorization_DB_Form->Button1Click();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{
      "Username - \"Author\": this username is already taken (names that differ only in letter case count as the "
      "same name) !"});
  EXPECT_FALSE(said("Duplicate"));
  // The one stored row is unchanged, so no second user was inserted and the password was not
  // replaced.
  EXPECT_EQ(db.root("SELECT username, password FROM users;"), "author\t" + Encrypt("secret6", DefaultPasswordKey) + "\n");
  EXPECT_EQ(UserName, "");
}

// The trial download asks the link's size with the centre's status texts.
TEST_F(AuthorWindowsTest, TheTrialDownloadsSizeQueryShowsItsStatusText) {
  // A zip holding one file under the folder "Trial Mod", which the trial download unpacks into
  // FanMods.
  site.put("trial.zip", vks::test::buildZip({{"Trial Mod/ModName.ini", std::string(5000, 't')}}));
  // Active 0 puts the mod in the waiting list that the moderator lists below.
  db.root("INSERT INTO users (username, password, type) VALUES ('boss', '" + Encrypt("bosspass", DefaultPasswordKey) +
          "', 'm');"
          "INSERT INTO mods (Name, DownLink, PictDescrLink, Active) VALUES ('Trial Mod', '" + site.url("trial.zip") +
          "', '" + site.url("trial.zip") + "', 0);");
  std::vector<std::string> shown;
  StatusTexts recorder(shown);
  logIn("boss", "bosspass", false, [&](TMod_Maker_Center_DB_Form* centre) {
    centre->PageControl1->setCurrentWidget(centre->TabSheet1);
    centre->ComboBox2->setCurrentIndex(2);
    centre->ComboBox2Change();
    ASSERT_EQ(centre->ListBox1->count(), 1);
    ASSERT_TRUE(centre->Button8->isEnabled());
    // Watching starts only now, so texts shown while listing and logging in are not recorded.
    recorder.watch(centre->StatusBar1);
    shown.clear();
    dialogs.clear();
    centre->Button8Click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{
        "This mod is downloaded and will be added into VKS mod-list after program restart !"});
    EXPECT_EQ(centre->StatusBar1->simpleText(), "Ready");
  });
  // The checking text must show at some point and be followed later by Ready, not only end at
  // Ready.
  const auto checking = std::find(shown.begin(), shown.end(), "Checking URLs. Please wait...");
  EXPECT_NE(checking, shown.end()) << ::testing::PrintToString(shown);
  EXPECT_EQ(std::find(checking, shown.end(), "Ready") == shown.end(), false) << ::testing::PrintToString(shown);
  EXPECT_TRUE(std::filesystem::exists(launcher.dir + "FanMods/Trial Mod/ModName.ini"));
}

TEST_F(AuthorWindowsTest, AnAuthorRegistersAndPublishesAndAModeratorActivates) {
  // 3 MiB of data in the mod, so the download later can be checked by the file's size.
  const std::string modDir = addModFolder(
      "My Mod (Beta)!", {{"picture.png", "PNG"}, {"About.rtf", "{\\rtf1 hi}"}, {"Data/big.bin", std::string(3 << 20, 'd')}});

  // The address is not known before the login window asks the site for it.
  EXPECT_EQ(ClientIP, "");
  // Yes answers the offer to register newauthor; the remember box is ticked for this login.
  dialogs.answers = {vks::dialogs::Answer::Yes};
  logIn("newauthor", "secret6", true, [&](TMod_Maker_Center_DB_Form* centre) {
    EXPECT_EQ(centre->Label17->text().toStdString(), "Logged in as \"newauthor\". User ID = \"" + UserID + "\".");
    ASSERT_EQ(centre->ListBox2->count(), 1);
    EXPECT_TRUE(centre->Button4->isEnabled());
    centre->Button4Click();
    const std::string preview = centre->Edit8->text().toStdString();
    const std::string full = centre->Edit9->text().toStdString();
    // The archive names leave out the spaces, brackets and exclamation mark of "My Mod (Beta)!".
    EXPECT_EQ(preview, launcher.dir + "Temp/Upload/MyModBeta_prev.zip");
    EXPECT_EQ(full, launcher.dir + "Temp/Upload/MyModBeta_full.zip");
    EXPECT_EQ(ModPic.back(), modDir + "example.jpg");
    EXPECT_EQ(ModReadme.back(), modDir + "readme.rtf");
    EXPECT_TRUE(centre->Button5->isEnabled());
    // The author uploads both archives; the site serves them.
    std::filesystem::copy_file(preview, site.files / "m_prev.zip");
    std::filesystem::copy_file(full, site.files / "m_full.zip");
    centre->Edit4->setText(QString::fromStdString(site.url("m_prev.zip")));
    // The second link names a file the site does not have, so the add is refused with the
    // broken-link message.
    centre->Edit5->setText(QString::fromStdString(site.url("missing.zip")));
    centre->Button5Click();
    EXPECT_TRUE(said("Only working links can be added into DB. Some link is broken !"));
    centre->Edit5->setText(QString::fromStdString(site.url("m_full.zip")));
    centre->Button5Click();
    EXPECT_TRUE(said("Mod added successfully !"));
    // A successful add deletes the local full archive, and Temp/Upload is gone once the centre
    // closes.
    EXPECT_FALSE(std::filesystem::exists(full));
  });
  EXPECT_EQ(ClientIP, "127.0.0.1");
  EXPECT_TRUE(said("Username - \"newauthor\" already created !"));
  EXPECT_EQ(UserName, "newauthor");
  EXPECT_FALSE(std::filesystem::exists(launcher.dir + "Temp/Upload"));
  const std::string authorId = UserID;
  EXPECT_EQ(db.root("SELECT Name, Active, user_id, DownLink FROM mods;"),
            "My Mod (Beta)!\t0\t" + authorId + "\t" + site.url("m_full.zip") + "\n");
  // The remembered login was written to the launcher's settings file, which must be readable by
  // its owner only, mode 0600.
  struct stat st {};
  ASSERT_EQ(::stat((launcher.dir + "vks.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A moderator lists the waiting mods, sees the trial button and activates the mod.
  db.root("INSERT INTO users (username, password, type) VALUES ('boss', '" + Encrypt("bosspass", DefaultPasswordKey) + "', 'm');");
  dialogs.clear();
  logIn("boss", "bosspass", false, [&](TMod_Maker_Center_DB_Form* centre) {
    centre->PageControl1->setCurrentWidget(centre->TabSheet1);
    // The moderator's own list is shown first and holds no mods, hence this message.
    EXPECT_TRUE(said("There is no uploaded mods in this mod-list !"));  // the moderator's own mods
    EXPECT_TRUE(centre->ComboBox2->isVisibleTo(centre));
    centre->ComboBox2->setCurrentIndex(2);
    centre->ComboBox2Change();
    ASSERT_EQ(centre->ListBox1->count(), 1);
    EXPECT_EQ(centre->Edit1->text().toStdString(), " My Mod (Beta)!");
    EXPECT_EQ(centre->Label5->text().toStdString(), "(works)");
    EXPECT_TRUE(centre->Button8->isVisibleTo(centre));
    EXPECT_FALSE(centre->Button8->isEnabled());  // already in the local list
    EXPECT_EQ(centre->Edit7->text().toStdString(), authorId);
    centre->ComboBox1->setCurrentIndex(1);
    centre->Button1Click();
    EXPECT_TRUE(said("Mod updated successfully !"));
  });
  // Activation keeps the author as owner: the row's user_id is still the author's ID.
  EXPECT_EQ(db.root("SELECT Active, user_id FROM mods;"), "1\t" + authorId + "\n");
  EXPECT_EQ(vks::ini::readString(launcher.dir + "vks.ini", "Main", "1d", "none"), "none");
  // A player's browser now lists the mod (greyed here: this launcher has it).
  EXPECT_EQ(playerList(), std::vector<std::string>{" My Mod (Beta)!"});

  // A player without the mod downloads it and declines the restart.
  std::filesystem::remove_all(modDir);
  delete form->CheckListBox1->takeItem(form->CheckListBox1->count() - 1);
  ModPic.pop_back();
  ModReadme.pop_back();
  {
    TMods_Internet_DB_form player(form.get());
    // The global points at this player's browser while it works and is set back before the browser
    // goes out of scope.
    Mods_Internet_DB_form = &player;
    ASSERT_EQ(player.CheckListBox1->count(), 1);
    player.CheckListBox1->setChecked(0, true);
    dialogs.clear();
    // No declines the restart; the download still completes.
    dialogs.answers = {vks::dialogs::Answer::No};
    player.Button3Click();
    EXPECT_TRUE(said("You must restart the program")) << (dialogs.texts().empty() ? "" : dialogs.texts().back());
    Mods_Internet_DB_form = browser.get();
  }
  // The full 3 MiB file and the renamed picture show the whole mod was downloaded and unpacked.
  EXPECT_EQ(std::filesystem::file_size(modDir + "Data/big.bin"), 3u << 20);
  EXPECT_TRUE(std::filesystem::exists(modDir + "example.jpg"));
  // The download counter in the database went from 0 to 1.
  EXPECT_EQ(db.root("SELECT downloads FROM mods;"), "1\n");

  // The author logs in again, sees no moderator controls, and
  // an update sends the mod back to moderation.
  dialogs.clear();
  delete Authorization_DB_Form;
  Authorization_DB_Form = nullptr;
  logIn("newauthor", "secret6", false, [&](TMod_Maker_Center_DB_Form* centre) {
    centre->PageControl1->setCurrentWidget(centre->TabSheet1);
    EXPECT_FALSE(centre->ComboBox2->isVisibleTo(centre));
    EXPECT_FALSE(centre->Edit7->isVisibleTo(centre));
    ASSERT_EQ(centre->ListBox1->count(), 1);
    EXPECT_EQ(centre->Label4->text().toStdString(), "(This mod is active)");
    // An update with unchanged fields still sends the mod back to moderation: Active becomes 0
    // again, and players no longer see it.
    centre->Button1Click();
    EXPECT_TRUE(said("Mod updated successfully !"));
    EXPECT_EQ(centre->Label4->text().toStdString(), "(Waiting for activation by moderator)");
    centre->PageControl1->setCurrentWidget(centre->TabSheet4);
    EXPECT_FALSE(centre->Button9->isVisibleTo(centre));
  });
  EXPECT_EQ(db.root("SELECT Active, user_id FROM mods;"), "0\t" + authorId + "\n");
  EXPECT_TRUE(playerList().empty());
}

TEST_F(AuthorWindowsTest, TheMenuItemFindsTheSiteThatTheLoginAsks) {
  site.put("get_ip.php", "127.0.0.1");  // the probe takes the answer uncut
  browser.reset();
  LauncherIni->writeString("Main", "BlogURL", "127.0.0.1:9");
  struct Case {
    std::vector<std::string> hosts;
    bool opens;
  };
  // First only the dead host, so no site is found; then the dead host followed by the test site,
  // which must be found and written back as BlogURL.
  for (const Case& c : {Case{{"127.0.0.1:9"}, false}, Case{{"127.0.0.1:9", site.server.host()}, true}}) {
    UpdateHosts = c.hosts;
    UpdateHostFound = false;
    BaseURL.clear();
    dialogs.clear();
    std::string clientIp = "not asked";
    // Nested: the menu opens the browser, its Button6 opens the login window, which records
    // ClientIP and closes so each window returns in turn.
    whenModal<TMods_Internet_DB_form>([&](TMods_Internet_DB_form* window) {
      whenModal<TAuthorization_DB_Form>([&](TAuthorization_DB_Form* login) {
        clientIp = ClientIP;
        login->close();
      });
      window->Button6Click();
    });
    form->show();
    form->InternetMoDsDB1->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(UpdateHostFound, c.opens);
    EXPECT_EQ(form->StatusBar1->simpleText(), "Ready");
    if (c.opens) {
      EXPECT_EQ(BaseURL, site.server.baseUrl());
      EXPECT_EQ(ini("Main", "BlogURL"), site.server.host());
      EXPECT_EQ(clientIp, "127.0.0.1");
      EXPECT_FALSE(said("There is no connection"));
    } else {
      EXPECT_EQ(clientIp, "not asked");
      ASSERT_EQ(dialogs.texts().size(), 1u);
      EXPECT_TRUE(said("There is no connection to the internet"));  // id 283, shared with the updater
    }
  }
  // The menu made its own browser through the global, as browser was reset above; it is deleted
  // here.
  delete Mods_Internet_DB_form;
}

TEST_F(AuthorWindowsTest, WithoutTheSiteLoginDoesNothingAndFieldsAreSanitised) {
  BaseURL = "http://127.0.0.1:9";  // nothing listens there
  delete Authorization_DB_Form;
  // On construction the login window asks the site for the address; with no site it says so and
  // ClientIP stays empty.
  Authorization_DB_Form = new TAuthorization_DB_Form(browser.get());
  EXPECT_EQ(ClientIP, "");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{
                                 "There is no connection to the VKS web-site. It will be not possible to log-in !"});
  dialogs.clear();
  Authorization_DB_Form->Edit1->setText("someone");
  Authorization_DB_Form->Edit2->setText("secret6");
  // With no address known, a login attempt does nothing: no dialog and no user row.
  Authorization_DB_Form->Button1Click();
  EXPECT_TRUE(dialogs.texts().empty());
  EXPECT_EQ(db.root("SELECT COUNT(*) FROM users;"), "0\n");

  // Leaving the field trims the spaces and removes the quote, brackets and exclamation mark: "
  // O'Neil (the) Great!  " becomes "ONeil the Great".
  Authorization_DB_Form->Edit1->setText("  O'Neil (the) Great!  ");
  Authorization_DB_Form->Edit1Exit();
  EXPECT_EQ(Authorization_DB_Form->Edit1->text().toStdString(), "ONeil the Great");
  // A password of only spaces becomes empty.
  Authorization_DB_Form->Edit2->setText("      ");
  Authorization_DB_Form->Edit2Exit();
  EXPECT_EQ(Authorization_DB_Form->Edit2->text().toStdString(), "");
}

TEST_F(AuthorWindowsTest, TheOwnerFieldTakesDigitsOnlyAndProfileChangesReachTheDatabase) {
  // Fixed IDs: 1 is the moderator, 5 the author who owns the waiting mod, so the owner field shows
  // "5".
  db.root("INSERT INTO users (ID, username, password, type) VALUES (1, 'boss', '" + Encrypt("bosspass", DefaultPasswordKey) +
          "', 'm'), (5, 'writer', '', '');"
          "INSERT INTO mods (Name, DownLink, PictDescrLink, user_id, Active) VALUES ('Waiting', 'http://127.0.0.1:9/f.zip', '', 5, 0);");
  auto key = [](QWidget* target, QEvent::Type type, int code, const QString& text) {
    QKeyEvent event(type, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &event);
  };
  logIn("boss", "bosspass", true, [&](TMod_Maker_Center_DB_Form* centre) {
    centre->PageControl1->setCurrentWidget(centre->TabSheet1);
    centre->ComboBox2->setCurrentIndex(1);
    centre->ComboBox2Change();
    ASSERT_EQ(centre->ListBox1->count(), 1);
    EXPECT_EQ(centre->Edit7->text().toStdString(), "5");
    // A letter is undone when its key is released; a digit stays.
    key(centre->Edit7, QEvent::KeyPress, Qt::Key_A, "a");
    key(centre->Edit7, QEvent::KeyRelease, Qt::Key_A, "a");
    QCoreApplication::processEvents();
    // The letter is undone when its key is released, leaving the stored owner "5".
    EXPECT_EQ(centre->Edit7->text().toStdString(), "5");
    key(centre->Edit7, QEvent::KeyPress, Qt::Key_1, "1");
    key(centre->Edit7, QEvent::KeyRelease, Qt::Key_1, "1");
    QCoreApplication::processEvents();
    // A digit stays, giving "51".
    EXPECT_EQ(centre->Edit7->text().toStdString(), "51");
    // No user 51: the stored owner comes back.
    dialogs.clear();
    // Leaving the field looks up user 51; none exists, so the dialog shows and the stored owner 5
    // comes back.
    centre->Edit7Exit();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"There is no user with this User-ID !"});
    EXPECT_EQ(centre->Edit7->text().toStdString(), "5");

    // Deactivating the waiting list asks, reports success and changes nothing.
    centre->ComboBox2->setCurrentIndex(2);
    centre->ComboBox2Change();
    dialogs.clear();
    dialogs.answers = {vks::dialogs::Answer::Yes};
    centre->DeactivateAll1Click();
    EXPECT_TRUE(said("Mods updated successfully !"));
    EXPECT_EQ(db.root("SELECT Active FROM mods;"), "0\n");

    centre->PageControl1->setCurrentWidget(centre->TabSheet4);
    EXPECT_TRUE(centre->Button9->isVisibleTo(centre));
    // "five5" has 5 characters, one short of the minimum of 6.
    centre->Edit6->setText("five5");
    dialogs.answers = {vks::dialogs::Answer::Yes};
    centre->Button7Click();
    EXPECT_TRUE(said("Password must have min 6 chars !"));
    centre->Edit6->setText("sixsix");
    dialogs.answers = {vks::dialogs::Answer::Yes};
    centre->Button7Click();
    EXPECT_TRUE(said("Password sucessfully changed !"));
    centre->Edit10->setText(" 'boss' {at} mail@example.invalid ");
    centre->Edit10Exit();
    centre->Button11Click();
    EXPECT_TRUE(said("Contact info sucessfully updated !"));
    centre->Button10Click();
    ASSERT_TRUE(centre->StringGrid1->isVisibleTo(centre));
    EXPECT_EQ(centre->StringGrid1->rowCount(), 1);
    EXPECT_EQ(centre->StringGrid1->item(0, 2)->text().toStdString(), "boss at mail@example.invalid");
  });
  // The stored password is the new one encrypted with the default password key.
  EXPECT_EQ(db.root("SELECT password FROM users WHERE ID=1;"), Encrypt("sixsix", DefaultPasswordKey) + "\n");
  EXPECT_EQ(vks::ini::readString(launcher.dir + "vks.ini", "Main", "1d", "none"), "none");
}

// Runs action on the first modal window of type T other than `other`.
template <class T>
void whenAnotherModal(const QWidget* other, std::function<void(T*)> action) {
  // other is compared each time modal() is called, so a window of the same type still open below
  // is skipped until a new one is on top.
  auto modal = [other]() -> T* {
    auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
    return window != other ? window : nullptr;
  };
  whenReady([modal] { return modal() != nullptr; }, [modal, action] { action(modal()); }, 5);
}

// The browser opens the login window, whose login opens the author centre,
// each from a handler of the one before. While the centre is open, one window
// of that chain is replaced through its global: none of the three goes while
// handlers run in it, and the replaced one goes once they have returned.
TEST_F(AuthorWindowsTest, AWindowReplacedWhileItsHandlerRunsGoesOnlyAfterTheHandler) {
  db.root("INSERT INTO users (username, password) VALUES ('author', '" + Encrypt("secret6", DefaultPasswordKey) + "');");
  // The fixture's browser goes, so each case's menu trigger makes a browser of its own.
  browser.reset();
  UpdateHostFound = true;
  struct Chain {
    QPointer<TMods_Internet_DB_form> browser;
    QPointer<TAuthorization_DB_Form> login;
    QPointer<TMod_Maker_Center_DB_Form> centre;
  };
  struct Case {
    const char* replaced;
    std::function<void(TVKS_Main_Form*, const Chain&)> replace;
    std::function<QWidget*()> global;
    std::function<QWidget*(const Chain&)> old;
  };
  // Each case replaces one window of the chain through the action that made it: the menu makes a
  // new browser, the browser a new login window, the login a new centre, and whenAnotherModal
  // closes the new window so the action returns.
  const std::vector<Case> cases = {
      {"the browser, by the main menu",
       [](TVKS_Main_Form* mainForm, const Chain& chain) {
         whenAnotherModal<TMods_Internet_DB_form>(chain.browser, [](TMods_Internet_DB_form* w) { w->Button5->click(); });
         mainForm->InternetMoDsDB1->trigger();
       },
       [] { return static_cast<QWidget*>(Mods_Internet_DB_form.data()); },
       [](const Chain& chain) { return static_cast<QWidget*>(chain.browser.data()); }},
      {"the login window, by the browser",
       [](TVKS_Main_Form*, const Chain& chain) {
         whenAnotherModal<TAuthorization_DB_Form>(chain.login, [](TAuthorization_DB_Form* w) { w->close(); });
         chain.browser->Button6->click();
       },
       [] { return static_cast<QWidget*>(Authorization_DB_Form.data()); },
       [](const Chain& chain) { return static_cast<QWidget*>(chain.login.data()); }},
      {"the centre, by the login window",
       [](TVKS_Main_Form*, const Chain& chain) {
         whenAnotherModal<TMod_Maker_Center_DB_Form>(chain.centre, [](TMod_Maker_Center_DB_Form* w) { w->Button2->click(); });
         chain.login->Button1->click();
       },
       [] { return static_cast<QWidget*>(Mod_Maker_Center_DB_Form.data()); },
       [](const Chain& chain) { return static_cast<QWidget*>(chain.centre.data()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replaced);
    Chain chain;
    // The QPointers turn null when their widget is deleted, which is how the checks below see what
    // went.
    QPointer<QWidget> replaced, renewed;
    bool centreOpened = false, chainAliveAfterReplacing = false;
    whenModal<TMods_Internet_DB_form>([&](TMods_Internet_DB_form* shown) {
      chain.browser = shown;
      whenModal<TAuthorization_DB_Form>([&](TAuthorization_DB_Form* login) {
        chain.login = login;
        login->Edit1->setText("author");
        login->Edit2->setText("secret6");
        whenModal<TMod_Maker_Center_DB_Form>([&](TMod_Maker_Center_DB_Form* centre) {
          centreOpened = true;
          chain.centre = centre;
          replaced = c.old(chain);
          c.replace(form.get(), chain);
          renewed = c.global();
          // All three must still exist right after the replacement, even the one whose global now
          // names another window.
          chainAliveAfterReplacing = chain.browser && chain.login && chain.centre;
          centre->Button2->click();
        });
        login->Button1->click();
      });
      shown->Button6->click();
    });
    form->InternetMoDsDB1->trigger();
    // Deferred deletions run here, after every handler has returned; only then may the replaced
    // window be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(centreOpened);
    EXPECT_TRUE(chainAliveAfterReplacing);
    EXPECT_TRUE(replaced.isNull());
    ASSERT_FALSE(renewed.isNull());
    // The global still names the new window after the old one went.
    EXPECT_EQ(c.global(), renewed.data());
    // Deletes the browser the menu made for this case, so the next case starts without one.
    delete Mods_Internet_DB_form;
  }
}

// Return on the browser's button that opens the login window, let go while
// the login window asks the site for the address (input is dropped then):
// the key is up afterwards, and typing the name does not log in.
TEST_F(AuthorWindowsTest, AReturnLetGoDuringARunIsNotDownLater) {
  delete Authorization_DB_Form;
  Authorization_DB_Form = new TAuthorization_DB_Form(browser.get());  // an earlier login window
  browser->show();
  // The timer handler runs once by hand; Button6 must be enabled afterwards.
  browser->Timer2Timer();
  ASSERT_TRUE(browser->Button6->isEnabled());
  bool releasedDuringRun = false;
  // Fires when the status bar starts with the preparing text, i.e. during the run, and releases
  // Return there; that release is dropped with the run's input.
  whenReady(
      [&] { return browser->StatusBar1->simpleText().rfind("Preparing to open authorization form.", 0) == 0; },
      [&] {
        releasedDuringRun = true;
        QTest::keyRelease(browser->Button6, Qt::Key_Return);
      },
      0);
  QString typed;
  bool returnDownAtTyping = true;
  whenModal<TAuthorization_DB_Form>([&](TAuthorization_DB_Form* login) {
    // The keyboard state must already report Return up when the login window shows.
    returnDownAtTyping = vks::KeyboardState::isDown(vks::vk::Return);
    dialogs.clear();
    QTest::keyClick(login->Edit1, Qt::Key_B);
    typed = login->Edit1->text();
    login->close();
  });
  // Pressing Return on Button6 opens the login window; the matching release comes only during its
  // run.
  QTest::keyPress(browser->Button6, Qt::Key_Return);
  EXPECT_TRUE(releasedDuringRun);
  EXPECT_EQ(typed, "b");
  EXPECT_FALSE(returnDownAtTyping);
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front();  // no "Password must have min 6 chars !"
  EXPECT_EQ(UserName, "");
}

}  // namespace vks::test
