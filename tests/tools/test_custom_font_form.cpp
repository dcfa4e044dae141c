// The custom font installer window over a fake game: preview in the launcher
// only, install, restore, and what it refuses.
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "../core/ModsFixture.h"
#include "GameToolWindowFixture.h"
#include "common/Application.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/tools/CustomFontForm.h"
#include "platform/fs.h"
#include "support/GameDataFixtures.h"
#include "support/Modal.h"

using namespace vks::test;
using vks::dialogs::Answer;
using vks::shell::ActionKind;

namespace {

// System DejaVu fonts; these tests need them installed at these paths.
constexpr const char* DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* DejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Families of every font loaded into the process (ids of freed fonts are reused).
QStringList loadedApplicationFonts() {
  QStringList families;
  for (int id = 0; id < 64; ++id) families += QFontDatabase::applicationFontFamilies(id);
  return families;
}

class CustomFontFormTest : public GameToolWindowTest {
protected:
  void SetUp() override {
    GameToolWindowTest::SetUp();
    // The launcher folder comes with the font library template, as the build lays it out.
    ASSERT_TRUE(std::filesystem::is_regular_file(launcher.dir + "FontLibrary.b1s"));
    // Gives the game one gui2 archive with a font and one loose gui2 file. Tests compare whole
    // trees to show that both stay as they were.
    writeVolume(game.dataCommon + "gui2.pak", {{"fonts/game.ttf", "the game's font"}});
    tmp.write("game/Data/common/gui2/x.txt", "the game's own gui2 file");
  }

  // Creates a new window as a child of the main window and stores it in the global pointer,
  // without showing it.
  TOrvex_Custom_Font_Form* open() {
    Orvex_Custom_Font_Form = new TOrvex_Custom_Font_Form(main.get());
    return Orvex_Custom_Font_Form.data();
  }
  // Scripts the browse dialog with font and clicks Browse, then clears the dialogs so that later
  // checks see only the install or restore messages.
  TOrvex_Custom_Font_Form* openWith(const std::string& font) {
    TOrvex_Custom_Font_Form* form = open();
    dialogs.files = {font};
    form->Button1->click();
    dialogs.clear();
    return form;
  }

  // Yields "no" when the key is missing, which the tests treat as no patch installed.
  std::string key() const {
    return vks::ini::readString(launcher.dir + "vks.ini", "PatchSettings", "NewFontWAY", "no");
  }
  std::string library() const { return configDir + "data/compiled/library/compiled_fonts.bin"; }
  // The prefix makes keys match tmp-relative paths such as "game/Data/common/gui2.p00".
  Tree everything() const { return withPrefix("game/", snapshot(game.root)); }
  Tree configFolder() const { return snapshot(configDir); }
};

}  // namespace

TEST_F(CustomFontFormTest, CaptionsAndALauncherThatEndsWithoutTheGamesSettingsFile) {
  TOrvex_Custom_Font_Form* form = open();
  EXPECT_EQ(form->windowTitle(), "Orvex - Custom Font Installer");
  EXPECT_EQ(form->Label1->text(), "Set path to the font file :");
  EXPECT_EQ(form->Button1->text(), "Browse");
  EXPECT_EQ(form->Label4->text(), "Test message");
  EXPECT_EQ(form->Label5->text(), form->Label3->text());
  EXPECT_EQ(form->Button2->text(), "Install into game");
  EXPECT_EQ(form->Button3->text(), "Restore original");
  EXPECT_TRUE(dialogs.texts().empty());
  EXPECT_FALSE(Application->Terminated());

  // Without the game's settings file, opening reports the expected path and ends the application.
  std::filesystem::remove(configUser);
  open();
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0],
            configDir + "configuser.xml - is not valid conf path ! Pls, launch Orvex to remake it !");
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(CustomFontFormTest, BrowsePreviewsTheFontInTheLauncherOnlyAndUnloadsTheOneBefore) {
  TOrvex_Custom_Font_Form* form = open();
  dialogs.files = {DejaVuSansMono};
  form->Button1->click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].filter, "*.ttf|*.ttf");
  EXPECT_EQ(form->Edit1->text().toStdString(), DejaVuSansMono);
  EXPECT_EQ(form->FaceName, "DejaVu Sans Mono");
  // Id of the font loaded for the preview; a negative value would mean nothing was loaded.
  const int first = form->PreviewFontId();
  ASSERT_GE(first, 0);
  EXPECT_EQ(QFontDatabase::applicationFontFamilies(first), QStringList{"DejaVu Sans Mono"});
  for (QLabel* sample : {form->Label3, form->Label4, form->Label5})
    EXPECT_EQ(QFontInfo(sample->font()).family(), "DejaVu Sans Mono");
  EXPECT_TRUE(QFontInfo(form->Label4->font()).bold());
  EXPECT_TRUE(QFontInfo(form->Label5->font()).italic());

  dialogs.files = {DejaVuSans};
  form->Button1->click();
  EXPECT_EQ(form->FaceName, "DejaVu Sans");
  const int second = form->PreviewFontId();
  EXPECT_EQ(QFontDatabase::applicationFontFamilies(second), QStringList{"DejaVu Sans"});
  // Only the second family is left loaded, so Browse unloads the previous preview before loading a
  // new one.
  EXPECT_EQ(loadedApplicationFonts(), QStringList{"DejaVu Sans"}) << "the first preview font is unloaded";

  // An empty list stands for a cancelled dialog, which must leave the field as it was.
  dialogs.files = {};  // cancelled: nothing changes
  form->Button1->click();
  EXPECT_EQ(form->Edit1->text().toStdString(), DejaVuSans);
  delete form;
  EXPECT_TRUE(loadedApplicationFonts().isEmpty()) << "the window unloads its preview";
}

// A font in a folder whose name is not UTF-8 is previewed from its own file.
TEST_F(CustomFontFormTest, AFontInAFolderNamedInLatin1IsPreviewed) {
  TOrvex_Custom_Font_Form* form = open();
  // The folder name holds a byte that is not valid UTF-8 on its own. The font must still load from
  // its own file.
  const std::string font = tmp / "Polic\xE9s/mono.ttf";
  std::filesystem::create_directories(tmp / "Polic\xE9s");
  std::filesystem::copy_file(DejaVuSansMono, font);
  dialogs.files = {font};
  form->Button1->click();
  EXPECT_EQ(form->FaceName, "DejaVu Sans Mono");
  ASSERT_GE(form->PreviewFontId(), 0);
  EXPECT_EQ(QFontDatabase::applicationFontFamilies(form->PreviewFontId()), QStringList{"DejaVu Sans Mono"});
  EXPECT_EQ(QFontInfo(form->Label3->font()).family(), "DejaVu Sans Mono");
  delete form;
}

TEST_F(CustomFontFormTest, InstallPacksTheFontAsTheNextGui2PatchAndWritesTheLibrary) {
  TOrvex_Custom_Font_Form* form = openWith(DejaVuSans);
  const Tree before = everything();
  // One Yes answers the question. The second message is the one the window shows after a
  // successful install.
  dialogs.answers = {Answer::Yes};
  form->Button2->click();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].text, "Install this font into game ?");
  EXPECT_EQ(dialogs.messages[0].caption, "Font installer");
  EXPECT_EQ(dialogs.messages[1].text, "Font already installed !");
  // The font goes into a new patch, gui2.p00, beside gui2.pak, and the key records that patch's
  // full path.
  const std::string patch = game.root + "data/common/gui2.p00";
  EXPECT_EQ(key(), patch);
  EXPECT_EQ(readVolume(patch),
            (std::map<std::string, std::string>{{"fonts/DejaVuSans.ttf", *vks::fs::readFile(DejaVuSans)}}));
  EXPECT_EQ(std::filesystem::file_size(library()), 2756u);
  Tree after = everything();
  // erase returning 1 shows that the patch was the only file the install added to the game tree.
  EXPECT_EQ(after.erase("game/Data/common/gui2.p00"), 1u);
  EXPECT_EQ(after, before) << "the game's gui2 folder and archives are untouched";

  // Restore: both go, without a message after the question.
  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  // Restore removes both the patch and the library and sets the key back to "no", with no message
  // after the question.
  form->Button3->click();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Restore original game font ?"});
  EXPECT_EQ(dialogs.messages[0].caption, "Font installer");
  EXPECT_EQ(everything(), before);
  EXPECT_FALSE(std::filesystem::exists(library()));
  EXPECT_EQ(key(), "no");
}

TEST_F(CustomFontFormTest, RefusedInstallsChangeNothing) {
  struct Case {
    const char* what;
    std::string font;  // empty: none chosen
    std::vector<Answer> answers;
    std::vector<std::string> texts;
  } cases[] = {
      {"no font chosen", "", {}, {"You must select needed font !"}},
      {"a C++ source chosen as font", VKS_SOURCE_DIR "/src/core/game/CustomFont.cpp", {},
       {"The chosen file is not a TrueType font ! Nothing was changed.\r\nThe file has no font face name"}},
      {"declined", DejaVuSans, {Answer::No}, {"Install this font into game ?"}},
  };
  for (const auto& c : cases) {
    // With no font, open() alone is used so that Browse is never clicked.
    TOrvex_Custom_Font_Form* form = c.font.empty() ? open() : openWith(c.font);
    const Tree before = everything(), config = configFolder();
    dialogs.answers.assign(c.answers.begin(), c.answers.end());
    form->Button2->click();
    EXPECT_EQ(dialogs.texts(), c.texts) << c.what;
    EXPECT_EQ(everything(), before) << c.what;
    EXPECT_EQ(configFolder(), config) << c.what;
    EXPECT_EQ(key(), "no") << c.what;
    dialogs.clear();
  }
}

// The key names the game's own archive. Restore must refuse to delete it, say so, and still reset
// the key.
TEST_F(CustomFontFormTest, RestoreLeavesAFileThatIsNoFontPatch) {
  TOrvex_Custom_Font_Form* form = open();
  const std::string base = game.root + "data/common/gui2.pak";
  vks::ini::writeString(launcher.dir + "vks.ini", "PatchSettings", "NewFontWAY", base);
  const Tree before = everything();
  dialogs.answers = {Answer::Yes};
  form->Button3->click();
  ASSERT_EQ(dialogs.texts().size(), 2u);
  EXPECT_EQ(dialogs.texts()[1], "This file is not a font patch of the launcher and was left alone:\r\n" + base);
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(key(), "no");
}

TEST_F(CustomFontFormTest, LinksOpenTheirAddressesMaximised) {
  TOrvex_Custom_Font_Form* form = open();
  // Each link opens its address through the shell, maximised; Label6 also shows its address as
  // text.
  form->Label6Click();
  form->Label7Click();
  const auto calls = shell.callsOf(ActionKind::OpenUrl);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, FontSitePageURL);
  EXPECT_EQ(calls[1].target, FontForumThreadURL);
  EXPECT_TRUE(calls[0].maximised && calls[1].maximised);
  EXPECT_EQ(form->Label6->text().toStdString(), FontSitePageURL);
}

TEST_F(CustomFontFormTest, MenuItemOpensTheInstallerModallyAsANewInstance) {
  TOrvex_Custom_Font_Form* seen[2] = {};
  // Two triggers in turn. Each modal window is recorded and rejected so that the trigger returns.
  for (auto*& window : seen) {
    whenModal<TOrvex_Custom_Font_Form>([&window](TOrvex_Custom_Font_Form* form) {
      window = form;
      form->reject();
    });
    main->CustomFontInstaller1->trigger();
  }
  ASSERT_TRUE(seen[0] && seen[1]);
  EXPECT_EQ(seen[1]->parentWidget(), main.get());
  // The global pointer follows the newest instance.
  EXPECT_EQ(Orvex_Custom_Font_Form.data(), seen[1]);
}

TEST_F(CustomFontFormTest, StartOfTheLauncherUndoesAnInstallThatWasCutOff) {
  const Tree before = everything();
  // What a launcher killed between the library and the end of its install leaves.
  const std::string patch = game.dataCommon + "gui2.p00";
  writeVolume(patch, {{"fonts/DejaVuSans.ttf", *vks::fs::readFile(DejaVuSans)}});
  vks::ini::writeString(launcher.dir + "vks.ini", "PatchSettings", "NewFontWAY", patch);
  tmp.write("appdata/Orvex/data/compiled/library/compiled_fonts.bin", "library naming DejaVu Sans");
  tmp.write("launcher/FontInstall.journal", patch + "\r\n");
  tmp.write("launcher/Temp/FontInstall/gui2/fonts/DejaVuSans.ttf", "staged");

  // The old main window is destroyed before the new one is built, and starting the new one must
  // undo everything the journal and staging folder describe.
  main.reset();
  main.reset(new TVKS_Main_Form());
  ASSERT_FALSE(Application->Terminated());
  EXPECT_EQ(everything(), before);
  EXPECT_FALSE(std::filesystem::exists(library()));
  EXPECT_EQ(key(), "no");
  EXPECT_FALSE(std::filesystem::exists(launcher.dir + "FontInstall.journal"));
  EXPECT_FALSE(std::filesystem::exists(launcher.dir + "Temp/FontInstall"));
}
