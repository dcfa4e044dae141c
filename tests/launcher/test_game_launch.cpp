// "Start game" and the quit-after-launch option, with a stand-in Windows
// runner that records its calls and keeps the registry the game reads.
#include <QAction>
#include <QDir>
#include <QPushButton>
#include <cstdlib>
#include <sys/stat.h>

#include "LauncherFixture.h"
#include "core/mods/GameLaunch.h"
#include "platform/fs.h"
#include "support/StandInRunner.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;

namespace {

const std::string SF = std::string("HKEY_CURRENT_USER\\") + vks::mods::ShellFoldersKey;
const std::string USF = std::string("HKEY_CURRENT_USER\\") + vks::mods::UserShellFoldersKey;

class GameLaunchWindowTest : public LauncherTest {
protected:
  GameLaunchWindowTest() {
    runner = makeStandInRunner(tmp / "runner");
    setenv("VKS_WINDOWS_RUNNER", runner.program.c_str(), 1);
    runner.set(SF, "Personal", "REG_SZ", "C:\\users\\me\\Documents");
  }
  ~GameLaunchWindowTest() override { unsetenv("VKS_WINDOWS_RUNNER"); }

  std::string savesForGame() const {
    std::string path = "Z:" + game.root + "Saves";
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }

  StandInRunner runner;
};

}  // namespace

// With the redirect the game sees its own Saves folder, starts in its bin
// folder, the values come back and the launcher ends when asked to.
TEST_F(GameLaunchWindowTest, StartGameWithRedirectAndQuit) {
  prepare("1.0.0.95642", "ChangeSav=On\r\nExAftLaunch=On\r\n");
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  const QString ownFolder = QDir::currentPath();
  dialogs.answers.push_back(vks::dialogs::Answer::Yes);
  f->Button5->click();

  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Question);
  EXPECT_EQ(dialogs.messages[0].caption, "Zandrel");
  EXPECT_EQ(runner.valueSeenByGame(SF, "Personal"), "REG_SZ:" + savesForGame());
  EXPECT_EQ(runner.valueSeenByGame(USF, "Personal"), "REG_EXPAND_SZ:" + savesForGame());
  EXPECT_EQ(runner.value(SF, "Personal"), "REG_SZ:C:\\users\\me\\Documents");
  EXPECT_EQ(runner.value(USF, "Personal"), "<absent>");
  const auto calls = runner.calls();
  std::vector<std::string> gameCall;
  for (const auto& call : calls)
    if (call[0] != "reg") gameCall = call;
  EXPECT_EQ(gameCall, (std::vector<std::string>{game.exe, "cwd=" + vks::fs::excludeTrailingSlash(game.binDir)}));
  EXPECT_EQ(QDir::currentPath(), ownFolder);
  EXPECT_FALSE(vks::fs::exists(launcher.dir + vks::mods::SaveRedirectJournalName));
  EXPECT_TRUE(Application->Terminated());
}

// Without the redirect the shell starts the game; "No" starts nothing.
TEST_F(GameLaunchWindowTest, StartGameWithoutRedirectAndTheQuestionsNo) {
  prepare();
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  f->Button5->click();  // the scripted answer is No
  EXPECT_TRUE(shell.callsOf(vks::shell::ActionKind::StartProgram).empty());

  dialogs.answers.push_back(vks::dialogs::Answer::Yes);
  f->Button5->click();
  auto starts = shell.callsOf(vks::shell::ActionKind::StartProgram);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].target, game.exe);
  EXPECT_EQ(starts[0].workingDir, game.binDir);
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_FALSE(Application->Terminated());
}

// Before the start the game's files get plain attributes, a walk over the
// whole game folder that lets the event loop run: a timer fires before the
// walk is done, and a click queued then is dropped.
TEST_F(GameLaunchWindowTest, TheWalkOverTheGameFolderPaintsWhileItWorks) {
  prepare();
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  const std::string first = game.root + "AAA/first.txt", last = game.root + "zzz/last.txt";
  for (const std::string& file : {first, last}) {
    ASSERT_TRUE(vks::fs::forceDirectories(vks::fs::extractFilePath(file)));
    ASSERT_TRUE(vks::fs::writeFile(file, "x"));
    ::chmod(file.c_str(), 0444);
  }
  auto writable = [](const std::string& file) { return vks::fs::getAttributes(file) == vks::fs::AttrArchive; };
  f->show();
  bool firedMidRun = false;
  {
    QObject context;
    // Asked and answered, the walk is under way until both files are done.
    whenReady(&context, [&] { return dialogs.messages.size() == 1 && !(writable(first) && writable(last)); }, [&] {
      firedMidRun = true;
      queueClick(f->Button5);
    }, 0);
    dialogs.answers.push_back(vks::dialogs::Answer::Yes);
    f->Button5->click();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(firedMidRun) << "no event ran during the walk";
  EXPECT_TRUE(writable(last));
  EXPECT_EQ(shell.callsOf(vks::shell::ActionKind::StartProgram).size(), 1u) << "one start, none replayed";
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A game that cannot be started is reported and the launcher stays open,
// although it was to quit after the launch.
TEST_F(GameLaunchWindowTest, FailedGameStartIsReportedAndTheLauncherStays) {
  prepare("1.0.0.95642", "ExAftLaunch=On\r\n");
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  shell.result = false;
  dialogs.answers.push_back(vks::dialogs::Answer::Yes);
  f->Button5->click();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].kind, vks::dialogs::Kind::Error);
  EXPECT_EQ(dialogs.messages[1].text, "The game could not be started: " + game.exe);
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(f->Button5->isEnabled());
}

// A runner whose registry tool refuses: an error, no game, no quit, and the
// button works again.
TEST_F(GameLaunchWindowTest, FailingRedirectShowsAnErrorAndKeepsTheLauncher) {
  prepare("1.0.0.95642", "ChangeSav=On\r\nExAftLaunch=On\r\n");
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  setenv("VKS_WINDOWS_RUNNER", "/bin/false", 1);
  dialogs.answers.push_back(vks::dialogs::Answer::Yes);
  f->Button5->click();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].kind, vks::dialogs::Kind::Error);
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(f->Button5->isEnabled());
  EXPECT_FALSE(vks::fs::exists(launcher.dir + vks::mods::SaveRedirectJournalName));
}

// The menu item writes its setting; the tick follows what was written.
TEST_F(GameLaunchWindowTest, QuitAfterLaunchItemWritesItsSetting) {
  prepare();
  auto* f = start();
  QAction* item = f->QuitfromVKSafterlaunchingofgamefromStarter1;
  ASSERT_FALSE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(ini("Main", "ExAftLaunch"), "On");
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(ini("Main", "ExAftLaunch"), "Off");

  ASSERT_EQ(chmod((launcher.dir + "vks.ini").c_str(), 0444), 0);
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Error);
  chmod((launcher.dir + "vks.ini").c_str(), 0644);
  EXPECT_EQ(ini("Main", "ExAftLaunch"), "Off");

  // Start-up ticks the item from the setting.
  vks::ini::writeString(launcher.dir + "vks.ini", "Main", "ExAftLaunch", "On");
  form.reset();
  Application->Reset();
  Application->SetTitle("Orvex - Zandrel");
  EXPECT_TRUE(start()->QuitfromVKSafterlaunchingofgamefromStarter1->isChecked());
}

// Values a killed launch left redirected go back when the launcher starts.
TEST_F(GameLaunchWindowTest, StartRestoresWhatAKilledLaunchLeft) {
  prepare();
  std::vector<vks::mods::JournalEntry> entries = {
      {"runner", vks::mods::ShellFoldersKey, vks::mods::PersonalValue, {true, "REG_SZ", "C:\\users\\me\\Documents"}},
      {"runner", vks::mods::UserShellFoldersKey, vks::mods::PersonalValue, {}},
  };
  tmp.write("launcher/" + std::string(vks::mods::SaveRedirectJournalName), vks::mods::journalText(entries));
  runner.set(SF, "Personal", "REG_SZ", savesForGame());
  runner.set(USF, "Personal", "REG_EXPAND_SZ", savesForGame());
  start();
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(runner.value(SF, "Personal"), "REG_SZ:C:\\users\\me\\Documents");
  EXPECT_EQ(runner.value(USF, "Personal"), "<absent>");
  EXPECT_FALSE(vks::fs::exists(launcher.dir + vks::mods::SaveRedirectJournalName));
  EXPECT_TRUE(dialogs.messages.empty());
}
