// Starting the game: the savegame redirect in the launcher's registry and in
// the runner's (a stand-in runner records every call), exact restoring, the
// journal, failures of the runner's registry tool and launches killed half-way.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/mods/GameLaunch.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "support/FakeGame.h"
#include "support/StandInRunner.h"
#include "support/TempDir.h"

extern char** environ;

using namespace vks::mods;
using namespace vks::test;
namespace fs = vks::fs;

namespace {

const std::string SF = std::string("HKEY_CURRENT_USER\\") + ShellFoldersKey;
const std::string USF = std::string("HKEY_CURRENT_USER\\") + UserShellFoldersKey;
const std::string GameKey = std::string("HKEY_CURRENT_USER\\") + GameUserKey;

// A value of the launcher's registry: its text, or "<absent>".
std::string launcherValue(const std::string& key, const std::string& name) {
  vks::registry::Registry reg;
  if (!reg.openKeyReadOnly("\\" + key) || !reg.valueExists(name)) return "<absent>";
  return reg.readString(name);
}

void setLauncherValue(const std::string& key, const std::string& name, const std::string& data, bool expand) {
  vks::registry::Registry reg;
  ASSERT_TRUE(reg.openKey("\\" + key, true));
  if (expand)
    reg.writeExpandString(name, data);
  else
    reg.writeString(name, data);
}

class GameLaunchTest : public ::testing::Test {
protected:
  GameLaunchTest() {
    setenv("VKS_REGISTRY_DIR", (tmp / "registry").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (tmp / "home/Documents").c_str(), 1);
    fs::forceDirectories(tmp / "home/Documents");
    runner = makeStandInRunner(tmp / "runner");
    setenv("VKS_WINDOWS_RUNNER", runner.program.c_str(), 1);
    game = buildFakeGame(tmp / "game/");
    fs::forceDirectories(tmp / "launcher");
    request.gameExe = game.exe;
    request.gameDir = game.root;
    request.documentsFolder = tmp / "home/Documents";
    request.launcherDir = tmp / "launcher/";
    request.redirectSaves = true;
  }
  ~GameLaunchTest() override { unsetenv("VKS_WINDOWS_RUNNER"); }

  std::string journal() const { return request.launcherDir + SaveRedirectJournalName; }
  std::string savesInRunner() const { return "Z:" + fs::excludeTrailingSlash(game.root) + "/Saves"; }

  // Every value a launch may touch, in both registries.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> all;
    for (const char* value : {PersonalValue, SavedGamesValue}) {
      for (const char* key : {ShellFoldersKey, UserShellFoldersKey}) {
        all.push_back(launcherValue(key, value));
        all.push_back(runner.value(std::string("HKEY_CURRENT_USER\\") + key, value));
      }
    }
    return all;
  }

  TempDir tmp;
  StandInRunner runner;
  FakeGame game;
  GameLaunchRequest request;
  vks::RecordedRunReport report;
};

std::string windowsForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The Personal pair: while the game starts both registries name the game's
// Saves folder; afterwards each value is exactly what it was, absent ones
// included, and equal values are not replaced by an invented default.
TEST_F(GameLaunchTest, PersonalPairIsRedirectedWhileTheGameStartsAndRestoredExactly) {
  struct Case {
    const char* name;
    const char* sf;   // runner's Shell Folders Personal, "" = absent
    const char* usf;  // runner's User Shell Folders Personal, "" = absent
    const char* launcherUsf;
  } cases[] = {
      {"distinct values", "C:\\users\\me\\Documents", "%USERPROFILE%\\Documents", "/home/me/Docs"},
      {"equal values", "C:\\users\\me\\Documents", "C:\\users\\me\\Documents", ""},
      {"absent values", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::deleteFile(runner.dir + "registry.txt");
    fs::deleteFile(vks::registry::hiveFile(vks::registry::CurrentUser));
    runner.clearLog();
    if (*c.sf) runner.set(SF, "Personal", "REG_SZ", c.sf);
    if (*c.usf) runner.set(USF, "Personal", "REG_EXPAND_SZ", c.usf);
    if (*c.launcherUsf) setLauncherValue(UserShellFoldersKey, "Personal", c.launcherUsf, true);
    runner.set(GameKey, "LastProfile", "REG_SZ", "Hero");
    setLauncherValue(GameUserKey, "LastProfile", "Hero", false);
    const auto before = snapshot();

    GameLaunchResult result = launchGame(request, report);

    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.redirected);
    EXPECT_EQ(result.redirectedValue, "Personal");
    EXPECT_EQ(runner.valueSeenByGame(SF, "Personal"), "REG_SZ:" + windowsForm(savesInRunner()));
    EXPECT_EQ(runner.valueSeenByGame(USF, "Personal"), "REG_EXPAND_SZ:" + windowsForm(savesInRunner()));
    EXPECT_NE(runner.launcherHiveSeenByGame().find(game.root + "Saves"), std::string::npos);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(runner.value(GameKey, "LastProfile"), "<absent>");
    EXPECT_FALSE(vks::registry::Registry().keyExists(std::string("\\") + GameUserKey));
    EXPECT_FALSE(fs::exists(journal()));
    if (std::string(c.sf) == c.usf && *c.sf) {
      EXPECT_EQ(runner.value(USF, "Personal"), std::string("REG_EXPAND_SZ:") + c.usf);
    }
  }
  // The game ran in its bin folder, through the runner, without arguments.
  auto calls = runner.calls();
  ASSERT_FALSE(calls.empty());
  std::vector<std::string> gameCall;
  for (const auto& call : calls)
    if (call[0] != "reg") gameCall = call;
  EXPECT_EQ(gameCall, (std::vector<std::string>{game.exe, "cwd=" + fs::excludeTrailingSlash(game.binDir)}));
  // Registry writes are argument vectors of the runner's reg tool.
  const std::vector<std::string> add = {
      "reg", "add", SF, "/v", "Personal", "/t", "REG_SZ", "/d", windowsForm(savesInRunner()), "/f"};
  bool sawAdd = false;
  for (const auto& call : runner.regCalls()) sawAdd = sawAdd || call == add;
  EXPECT_TRUE(sawAdd);
}

// A game below a folder whose name is not UTF-8 (Latin-1, CP1251): the
// runner is told the Saves folder by its bytes, and values it prints in bytes
// that are not UTF-8 come back unchanged after the game started.
TEST_F(GameLaunchTest, FolderNamesThatAreNotUtf8ReachTheRunnerAsTheirBytes) {
  struct Case {
    const char* name;
    const char* folder;
    const char* before;  // the runner's Personal values before the launch
  } cases[] = {
      {"Latin-1", "Caf\xE9 No\xEBl/", "C:\\users\\Ren\xE9\\Documents"},
      {"CP1251", "\xC8\xE3\xF0\xFB/", "C:\\users\\\xC8\xE2\xE0\xED\\\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::deleteFile(runner.dir + "registry.txt");
    runner.clearLog();
    const FakeGame other = buildFakeGame(tmp / (std::string(c.folder) + "game/"));
    request.gameExe = other.exe;
    request.gameDir = other.root;
    runner.set(SF, "Personal", "REG_SZ", c.before);
    runner.set(USF, "Personal", "REG_EXPAND_SZ", std::string(c.before) + "\\x");
    const auto before = snapshot();

    GameLaunchResult result = launchGame(request, report);

    EXPECT_TRUE(result.started);
    const std::string saves = windowsForm("Z:" + other.root + "Saves");
    EXPECT_EQ(runner.valueSeenByGame(SF, "Personal"), "REG_SZ:" + saves);
    EXPECT_EQ(runner.valueSeenByGame(USF, "Personal"), "REG_EXPAND_SZ:" + saves);
    EXPECT_EQ(runner.value(SF, "Personal"), std::string("REG_SZ:") + c.before);
    EXPECT_EQ(runner.value(USF, "Personal"), std::string("REG_EXPAND_SZ:") + c.before + "\\x");
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(journal()));
  }
}

// With "Saved Games/Orvex" beside the documents folder the Saved Games value
// is redirected instead; a missing one is not invented afterwards.
TEST_F(GameLaunchTest, SavedGamesPairWhenTheGamesFolderExists) {
  fs::forceDirectories(tmp / "home/Saved Games/Orvex");
  runner.set(USF, SavedGamesValue, "REG_EXPAND_SZ", "%USERPROFILE%\\Saved Games");
  runner.set(SF, "Personal", "REG_SZ", "C:\\users\\me\\Documents");
  const auto before = snapshot();

  GameLaunchResult result = launchGame(request, report);

  EXPECT_EQ(result.redirectedValue, SavedGamesValue);
  EXPECT_EQ(runner.valueSeenByGame(SF, SavedGamesValue), "REG_SZ:" + windowsForm(savesInRunner()));
  EXPECT_EQ(runner.valueSeenByGame(USF, SavedGamesValue), "REG_EXPAND_SZ:" + windowsForm(savesInRunner()));
  EXPECT_EQ(runner.valueSeenByGame(SF, "Personal"), "REG_SZ:C:\\users\\me\\Documents");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(runner.value(SF, SavedGamesValue), "<absent>");
  for (const auto& call : runner.regCalls())
    EXPECT_TRUE(call.size() < 5 || call[4] != "Personal") << call[1];
}

// Without the redirect the game starts through the shell in its bin folder
// and no registry is touched.
TEST_F(GameLaunchTest, WithoutRedirectTheShellStartsTheGameInItsBinFolder) {
  vks::shell::RecordingActions shell;
  vks::shell::ScopedActions scope(&shell);
  request.redirectSaves = false;
  GameLaunchResult result = launchGame(request, report);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.redirected);
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].kind, vks::shell::ActionKind::StartProgram);
  EXPECT_EQ(shell.calls[0].target, game.exe);
  EXPECT_TRUE(shell.calls[0].args.empty());
  EXPECT_EQ(shell.calls[0].workingDir, game.binDir);
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_FALSE(fs::exists(journal()));
}

// A runner whose registry tool refuses, is missing or hangs: an error, the
// game is not started and the launcher's own values are back.
TEST_F(GameLaunchTest, RegistryToolFailuresStopTheLaunchAndUndoTheChanges) {
  const std::string hanging = tmp.write("hang/runner", "#!/bin/sh\nexec sleep 30\n");
  fs::setAttributes(hanging, fs::AttrArchive);
  std::filesystem::permissions(hanging, std::filesystem::perms::owner_all);
  struct Case {
    std::string runner;
    const char* error;
  } cases[] = {
      {"/bin/false", "refused"},
      {tmp / "no/such/runner", "Cannot start"},
      {hanging, "No answer within"},
  };
  setLauncherValue(UserShellFoldersKey, "Personal", "/home/me/Docs", true);
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runner);
    setenv("VKS_WINDOWS_RUNNER", c.runner.c_str(), 1);
    ShellFolderStores stores = {std::make_shared<LauncherShellFolders>(), std::make_shared<RunnerShellFolders>(500)};
    QElapsedTimer clock;
    clock.start();
    try {
      launchGame(request, report, stores);
      ADD_FAILURE() << "no error";
    } catch (const GameLaunchError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(runner.valueSeenByGame(SF, "Personal"), "<no game>");
    EXPECT_EQ(launcherValue(UserShellFoldersKey, "Personal"), "/home/me/Docs");
  }
  setenv("VKS_WINDOWS_RUNNER", runner.program.c_str(), 1);
  EXPECT_EQ(snapshot(), before);
}

// The journal is outside input: lines naming other keys or values are skipped.
TEST(GameLaunchJournal, RoundTripAndForeignLinesSkipped) {
  std::vector<JournalEntry> entries = {
      {"runner", ShellFoldersKey, PersonalValue, {true, ExpandStringType, "50%\tdone\r\nC:\\x"}},
      {"launcher", UserShellFoldersKey, SavedGamesValue, {}},
  };
  EXPECT_EQ(parseJournal(journalText(entries)).size(), 2u);
  auto back = parseJournal(journalText(entries));
  EXPECT_EQ(back[0].before, entries[0].before);
  EXPECT_FALSE(back[1].before.present);
  std::string foreign = journalText(entries) +
                        "runner\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tPersonal\tREG_SZ\tevil.exe\n"
                        "runner\t" + std::string(ShellFoldersKey) + "\tStartup\tREG_SZ\tx\n"
                        "other\t" + std::string(ShellFoldersKey) + "\tPersonal\tREG_SZ\tx\n"
                        "runner\t" + std::string(ShellFoldersKey) + "\tPersonal\tREG_BINARY\tx\n";
  EXPECT_EQ(parseJournal(foreign).size(), 2u);
}

TEST(GameLaunchRegQuery, ParsesTheToolsAnswer) {
  struct Case {
    const char* output;
    RegistryValue expected;
  } cases[] = {
      {"\r\nHKEY_CURRENT_USER\\X\r\n    Personal    REG_SZ    C:\\users\\me\\My Documents\r\n\r\n",
       {true, "REG_SZ", "C:\\users\\me\\My Documents"}},
      {"\nHKEY_CURRENT_USER\\X\n    personal    REG_EXPAND_SZ    %USERPROFILE%\\Documents\n",
       {true, "REG_EXPAND_SZ", "%USERPROFILE%\\Documents"}},
      {"\r\nHKEY_CURRENT_USER\\X\r\n    Personal    REG_SZ\r\n", {true, "REG_SZ", ""}},
      {"\r\nHKEY_CURRENT_USER\\X\r\n    PersonalOld    REG_SZ    y\r\n", {}},
      {"", {}},
      {"    Personal    REG_SZ    C:\\users\\Ren\xE9\\\xC4\xEE\xEA\r\n", {true, "REG_SZ", "C:\\users\\Ren\xE9\\\xC4\xEE\xEA"}},
      {"    Personal    reg_expand_sz    50%    done\n", {true, "REG_EXPAND_SZ", "50%    done"}},
      {"    Personal  REG_SZ  x\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(parseRegQuery(c.output, "Personal"), c.expected);
  }
}

// A launch killed at every call of the runner, before and after the call
// did its work, and while the game starts: the next start (the journal's
// restore) gives back every value as it was.
TEST_F(GameLaunchTest, KilledLaunchIsUndoneAtTheNextStart) {
  runner.set(SF, "Personal", "REG_SZ", "C:\\users\\me\\Documents");
  runner.set(USF, "Personal", "REG_EXPAND_SZ", "%USERPROFILE%\\Documents");
  setLauncherValue(UserShellFoldersKey, "Personal", "/home/me/Docs", true);
  const auto before = snapshot();

  auto spawnChild = [&] {
    std::vector<std::string> args = {VKS_GAME_LAUNCH_CHILD, request.launcherDir, request.gameDir, request.gameExe,
                                      request.documentsFolder};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  };
  auto waitChild = [](pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  };

  int killedRuns = 0;
  for (int call = 1; call <= 12; ++call) {
    for (bool beforeWork : {true, false}) {
      SCOPED_TRACE("call " + std::to_string(call) + (beforeWork ? " before" : " after"));
      runner.clearLog();
      runner.killParentAt(call, beforeWork);
      const int status = waitChild(spawnChild());
      if (WIFSIGNALED(status)) {
        ++killedRuns;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      }
      runner.clearLog();
      restoreSaveRedirect(request.launcherDir);
      EXPECT_EQ(snapshot(), before);
      EXPECT_FALSE(fs::exists(journal()));
    }
  }
  EXPECT_GE(killedRuns, 12);

  // Killed while the game starts, with every value redirected.
  runner.clearLog();
  runner.setGameRunsMs(3000);
  const pid_t child = spawnChild();
  QElapsedTimer clock;
  clock.start();
  while (runner.valueSeenByGame(SF, "Personal") == "<no game>" && clock.elapsed() < 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(waitChild(child)));
  EXPECT_EQ(runner.value(SF, "Personal"), "REG_SZ:" + windowsForm(savesInRunner()));
  EXPECT_TRUE(fs::exists(journal()));
  EXPECT_TRUE(restoreSaveRedirect(request.launcherDir));
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(restoreSaveRedirect(request.launcherDir));
}

}  // namespace
