// Every caption of the main window and of each window it opens fits its
// control in every language of the shipped Languages.ini.
#include <QApplication>
#include <QProgressBar>
#include <QTabWidget>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <memory>

#include "LauncherFixture.h"
#include "support/TextFit.h"
#include "core/online/OnlineSettings.h"
#include "launcher/GamePathForm.h"
#include "launcher/LangManagerForm.h"
#include "launcher/LauncherGlobals.h"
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
#include "platform/ini.h"
#include "platform/registry.h"
#include "support/GameToolsFixtures.h"

using namespace vks::test;

namespace {

// Puts each line after a newline and two spaces. An empty list therefore gives "", which the last
// check relies on.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

}  // namespace

// Runs once per language named in the instantiation below.
class LayoutFitTest : public LauncherTest, public ::testing::WithParamInterface<std::string> {
protected:
  // The language is stored before start() so the launcher comes up in it. The assertion then
  // confirms that Languages.ini has that section. The registry value points the Local AppData
  // shell folder at the temporary folder, where configuser.xml is written.
  void SetUp() override {
    prepare();
    vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Language", GetParam());
    // The game's config folder for the cheat panel and the settings editor.
    vks::registry::Registry reg;
    ASSERT_TRUE(reg.openKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", true));
    reg.writeString("Local AppData", tmp / "appdata");
    tmp.write("appdata/Orvex/configuser.xml", configUserText());
    start();
    ASSERT_EQ(LangName, GetParam());
    // Nothing online answers: the site and the database are closed local ports.
    BaseURL = "http://127.0.0.1:1";
    DbInfoText.clear();
    vks::online::storeFallbackServer(*LauncherIni, "127.0.0.1", "1", "nobody", "none", "none");
  }

  // Clears the globals SetUp and the online test set, so the next language starts clean. The
  // browser's pointer is dropped because its unique_ptr has already destroyed it.
  void TearDown() override {
    BaseURL.clear();
    UserType.clear();
    Mods_Internet_DB_form = nullptr;
  }

  // Shows the window offscreen, each page of its tab controls in turn, and
  // collects what it cuts.
  std::vector<std::string> cutTexts(QWidget* window) {
    // Page 0 is checked as the window first shows. The loop then visits pages from 1 on, running
    // events so the layout settles, and adds only faults not yet seen.
    window->show();
    QApplication::processEvents();
    auto problems = TextFit(window).problems();
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
      for (int page = 1; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QApplication::processEvents();
        for (const auto& p : TextFit(window).problems())
          if (std::find(problems.begin(), problems.end(), p) == problems.end()) problems.push_back(p);
      }
    }
    window->hide();
    return problems;
  }

  void expectFits(QWidget* window) {
    const auto problems = cutTexts(window);
    EXPECT_TRUE(problems.empty()) << GetParam() << ":" << joined(problems);
  }
};

TEST_P(LayoutFitTest, MainWindowAndItsToolWindows) {
  expectFits(form.get());
  // The progress texts of a run.
  for (QWidget* w : std::initializer_list<QWidget*>{form->Label4, form->Label5, form->Label6, form->ProgressBar1}) w->show();
  expectFits(form.get());
  const std::vector<std::function<QWidget*()>> windows = {
      [&] { return new TLang_Manager_form(form.get()); },
      [&] { return new TGame_Path_Form(form.get()); },
      [&] { return new TPAK_Viewer_Form(form.get()); },
      [&] { return new TPAK_Viewer_dlgLog(form.get()); },
      [&] { return new TPakDir_form(form.get()); },
      [&] { return new TTab_to_CSV_form(form.get()); },
      [&] { return new TCSV_to_TAB_Form(form.get()); },
      [&] { return new TSaveGame_Manager_Form(form.get()); },
      [&] { return new TSkin_Manager_Form(form.get()); },
      [&] { return new TCheat_Pannel_form(form.get()); },
      [&] { return new TOrvex_Tune_Form(form.get()); },
      [&] { return new TOrvex_Custom_Font_Form(form.get()); },
  };
  // Each window is deleted at the end of its pass, and its object name marks any failure.
  for (const auto& open : windows) {
    std::unique_ptr<QWidget> window(open());
    SCOPED_TRACE(window->objectName().toStdString());
    expectFits(window.get());
  }
}

// The font installer's samples, once a font is chosen, are drawn larger in
// that font, here one wider than the window's own.
TEST_P(LayoutFitTest, FontInstallerWithAFontChosen) {
  TOrvex_Custom_Font_Form window(form.get());
  // The font window needs the config folder that SetUp placed through the registry.
  ASSERT_FALSE(Application->Terminated()) << "the window found no game config folder";
  dialogs.files.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  // The scripted file answer is taken as the chosen font; FaceName is the family read from that
  // file.
  window.Button1Click();
  ASSERT_EQ(window.FaceName, "DejaVu Sans Mono");
  expectFits(&window);
}

// The browser and the windows it opens, with nothing online to answer:
// their captions are set all the same.
TEST_P(LayoutFitTest, OnlineWindows) {
  auto browser = std::make_unique<TMods_Internet_DB_form>(form.get());
  // The global points at the browser while it lives, and the child windows use it as their parent.
  Mods_Internet_DB_form = browser.get();
  expectFits(browser.get());
  // The controls of a download.
  for (QWidget* w : std::initializer_list<QWidget*>{browser->Label4, browser->Label5, browser->ProgressBar1,
                                                     browser->Button4})
    w->show();
  expectFits(browser.get());
  const std::vector<std::function<QWidget*()>> windows = {
      [&] { return new TAuthorization_DB_Form(browser.get()); },
      [&] { return new TModsStats(browser.get()); },
      [&] { return new TModNews_Form(browser.get()); },
      [&] {
        // Set just before the centre is built; TearDown clears it.
        UserType = "m";  // a moderator sees every control of the centre
        return new TMod_Maker_Center_DB_Form(browser.get());
      },
  };
  for (const auto& open : windows) {
    std::unique_ptr<QWidget> window(open());
    SCOPED_TRACE(window->objectName().toStdString());
    expectFits(window.get());
  }
}

// The language names become the test names.
INSTANTIATE_TEST_SUITE_P(Languages, LayoutFitTest, ::testing::Values("English", "Russian", "German", "Ukrainian"),
                         [](const auto& test) { return test.param; });

// The check sees each kind of fault it is there for.
TEST(TextFitCheck, FindsCutCaptionsTextRunningIntoControlsHiddenMenuItemsAndTinyFonts) {
  // Each control holds one fault. Forty W's overflow an 80-pixel button. The label spans x 10 to
  // 290 on the same row as the edit at x 60 to 160. The small label uses a 5.5 pt font. The
  // 120-pixel bar cannot show all eight items, so "Menu 7" is hidden.
  QWidget window;
  window.setObjectName("Window");
  window.resize(300, 200);
  auto* button = new QPushButton(QString(40, 'W'), &window);
  button->setObjectName("Button");
  button->setGeometry(10, 10, 80, 26);
  auto* label = new QLabel("A label that runs on and on", &window);
  label->setObjectName("Label");
  label->setGeometry(10, 50, 280, 20);
  auto* edit = new QLineEdit(&window);
  edit->setObjectName("Edit");
  edit->setGeometry(60, 50, 100, 20);
  auto* tiny = new QLabel("Tiny", &window);
  tiny->setObjectName("Tiny");
  tiny->setGeometry(200, 10, 90, 20);
  QFont tinyFont = tiny->font();
  tinyFont.setPointSizeF(5.5);
  tiny->setFont(tinyFont);
  auto* bar = new QMenuBar(&window);
  bar->setObjectName("Bar");
  bar->setGeometry(0, 100, 120, 24);
  for (int i = 0; i < 8; ++i) bar->addAction(QString("Menu %1").arg(i));
  window.show();
  QApplication::processEvents();

  const std::string found = joined(TextFit(&window).problems());
  EXPECT_NE(found.find("Window.Button \"" + std::string(40, 'W') + "\": caption cut"), std::string::npos) << found;
  EXPECT_NE(found.find("Window.Label \"A label that runs on and on\": runs into Edit"), std::string::npos) << found;
  EXPECT_NE(found.find("Window.Bar \"Menu 7\": menu item hidden"), std::string::npos) << found;
  EXPECT_NE(found.find("Window.Tiny \"Tiny\": font shrunk to 5.50 pt"), std::string::npos) << found;

  // Each fault is undone in turn. The label now starts at x 170, past the edit's end at 160. The
  // wider bar holds a single item, so no problems are expected.
  button->setText("Ok");
  label->setGeometry(170, 50, 120, 20);
  label->setText("Short");
  tiny->setFont(window.font());
  bar->setGeometry(0, 100, 300, 24);
  bar->clear();
  bar->addAction("One");
  QApplication::processEvents();
  EXPECT_EQ(joined(TextFit(&window).problems()), "");
}
