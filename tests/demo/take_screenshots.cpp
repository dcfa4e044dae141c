// Opens each window of the launcher on a demo installation (vks_make_demo)
// in one language and saves a picture of it, for looking at captions and
// layout. Messages the windows show are answered "No" and written to
// messages.txt beside the pictures. The mod database is the demo's sample
// database on 127.0.0.1:<port> (account vks_client, password vks-demo).
//   vks_screenshots <launcher folder> <picture folder> <language> <port>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/Application.h"
#include "core/online/OnlineSettings.h"
#include "launcher/GamePathForm.h"
#include "launcher/LangManagerForm.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/online/Authorization_DB_Form.h"
#include "launcher/online/ModNews.h"
#include "launcher/online/ModStats.h"
#include "launcher/online/Mod_Maker_Center_DB_Form.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "launcher/tools/Cheat_Pannel_form.h"
#include "launcher/tools/CsvToTabForm.h"
#include "launcher/tools/CustomFontForm.h"
#include "launcher/tools/LogDlg.h"
#include "launcher/tools/OrvexTuneForm.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "launcher/tools/SaveGameManagerForm.h"
#include "launcher/tools/SkinManagerForm.h"
#include "launcher/tools/TPakDir_form.h"
#include "launcher/tools/TabToCsvForm.h"
#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/shell.h"

namespace stdfs = std::filesystem;

namespace {

// Keeps processing events for the whole time instead of returning after one pass, so layout and
// paint work queued by show() has run before a picture is grabbed; each pass is capped at 20 ms so
// the timer is checked often.
void settle(int milliseconds = 300) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves window pictures as <name>.png in one folder, which the constructor creates together with
// its parents.
class Shots {
public:
  explicit Shots(stdfs::path folder) : folder_(std::move(folder)) { stdfs::create_directories(folder_); }

  // The window is left shown; callers hide it themselves. Each saved path is printed on stdout.
  void save(QWidget* window, const std::string& name) {
    window->show();
    window->raise();
    settle();
    window->grab().save(QString::fromStdString((folder_ / (name + ".png")).string()));
    std::printf("%s\n", (folder_ / (name + ".png")).c_str());
  }

  // A drop-down menu of the main window's menu bar, opened under its title.
  void saveMenu(QMenuBar* bar, QMenu* menu, const std::string& name) {
    // Opens the menu at the bottom-left corner of its title in the bar, mapped to screen
    // coordinates; only the menu is grabbed and it is hidden again so the next menu opens alone.
    // Unlike save(), no path is printed.
    menu->popup(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).bottomLeft()));
    settle();
    menu->grab().save(QString::fromStdString((folder_ / (name + ".png")).string()));
    menu->hide();
  }

  // The browser's controls as they stand half-way through a batch download:
  // the download controls shown, Abort enabled, everything else disabled.
  void saveDownloading(TMods_Internet_DB_form* browser, const std::string& name) {
    const std::initializer_list<QWidget*> download{browser->Label4, browser->Label5, browser->ProgressBar1,
                                                   browser->Button4};
    const std::initializer_list<QWidget*> others{browser->Button1, browser->Button2, browser->Button3,
                                                 browser->Button5, browser->Button6, browser->CheckListBox1};
    // The first listed mod stands in as the one being downloaded; with an empty list the label
    // keeps its text.
    if (browser->CheckListBox1->count() > 0) browser->Label5->setText(browser->CheckListBox1->item(0)->text());
    // 400 of 1000 draws the bar 40% full.
    browser->ProgressBar1->setRange(0, 1000);
    browser->ProgressBar1->setValue(400);
    for (QWidget* w : download) w->show();
    browser->Button4->setEnabled(true);
    // Enabled states are recorded in the order of the list, and the loop at the end restores them
    // in that same order; the download controls are hidden again and Abort disabled, leaving the
    // browser as it was for the later pictures.
    std::vector<bool> enabled;
    for (QWidget* w : others) {
      enabled.push_back(w->isEnabled());
      w->setEnabled(false);
    }
    save(browser, name);
    for (QWidget* w : download) w->hide();
    browser->Button4->setEnabled(false);
    auto was = enabled.begin();
    for (QWidget* w : others) w->setEnabled(*was++);
  }

  // A window opened, pictured and closed again.
  template <typename Window>
  void saveNew(const std::string& name, const std::function<Window*()>& open,
               const std::function<void(Window*)>& prepare = {}) {
    // The window is owned here and deleted when saveNew returns; prepare runs before the picture
    // so it can load content into the window.
    std::unique_ptr<Window> window(open());
    if (prepare) prepare(window.get());
    save(window.get(), name);
    window->hide();
  }

private:
  stdfs::path folder_;
};

// Returns the first .pak file met while walking the game folder recursively, in the iterator's
// unsorted order, or empty text when there is none.
std::string firstArchive(const std::string& gameDir) {
  for (const auto& entry : stdfs::recursive_directory_iterator(gameDir))
    if (entry.is_regular_file() && entry.path().extension() == ".pak") return entry.path().string();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vks_screenshots <launcher folder> <picture folder> <language> <port>\n");
    return 2;
  }
  QApplication app(argc, argv);
  // A trailing slash is added because the paths below are built by string concatenation.
  const std::string launcherDir = stdfs::absolute(argv[1]).string() + "/";
  const std::string language = argv[3];
  Shots shots(argv[2]);
  // Both are installed before any window exists, so every message and program start the windows
  // make goes to these objects instead of real dialogs or processes.
  vks::dialogs::ScriptedProvider dialogs;
  vks::dialogs::install(&dialogs);
  vks::shell::RecordingActions shell;
  vks::shell::install(&shell);

  // The language is written to vks.ini before any window is created.
  vks::ini::writeString(launcherDir + "vks.ini", "Main", "Language", language);
  Application->SetExeName(launcherDir + "VKS.exe");
  Application->SetTitle("Orvex - Zandrel");
  auto* main = new TVKS_Main_Form();
  // If the main form ended the application while it was being built, the tool stops with exit code
  // 1 and saves no pictures.
  if (Application->Terminated()) {
    std::fprintf(stderr, "the launcher did not start\n");
    return 1;
  }
  PAK_Viewer_dlgLog = new TPAK_Viewer_dlgLog(main);
  // Selects the first mod row, when there is one, so the main picture shows a selection.
  if (main->CheckListBox1->count() > 0) main->CheckListBox1->setItemIndex(0);
  shots.save(main, "main");
  shots.saveMenu(main->MainMenu1, main->Tools1, "main-menu-tools");
  shots.saveMenu(main->MainMenu1, main->Options1, "main-menu-options");
  shots.saveMenu(main->MainMenu1, main->Help1, "main-menu-help");

  shots.saveNew<TGame_Path_Form>("gamepath", [&] { return new TGame_Path_Form(main); });
  shots.saveNew<TLang_Manager_form>("language", [&] { return new TLang_Manager_form(main); });
  shots.saveNew<TPAK_Viewer_Form>("viewer", [&] { return new TPAK_Viewer_Form(main); }, [&](TPAK_Viewer_Form* viewer) {
    // Queues the archive as the answer to the file dialog that mmiOpenClick asks; when
    // firstArchive finds nothing, the queued answer is empty text.
    dialogs.files.push_back(firstArchive(GameDir));
    viewer->mmiOpenClick();
  });
  shots.saveNew<TPakDir_form>("packer", [&] { return new TPakDir_form(main); });
  shots.saveNew<TTab_to_CSV_form>("tab-to-csv", [&] { return new TTab_to_CSV_form(main); });
  shots.saveNew<TCSV_to_TAB_Form>("csv-to-tab", [&] { return new TCSV_to_TAB_Form(main); });
  shots.saveNew<TSaveGame_Manager_Form>("savegames", [&] { return new TSaveGame_Manager_Form(main); });
  shots.saveNew<TSkin_Manager_Form>("skins", [&] { return new TSkin_Manager_Form(main); });
  shots.saveNew<TOrvex_Tune_Form>("tuning", [&] { return new TOrvex_Tune_Form(main); });
  shots.saveNew<TCheat_Pannel_form>("cheats", [&] { return new TCheat_Pannel_form(main); });
  shots.saveNew<TOrvex_Custom_Font_Form>("font", [&] { return new TOrvex_Custom_Font_Form(main); });
  shots.saveNew<TOrvex_Custom_Font_Form>(
      "font-chosen", [&] { return new TOrvex_Custom_Font_Form(main); },
      [&](TOrvex_Custom_Font_Form* font) {
        // A face unlike the window's own, so that the preview shows.
        dialogs.files.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
        // The font file queued above answers the dialog that Button1Click asks.
        font->Button1Click();
      });

  // The online windows on the demo database; the site is a closed port.
  BaseURL = "http://127.0.0.1:9";
  // Nothing listens on the site port set above, so only the database on the port given as argv[4]
  // answers.
  vks::online::storeFallbackServer(*LauncherIni, "127.0.0.1", argv[4], "vks_client", "vks-demo", "vks_mods");
  auto* browser = new TMods_Internet_DB_form(main);
  // Set in the global so that the windows opened below can reach the browser.
  Mods_Internet_DB_form = browser;
  shots.save(browser, "browser");
  shots.saveDownloading(browser, "browser-downloading");
  shots.saveNew<TModsStats>("statistics", [&] { return new TModsStats(browser); });
  shots.saveNew<TModNews_Form>("news", [&] { return new TModNews_Form(browser); });
  shots.saveNew<TAuthorization_DB_Form>("login", [&] { return new TAuthorization_DB_Form(browser); });
  // The account globals are set before the author centre is built, so it is created with this
  // account.
  UserName = "demo_moderator";
  UserID = "1";
  UserType = "m";
  {
    std::unique_ptr<TMod_Maker_Center_DB_Form> centre(new TMod_Maker_Center_DB_Form(browser));
    // One picture per tab, numbered from 1: a centre with three pages gives author-centre-1 to
    // author-centre-3.
    for (int page = 0; page < centre->PageControl1->count(); ++page) {
      centre->PageControl1->setCurrentIndex(page);
      shots.save(centre.get(), "author-centre-" + std::to_string(page + 1));
    }
    centre->hide();
  }
  browser->hide();

  // Messages are written only after every window has been pictured, one per line, replacing an
  // earlier file.
  std::ofstream log(stdfs::path(argv[2]) / "messages.txt", std::ios::trunc);
  for (const auto& text : dialogs.texts()) log << text << "\n";
  log.close();
  std::fflush(stdout);
  // _Exit runs no destructors or atexit handlers and does not flush streams, so stdout is flushed
  // first and the log is closed explicitly.
  std::_Exit(0);  // the windows' globals are torn down with the process
}
