// Start-up of the launcher: each way it ends, and a complete start.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

#include "LauncherFixture.h"
#include "common/Controls.h"
#include "support/NonUtf8Names.h"
#include "launcher/GamePathForm.h"
#include "platform/ini.h"
#include "platform/fs.h"
#include "support/Modal.h"

using namespace vks::test;
using vks::dialogs::Kind;
namespace stdfs = std::filesystem;

namespace {
// Opening text of the write-probe failure. The tests append the folder, a closing quote and dot, a
// blank line, then the probe file's path and the system's reason.
const char* kNoWriteAccess =
    "VKS does not have write access to needed directory. Pls, try launch program with Administrative permissions! "
    "Permission denied on directory - \"";
// Fixed opening of the settings failure. The tests require it to be followed by a blank line, then
// the path and the reason.
const char* kSettingsNotWritable =
    "Zandrel can't get write access to files - \"vks.ini\" and \"Language.ini\". Probably there is no write access to "
    "OVKS folder. Please, try to launch program with administrator rights (right mouse click on exe file->Run as "
    "administrator in Vista/7)!";
}  // namespace

TEST_F(LauncherTest, CompleteStartShowsGameAndReady) {
  prepare();
  auto* f = start();
  EXPECT_FALSE(Application->Terminated());
  // The text after << is built only when the expectation fails, that is, only when there is a
  // message whose text can be shown.
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
  EXPECT_EQ(f->Edit1->text().toStdString(), game.exe);
  EXPECT_FALSE(f->Edit1->isEnabled());
  EXPECT_EQ(f->StatusBar1->simpleText(), "Ready");
  EXPECT_EQ(GameDir, game.root);
  EXPECT_EQ(GameBuildText, "95642");
  EXPECT_EQ(LangName, "English");
  EXPECT_EQ(f->Label1->text().toStdString(), "Select Mods what you want to play :");
  EXPECT_EQ(f->Label6->text().toStdString(), "NameModDuringIntegrating");
  EXPECT_EQ(AppDir, launcher.dir);
  EXPECT_TRUE(vks::fs::directoryExists(launcher.dir + "FanMods"));
  EXPECT_FALSE(vks::fs::exists(launcher.dir + "test_temp.vks"));
  EXPECT_FALSE(vks::fs::exists(game.root + "test_temp.vks"));
  EXPECT_EQ(ini("Main", "TestAccess"), "<none>");
  EXPECT_TRUE(shell.calls.empty());
}

namespace {

// One way to make a settings file unwritable. The block callback puts something other than a
// writable file at the path.
struct SettingsBlock {
  const char* name;
  const char* file;
  void (*block)(const std::string& path);
  int error;  // the system's reason, 0 for the ini writer's own
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const SettingsBlock& c, std::ostream* os) { *os << c.name; }

class SettingsRefusal : public LauncherTest, public testing::WithParamInterface<SettingsBlock> {};

}  // namespace

// The fixed message, then the file and the system's reason.
TEST_P(SettingsRefusal, EndsWithFixedMessageAndWhy) {
  const SettingsBlock& c = GetParam();
  prepare();
  // The file is removed first so that the block callback can create a folder or link under the
  // same name.
  stdfs::remove(launcher.dir + c.file);
  c.block(launcher.dir + c.file);
  start();
  EXPECT_TRUE(Application->Terminated());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, Kind::Plain);
  const std::string& text = dialogs.messages[0].text;
  // rfind with position 0 returns 0 only when the text starts with the fixed message and the blank
  // line.
  EXPECT_EQ(text.rfind(std::string(kSettingsNotWritable) + "\n\n", 0), 0u) << text;
  EXPECT_NE(text.find(launcher.dir + c.file), std::string::npos) << text;
  // With error 0 the reason is the launcher's own wording "is a folder"; otherwise it is the
  // system text for that errno.
  EXPECT_NE(text.find(c.error ? std::strerror(c.error) : "is a folder"), std::string::npos) << text;
}

// The lambda turns each parameter's name into the test name, for example SettingsRefusal.Folder.
INSTANTIATE_TEST_SUITE_P(
    LauncherTest, SettingsRefusal,
    testing::Values(
        SettingsBlock{"Folder", "vks.ini", [](const std::string& p) { stdfs::create_directory(p); }, 0},
        SettingsBlock{"LinkLoop", "vks.ini", [](const std::string& p) { stdfs::create_symlink(p, p); }, ELOOP},
        SettingsBlock{"LoopOfTwoLinks", "Languages.ini",
                      [](const std::string& p) {
                        // Two links naming each other, so following either one never reaches a
                        // file and the system reports ELOOP.
                        stdfs::create_symlink(p + ".b", p);
                        stdfs::create_symlink(p, p + ".b");
                      },
                      ELOOP}),
    [](const testing::TestParamInfo<SettingsBlock>& param) { return std::string(param.param.name); });

TEST_F(LauncherTest, ReadOnlySettingsFileIsMadeWritableFirst) {
  prepare();
  // After start-up the file must carry only the archive attribute, so the read-only and hidden
  // flags are cleared before writing.
  vks::fs::setAttributes(launcher.dir + "vks.ini", vks::fs::AttrReadOnly | vks::fs::AttrHidden);
  start();
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(vks::fs::getAttributes(launcher.dir + "vks.ini"), vks::fs::AttrArchive);
}

// A start that cannot go on ends with one message, starts nothing and leaves
// the settings as they were.
struct EndingStart {
  const char* name;
  std::function<void(const FakeGame&, const LauncherFolder&)> spoil;
  Kind kind;
  std::function<std::string(const FakeGame&, const LauncherFolder&)> message;
};

class StartThatEnds : public LauncherTest, public ::testing::WithParamInterface<EndingStart> {};

TEST_P(StartThatEnds, WithOneMessage) {
  const EndingStart& c = GetParam();
  prepare();
  c.spoil(game, launcher);
  // The snapshot is taken after spoiling, so the later comparison shows that the ending start
  // wrote nothing to vks.ini.
  const auto settings = vks::fs::readFile(launcher.dir + "vks.ini");
  start();
  EXPECT_TRUE(Application->Terminated());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, c.kind);
  EXPECT_EQ(dialogs.messages[0].text, c.message(game, launcher));
  EXPECT_EQ(vks::fs::readFile(launcher.dir + "vks.ini"), settings);
  EXPECT_TRUE(shell.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    LauncherTest, StartThatEnds,
    ::testing::Values(
        // The write test cannot create its file.
        EndingStart{"LauncherFolderNotWritable",
                    [](const FakeGame&, const LauncherFolder& l) { stdfs::create_directory(l.dir + "test_temp.vks"); },
                    Kind::Confirmation,
                    [](const FakeGame&, const LauncherFolder& l) {
                      // A folder sits on the probe file's name, so creating it fails with EISDIR,
                      // and that reason ends the message.
                      return kNoWriteAccess + l.dir + "\".\n\n" + l.dir + "test_temp.vks: " + std::strerror(EISDIR);
                    }},
        EndingStart{"SettingsFileNotWritable",
                    [](const FakeGame&, const LauncherFolder& l) {
                      // The settings file is replaced by a folder of the same name, which the
                      // launcher reports in its own words, not with a system reason.
                      stdfs::remove(l.dir + "vks.ini");
                      stdfs::create_directory(l.dir + "vks.ini");
                    },
                    Kind::Plain,
                    [](const FakeGame&, const LauncherFolder& l) {
                      return std::string(kSettingsNotWritable) + "\n\n" + l.dir + "vks.ini is a folder";
                    }},
        // Only the first missing tool is reported.
        EndingStart{"ToolsMissing",
                    [](const FakeGame&, const LauncherFolder& l) {
                      // Both tools are removed, yet the expected text names Quarnel.exe alone,
                      // because the check stops at the first tool it misses.
                      stdfs::remove(l.dir + "Tools/Quarnel.exe");
                      stdfs::remove(l.dir + "Tools/Pellwick.exe");
                    },
                    Kind::Confirmation,
                    [](const FakeGame&, const LauncherFolder&) {
                      return std::string("File Quarnel.exe not found in \"Tools\" folder !");
                    }},
        EndingStart{"GameFolderNotWritable",
                    [](const FakeGame& g, const LauncherFolder&) { stdfs::create_directory(g.root + "test_temp.vks"); },
                    Kind::Confirmation,
                    [](const FakeGame& g, const LauncherFolder&) {
                      // Same shape as the launcher-folder case, but the probe is in the game root,
                      // so that folder appears twice in the text.
                      return kNoWriteAccess + g.root + "\".\n\n" + g.root + "test_temp.vks: " + std::strerror(EISDIR);
                    }}),
    [](const ::testing::TestParamInfo<EndingStart>& param) { return std::string(param.param.name); });

TEST_F(LauncherTest, MissingGameAndExitEndsWithoutRestart) {
  prepare();
  stdfs::remove(game.exe);
  bool exitShown = false;
  whenModal<TGame_Path_Form>([&](TGame_Path_Form* w) {
    // Captured before the click: Button3 must be visible and Button4 hidden in the window opened
    // for a missing game.
    exitShown = w->Button3->isVisibleTo(w) && !w->Button4->isVisibleTo(w);
    w->Button3->click();
  });
  start();
  EXPECT_TRUE(exitShown);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Orvex.exe was not found !"});
  EXPECT_EQ(dialogs.messages[0].kind, Kind::Confirmation);
  EXPECT_TRUE(shell.callsOf(vks::shell::ActionKind::StartProgram).empty());
  // Start-up sets the closing title even though no restart follows the exit button.
  EXPECT_EQ(Application->Title(), "OVKS (closing...)");
}

// Closing the path window without a button ends start-up by starting the launcher's own exe once,
// with no arguments, after the title has already changed to the closing one.
TEST_F(LauncherTest, MissingGameWindowClosedRestartsWithClosingTitle) {
  prepare();
  stdfs::remove(game.exe);
  whenModal<TGame_Path_Form>([](TGame_Path_Form* w) { w->close(); });
  start();
  EXPECT_TRUE(Application->Terminated());
  auto starts = shell.callsOf(vks::shell::ActionKind::StartProgram);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].target, launcher.exe);
  EXPECT_TRUE(starts[0].args.empty());
  EXPECT_EQ(shell.titlesAtStart, std::vector<std::string>{"OVKS (closing...)"});
}

// A game in a folder whose name is not UTF-8 keeps its path's bytes through
// the game path window: shown from the settings or chosen in the dialog.
TEST_F(LauncherTest, AGamePathThatIsNotUtf8IsKeptByTheGamePathWindow) {
  prepare();
  // A second fake game under a folder whose name holds bytes that are not valid UTF-8.
  const auto other = buildFakeGame(tmp / "Jeu \xE9t\xE9/", FakeGameOptions{});
  start();
  // When chosen is false, the settings already hold the other exe. When chosen is true, the
  // settings hold the first game and Button2Click takes the other exe from dialogs.files. Either
  // way Button1Click must ask the restart question and store the other path's exact bytes.
  for (bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "chosen" : "from the settings");
    vks::ini::writeString(launcher.dir + "vks.ini", "PatchSettings", "Patch", chosen ? game.exe : other.exe);
    dialogs.clear();
    dialogs.files = {other.exe};
    dialogs.answers = {vks::dialogs::Answer::Yes};
    // The window is made fresh on each pass, so it reads the Patch value written just above.
    std::unique_ptr<TGame_Path_Form> window(new TGame_Path_Form(form.get()));
    if (chosen) window->Button2Click();
    window->Button1Click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"You want to restart program with new path ?"});
    EXPECT_EQ(ini("PatchSettings", "Patch"), other.exe);
  }
}

// A game in a folder named in another code page (Latin-1, CP1251): the main
// window's path field shows the letters, as the mod list shows names, and
// keeps the bytes; the game path window's dialog starts in the current
// folder as it is on disk.
TEST_F(LauncherTest, GameFoldersNamedInOtherCodePagesAreShownAndBrowsedFrom) {
  prepare();
  // The current folder, to come back to (an earlier test's may be gone).
  const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An earlier test may have left the process in a folder that is gone, so the descriptor is kept
  // to return by fchdir instead of by name.
  ASSERT_GE(cwd, 0);
  for (const NonUtf8Folder& c : kNonUtf8Folders) {
    SCOPED_TRACE(c.label);
    const auto other = buildFakeGame(tmp / (std::string(c.folder) + "game/"), FakeGameOptions{});
    vks::ini::writeString(launcher.dir + "vks.ini", "PatchSettings", "Patch", other.exe);
    start();
    ASSERT_FALSE(Application->Terminated());
    // fromLatin1 maps each byte to one letter, so the field shows one character per byte of the
    // path. ShownPath must still give back the original bytes.
    EXPECT_EQ(form->Edit1->text(), QString::fromLatin1(other.exe));
    EXPECT_EQ(ShownPath(form->Edit1), other.exe);

    dialogs.clear();
    // The file dialog's starting folder is expected to be the current folder. The process enters
    // the game's bin folder just for the call.
    ASSERT_EQ(::chdir(other.binDir.c_str()), 0);
    std::unique_ptr<TGame_Path_Form> window(new TGame_Path_Form(form.get()));
    window->Button2Click();
    // The process returns to the saved folder before the assertions, because a failing ASSERT
    // leaves the test at once and would otherwise strand it in the temporary folder.
    ASSERT_EQ(::fchdir(cwd), 0);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].initialDir, vks::fs::includeTrailingSlash(other.binDir));
  }
  ::close(cwd);
}

TEST_F(LauncherTest, TooOldBuildAsksForPatchThenNewPathRestarts) {
  // Build 95641 is one below the 95642 accepted in the complete start. The first Yes answers the
  // patch question, the second the restart question.
  prepare("1.0.0.95641");
  FakeGameOptions newer;
  auto fixed = buildFakeGame(tmp / "game2/", newer);
  dialogs.answers = {vks::dialogs::Answer::Yes, vks::dialogs::Answer::Yes};
  whenModal<TGame_Path_Form>([&](TGame_Path_Form* w) {
    // The new path is typed into the window rather than browsed to, then confirmed with Button1.
    w->Edit1->setText(QString::fromStdString(fixed.exe));
    w->Button1->click();
  });
  start();
  ASSERT_GE(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].kind, Kind::Question);
  EXPECT_EQ(dialogs.messages[0].caption, "Zandrel");
  EXPECT_EQ(dialogs.messages[0].text,
            "You must install Orvex Patch 1.10 to run this version of VKS ! Do you want to go to the patch download "
            "page ?");
  EXPECT_EQ(dialogs.messages[1].text, "You want to restart program with new path ?");
  EXPECT_EQ(ini("PatchSettings", "Patch"), fixed.exe);
  EXPECT_EQ(shell.callsOf(vks::shell::ActionKind::OpenUrl).size(), 1u);
  // The patch page is opened maximised.
  EXPECT_TRUE(shell.callsOf(vks::shell::ActionKind::OpenUrl)[0].maximised);
  // The window restarted the launcher itself; start-up does not start it twice.
  EXPECT_EQ(shell.callsOf(vks::shell::ActionKind::StartProgram).size(), 1u);
  EXPECT_EQ(shell.titlesAtStart, std::vector<std::string>{"OVKS (closing...)"});
}

// A Patch of only spaces counts as blank, so the install keys are read. Both keys are written, and
// the second one listed supplies the path. The substr drops binDir's trailing slash, because the
// key stores the folder without it.
TEST_F(LauncherTest, RegistryFillsBlankPatchSecondKeyWins) {
  prepare();
  auto other = buildFakeGame(tmp / "other/");
  vks::ini::writeString(launcher.dir + "vks.ini", "PatchSettings", "Patch", "   ");
  writeInstallKey("\\SOFTWARE\\Wow6432Node\\Brakmoor\\Orvex", other.binDir.substr(0, other.binDir.size() - 1));
  writeInstallKey("\\SOFTWARE\\Brakmoor\\Orvex", game.binDir.substr(0, game.binDir.size() - 1));
  start();
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(ini("PatchSettings", "Patch"), game.exe);
  EXPECT_EQ(GameDir, game.root);
}

// A Patch that names an exe which does not exist goes straight to the not-found window. The key
// pointing at the real game is ignored and the stored path stays unchanged.
TEST_F(LauncherTest, StalePatchDoesNotConsultRegistry) {
  prepare();
  writeInstallKey("\\SOFTWARE\\Brakmoor\\Orvex", game.binDir.substr(0, game.binDir.size() - 1));
  vks::ini::writeString(launcher.dir + "vks.ini", "PatchSettings", "Patch", tmp / "moved/bin/Orvex.exe");
  whenModal<TGame_Path_Form>([](TGame_Path_Form* w) { w->Button3->click(); });
  start();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Orvex.exe was not found !"});
  EXPECT_EQ(ini("PatchSettings", "Patch"), tmp / "moved/bin/Orvex.exe");
}

// With no Patch key and no install key, the window's field reads "Not found !", and the exit
// button ends the start.
TEST_F(LauncherTest, NoPatchNoRegistryOpensPathWindowWithExit) {
  prepare();
  vks::ini::deleteKey(launcher.dir + "vks.ini", "PatchSettings", "Patch");
  std::string edit;
  whenModal<TGame_Path_Form>([&](TGame_Path_Form* w) {
    edit = w->Edit1->text().toStdString();
    w->Button3->click();
  });
  start();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Orvex.exe was not found !"});
  EXPECT_EQ(edit, "Not found !");
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(LauncherTest, SkinLayoutPositionsAndColours) {
  // The extra text is appended to the skin section in CRLF lines. label3x moves Label3 to x 700
  // while it keeps y 377. Both clRed and the integer 255 give red, so the lowest byte of an
  // integer colour is red, and $00FF00 gives green. Labels with no colour key keep their defaults.
  prepare("1.0.0.95642", "label3x=700\r\nlabel5color=clRed\r\nlabel6color=255\r\nlabel1color=$00FF00\r\n");
  auto* f = start();
  EXPECT_EQ(f->Label3->pos(), QPoint(700, 377));
  EXPECT_EQ(f->Label2->pos(), QPoint(120, 9));
  EXPECT_EQ(f->Label5->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(f->Label6->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(f->Label1->palette().color(QPalette::WindowText), QColor(0, 255, 0));
  EXPECT_EQ(f->Label2->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  EXPECT_EQ(f->Label7->palette().color(QPalette::WindowText), QColor(192, 192, 192));
}

// A value that is not an integer shows one Error message with that text, but start-up carries on
// and the window opens.
TEST_F(LauncherTest, BadSkinValuesShowTheErrorAndTheWindowStillOpens) {
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"label2y", "abc", "'abc' is not a valid integer value"},
      {"label4color", "clNotAColour", "'clNotAColour' is not a valid integer value"},
  };
  prepare();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    vks::ini::writeString(launcher.dir + "vks.ini", "Main", c.key, c.value);
    dialogs.clear();
    // Reset clears the previous pass's state before the next start.
    Application->Reset();
    start();
    EXPECT_FALSE(Application->Terminated());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, Kind::Error);
    EXPECT_EQ(dialogs.messages[0].text, c.message);
    // The bad key is removed so the next pass tests only its own key.
    vks::ini::deleteKey(launcher.dir + "vks.ini", "Main", c.key);
  }
}

TEST_F(LauncherTest, BackgroundPictureChoice) {
  // With disableskin set, both background images stay hidden.
  prepare("1.0.0.95642", "disableskin=true\r\n");
  auto* f = start();
  EXPECT_TRUE(f->Image4->isHidden());
  EXPECT_TRUE(f->Image5->isHidden());
}

TEST_F(LauncherTest, SkinPictureReplacesBackground) {
  prepare();
  QImage skin(40, 30, QImage::Format_RGB32);
  skin.fill(Qt::blue);
  // A 40 by 30 picture is saved so its size can be recognised on Image5 after loading.
  ASSERT_TRUE(skin.save(QString::fromStdString(tmp / "skin.png")));
  vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Skin", tmp / "skin.png");
  // With Proporcional set to false, Image5 must not scale proportionally, as checked below.
  vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Proporcional", "false");
  auto* f = start();
  EXPECT_TRUE(f->Image4->isHidden());
  EXPECT_FALSE(f->Image5->isHidden());
  EXPECT_EQ(f->Image5->picture().size(), QSize(40, 30));
  EXPECT_FALSE(f->Image5->proportional());
}
