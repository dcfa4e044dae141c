#include "platform/process.h"

#include "support/PeWriter.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using vks::test::TempDir;

namespace {

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// A shell command whose output reaches file whole: under a temporary name
// first, then renamed.
std::string writtenTo(const std::string& command, const std::string& file) {
  return command + " > \"" + file + ".tmp\" && mv \"" + file + ".tmp\" \"" + file + "\"";
}

bool waitForFile(const std::string& path, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    QThread::msleep(20);
  }
  return false;
}

bool contains(const std::vector<int>& v, long long pid) { return std::find(v.begin(), v.end(), int(pid)) != v.end(); }

// Clears the runner set from code for each test.
class Processes : public ::testing::Test {
protected:
  void SetUp() override {
    vks::process::setWindowsRunner("");
    unsetenv("VKS_WINDOWS_RUNNER");
  }
  void TearDown() override {
    vks::process::setWindowsRunner("");
    unsetenv("VKS_WINDOWS_RUNNER");
  }
  TempDir dir;
};

}  // namespace

TEST_F(Processes, RecognisesPeImages) {
  vks::test::writePeImage(dir / "game.exe");
  std::string badPointer = vks::test::buildPeImage();
  badPointer[0x3C] = char(0xF0);
  badPointer[0x3F] = char(0x7F);
  dir.write("far.exe", badPointer);
  dir.write("dos.exe", "MZ" + std::string(100, '\0'));
  dir.write("short.exe", "MZ");
  dir.write("text.txt", "hello");
  EXPECT_TRUE(vks::process::isPeImage(dir / "game.exe"));
  EXPECT_TRUE(vks::process::isPeImage(dir / "GAME.EXE"));
  EXPECT_FALSE(vks::process::isPeImage(dir / "far.exe"));
  EXPECT_FALSE(vks::process::isPeImage(dir / "dos.exe"));
  EXPECT_FALSE(vks::process::isPeImage(dir / "short.exe"));
  EXPECT_FALSE(vks::process::isPeImage(dir / "text.txt"));
  EXPECT_FALSE(vks::process::isPeImage(dir / "missing.exe"));
  EXPECT_FALSE(vks::process::isPeImage("/bin/sh"));
}

TEST_F(Processes, RunHiddenPassesArgumentsLiterallyAndWaits) {
  const std::string out = dir / "out.txt";
  std::string tool = script(dir, "Tools/OrvexCSV.exe",
                            "sleep 1\n"
                            "FDS=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                            "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"[$a]\"; done; pwd; cat; "
                            "echo \"$FDS\"; } > \"$OUT\" 2>&1\n"
                            "exit 7");
  setenv("OUT", out.c_str(), 1);
  std::filesystem::create_directories(dir / "Work Folder");
  const std::string tricky = "$(touch " + dir / "pwned" + "); rm -rf x";
  int rc = vks::process::runHiddenAndWait(dir / "tools/orvexcsv.EXE", {dir / "My Mods/strings.csv", tricky},
                                          dir / "work folder");
  unsetenv("OUT");
  EXPECT_EQ(rc, 7);
  // The tool has ended when the call returns: its output is complete.
  std::string text = dir.read("out.txt");
  EXPECT_EQ(text, "argc=2\n[" + dir / "My Mods/strings.csv" + "]\n[" + tricky + "]\n" + dir / "Work Folder" +
                      "\n/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(Processes, RunHiddenReportsFailuresAndSignals) {
  std::string plain = dir.write("notexec.exe", "#!/bin/sh\nexit 0\n");
  std::string ok = script(dir, "ok.sh", "exit 0");
  std::string killed = script(dir, "killed.sh", "kill -9 $$");
  EXPECT_EQ(vks::process::runHiddenAndWait(dir / "missing.exe", {}), -1);
  EXPECT_EQ(vks::process::runHiddenAndWait(plain, {}), -1);
  EXPECT_EQ(vks::process::runHiddenAndWait("", {}), -1);
  EXPECT_EQ(vks::process::runHiddenAndWait(ok, {}, dir / "no such folder"), -1);
  EXPECT_EQ(vks::process::runHiddenAndWait(ok, {}), 0);
  EXPECT_EQ(vks::process::runHiddenAndWait(killed, {}), 128 + SIGKILL);
  EXPECT_EQ(vks::process::runHiddenAndWait("sh", {"-c", "exit 4"}), 4);  // found in PATH
}

// What a program writes to its output and error comes back (its last bytes
// only, past the bound), and the call returns when the program has ended,
// though a process it left behind still holds the output open.
TEST_F(Processes, RunHiddenCapturingKeepsTheOutputsTail) {
  const std::string pidFile = dir / "left.pid";
  struct Case {
    const char* what;
    std::string body;
    size_t maxOutput;
    int code;
    std::string output;
  } cases[] = {
      {"output and error", "echo out; echo err >&2; exit 3", 1024, 3, "out\nerr\n"},
      {"past the bound", "head -c 300000 /dev/zero | tr '\\0' a; echo tail", 10, 0, "aaaaatail\n"},
      {"a process left behind", "sleep 600 & echo $! > \"" + pidFile + "\"; echo gone; exit 1", 1024, 1, "gone\n"},
      {"nothing", "exit 0", 1024, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output = "stale";
    EXPECT_EQ(vks::process::runHiddenCapturing(script(dir, "tool.sh", c.body), {}, output, {}, c.maxOutput), c.code);
    EXPECT_EQ(output, c.output);
  }
  ASSERT_TRUE(waitForFile(pidFile));
  ::kill(std::stoi(dir.read("left.pid")), SIGKILL);
  std::string output = "stale";
  EXPECT_EQ(vks::process::runHiddenCapturing(dir / "missing.exe", {}, output), -1);
  EXPECT_EQ(output, "");
}

TEST_F(Processes, PeImagesStartThroughTheRunner) {
  const std::string log = dir / "runner.log";
  std::string runner = script(dir, "my runner", "printf '%s\\n' \"$@\" > \"" + log + "\"; exit 5");
  std::string game = vks::test::writePeImage(dir / "Game/bin/Orvex.exe");

  EXPECT_EQ(vks::process::windowsRunner(), "wine");
  vks::process::setWindowsRunner(runner);
  EXPECT_EQ(vks::process::runHiddenAndWait(dir / "game/BIN/orvex.exe", {"-a b"}, dir / "Game/bin"), 5);
  EXPECT_EQ(dir.read("runner.log"), game + "\n-a b\n");

  // The environment names the runner when code has not set one.
  vks::process::setWindowsRunner("");
  setenv("VKS_WINDOWS_RUNNER", runner.c_str(), 1);
  std::filesystem::remove(log);
  EXPECT_EQ(vks::process::windowsRunner(), runner);
  EXPECT_EQ(vks::process::runHiddenAndWait(game, {}), 5);
  EXPECT_EQ(dir.read("runner.log"), game + "\n");
  EXPECT_EQ(vks::process::commandFor(game, {"x"}), (std::vector<std::string>{runner, game, "x"}));
  // Other executables start directly.
  EXPECT_EQ(vks::process::commandFor("/bin/sh", {"x"}), (std::vector<std::string>{"/bin/sh", "x"}));
}

TEST_F(Processes, StartDetachedReturnsAtOnce) {
  // The child writes its output only once the test has seen the call return
  // and made "go", so a start that waited for the child would find the
  // output there (after the child gave up waiting). Output goes to a
  // temporary name first: once the file is there it is complete.
  const std::string out = dir / "detached.txt";
  const std::string go = dir / "go";
  script(dir, "VKS.exe",
         "n=0; while [ ! -e \"" + go + "\" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n" +
             writtenTo("{ pwd; printf '%s\\n' \"$@\"; }", out));
  long long pid = 0;
  ASSERT_TRUE(vks::process::startDetached(dir / "vks.exe", {"one arg"}, dir.path(), &pid));
  EXPECT_GT(pid, 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  dir.write("go", "");
  ASSERT_TRUE(waitForFile(out, 60000));
  EXPECT_EQ(dir.read("detached.txt"), dir.path().substr(0, dir.path().size() - 1) + "\none arg\n");

  EXPECT_FALSE(vks::process::startDetached(dir / "missing.exe", {}));

  const std::string log = dir / "runner.log";
  std::string runner = script(dir, "runner.sh", writtenTo("printf '%s\\n' \"$@\"", log));
  vks::process::setWindowsRunner(runner);
  std::string game = vks::test::writePeImage(dir / "Orvex.exe");
  ASSERT_TRUE(vks::process::startDetached(game, {}));
  ASSERT_TRUE(waitForFile(log));
  EXPECT_EQ(dir.read("runner.log"), game + "\n");
}

TEST_F(Processes, FindsAndEndsProcessesByWindowsName) {
  // Names unique to this test, so that parallel tests are never touched.
  const std::string tag = std::to_string(getpid());
  const std::string peerName = "Peer" + tag + ".exe";
  const std::string gameName = "Orvex" + tag + ".exe";

  // A program of ours, started under its Windows file name.
  std::filesystem::copy_file(VKS_TEST_PEER, dir / peerName);
  QProcess peer;
  peer.start(QString::fromStdString(dir / peerName), {"publish", "Peer", QString::fromStdString(dir / "act.txt")});
  ASSERT_TRUE(peer.waitForStarted());
  const long long peerPid = peer.processId();

  // A process that names a Windows program in argv[0], as the runner's do.
  std::filesystem::copy_file("/bin/sleep", dir / "wine64-preloader");
  std::string winPath = "C:\\Games\\Orvex\\bin\\" + gameName;
  std::string preloader = dir / "wine64-preloader";
  char* argv[] = {winPath.data(), const_cast<char*>("30"), nullptr};
  pid_t gamePid = 0;
  ASSERT_EQ(posix_spawn(&gamePid, preloader.c_str(), nullptr, nullptr, argv, environ), 0);

  QElapsedTimer t;
  t.start();
  while (!contains(vks::process::findProcessesByName(gameName), gamePid) && t.elapsed() < 5000)
    QThread::msleep(20);

  EXPECT_TRUE(contains(vks::process::findProcessesByName(peerName), peerPid));
  EXPECT_TRUE(contains(vks::process::findProcessesByName("peer" + tag + ".EXE"), peerPid));
  EXPECT_TRUE(contains(vks::process::findProcessesByName(dir / peerName), peerPid));  // whole path
  EXPECT_TRUE(contains(vks::process::findProcessesByName("ORVEX" + tag + ".EXE"), gamePid));
  EXPECT_FALSE(contains(vks::process::findProcessesByName("Orvex" + tag), gamePid));
  EXPECT_TRUE(contains(vks::process::findProcessesByName("tests_platform"), getpid()));
  EXPECT_TRUE(vks::process::findProcessesByName("").empty());
  EXPECT_TRUE(vks::process::isProcessAlive(int(gamePid)));

  // Only a given user's processes, by their real user id.
  const unsigned me = unsigned(getuid());
  EXPECT_EQ(vks::process::processUser(int(gamePid)), me);
  EXPECT_TRUE(contains(vks::process::findProcessesByName(gameName, me), gamePid));
  EXPECT_FALSE(contains(vks::process::findProcessesByName(gameName, me + 1), gamePid));
  EXPECT_TRUE(contains(vks::process::findProcessesByName(peerName, me), peerPid));
  // Each named as it names itself.
  EXPECT_EQ(vks::process::processProgram(int(gamePid)), winPath);
  EXPECT_EQ(vks::process::processProgram(int(peerPid)), dir / peerName);

  EXPECT_EQ(vks::process::terminateByName("orvex" + tag + ".exe"), 1);
  int status = 0;
  ASSERT_EQ(waitpid(gamePid, &status, 0), gamePid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(vks::process::isProcessAlive(int(gamePid)));

  EXPECT_EQ(vks::process::terminateByName(peerName), 1);
  EXPECT_TRUE(peer.waitForFinished(5000));
  EXPECT_EQ(peer.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(vks::process::terminateByName(peerName), 0);
}
