/*
 * Checks how running programs find and activate each other through a shared runtime folder, using
 * helper peer programs started as child processes. Each test gets a fixture that points
 * XDG_RUNTIME_DIR at a fresh temporary folder and restores the old value afterwards. Peers talk
 * over standard input and output: the test waits for lines such as "ready", "retitled" or "found",
 * and counts the "activated" lines each peer writes to a shared file. Teardown unpublishes this
 * process's own entry before it stops the peers.
 */
#include "platform/instance.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using vks::test::TempDir;

namespace {

// Each test gets its own runtime folder, also for the programs it starts.
class Instances : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
    // The temporary path ends in a separator, which is dropped here. For example, "/tmp/x/"
    // becomes "/tmp/x", so folder() yields "/tmp/x/vks-windows/".
    runtime_ = dir_.path().substr(0, dir_.path().size() - 1);
    chmod(runtime_.c_str(), 0700);
    // This is set before any instance call or peer start, because peers read it from the
    // environment they inherit.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    // This removes this process's own entry first. Peers are then asked to quit, and are killed if
    // they have not ended within 3 s.
    vks::instance::unpublish();
    for (auto& p : peers_) {
      if (p->state() != QProcess::NotRunning) {
        p->write("quit\n");
        if (!p->waitForFinished(3000)) p->kill();
        p->waitForFinished(3000);
      }
    }
    // Restores the exact earlier state, telling apart a variable that was never set from one that
    // was set.
    if (oldRuntime_)
      setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  std::string folder() const { return runtime_ + "/vks-windows/"; }
  std::string activations() const { return dir_ / "activated.txt"; }

  QProcess& startPeer(const std::string& title) {
    peers_.push_back(std::make_unique<QProcess>());
    QProcess& p = *peers_.back();
    p.start(VKS_TEST_PEER, {"publish", QString::fromStdString(title), QString::fromStdString(activations())});
    EXPECT_TRUE(p.waitForStarted(5000));
    EXPECT_TRUE(waitForLine(p, "ready"));
    return p;
  }

  // Reads at most one line per pass and throws away lines that do not match. It gives up after 10
  // s in total.
  static bool waitForLine(QProcess& p, const QByteArray& line) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      if (p.canReadLine() && p.readLine().trimmed() == line) return true;
      p.waitForReadyRead(100);
    }
    return false;
  }

  // Number of "activated" lines once the count has settled at wanted (or 10 s).
  int activationCount(int wanted) const {
    QElapsedTimer t;
    t.start();
    int n = 0;
    while (t.elapsed() < 10000) {
      n = 0;
      std::string text = dir_.read("activated.txt");
      // Counts every occurrence of the word. Moving `at` one past each match lets the search go
      // on, so "activated\nactivated\n" gives 2.
      for (size_t at = 0; (at = text.find("activated", at)) != std::string::npos; ++at) ++n;
      // With wanted 0 the loop breaks after the first read. activationCount(0) therefore checks
      // the current count without waiting for it to settle.
      if (n >= wanted) break;
      QThread::msleep(20);
    }
    return n;
  }

  TempDir dir_;
  std::string runtime_;
  std::optional<std::string> oldRuntime_;
  std::vector<std::unique_ptr<QProcess>> peers_;
};

}  // namespace

TEST_F(Instances, FindsAnotherProgramByTitleAndActivatesIt) {
  startPeer("Orvex - Zandrel");
  // Each published program leaves an entry named after its process id.
  EXPECT_TRUE(std::filesystem::exists(folder() + std::to_string(peers_.back()->processId())));

  EXPECT_TRUE(vks::instance::findRunningInstance("Orvex - Zandrel"));
  EXPECT_EQ(activationCount(1), 1);
  // Letter case does not matter, and the title may be part of the caption.
  EXPECT_TRUE(vks::instance::findRunningInstance("ORVEX - zandrel"));
  EXPECT_EQ(activationCount(2), 2);
  EXPECT_TRUE(vks::instance::findRunningInstance("zandrel"));
  EXPECT_EQ(activationCount(3), 3);

  // A title that is not part of any caption is not found, and an empty title never matches.
  EXPECT_FALSE(vks::instance::findRunningInstance("VKS Updater"));
  EXPECT_FALSE(vks::instance::findRunningInstance(""));
}

TEST_F(Instances, ClosingTitleIsNotFound) {
  QProcess& peer = startPeer("Orvex - Zandrel");
  peer.write("title OVKS (closing...)\n");
  ASSERT_TRUE(waitForLine(peer, "retitled"));
  // The new caption no longer contains the old title, so the peer is not found and not activated.
  EXPECT_FALSE(vks::instance::findRunningInstance("Orvex - Zandrel"));
  EXPECT_EQ(activationCount(0), 0);
  // Its entry stays: the program is still running.
  EXPECT_TRUE(std::filesystem::exists(folder() + std::to_string(peer.processId())));
}

TEST_F(Instances, EndedAndForeignEntriesAreSkippedAndRemoved) {
  ASSERT_FALSE(vks::instance::runtimeFolder().empty());
  // A process that has ended.
  QProcess ended;
  // Its process id is stale once the process has ended, which makes it an entry of an ended
  // program.
  ended.start("/bin/sh", {"-c", "exit 0"});
  ASSERT_TRUE(ended.waitForStarted());
  const std::string deadPid = std::to_string(ended.processId());
  ASSERT_TRUE(ended.waitForFinished());
  dir_.write("vks-windows/" + deadPid, "Orvex - Zandrel");
  dir_.write("vks-windows/" + deadPid + ".sock", "");
  // A live process that is not one of ours (its pid was reused): nobody listens.
  const std::string foreignPid = std::to_string(getppid());
  dir_.write("vks-windows/" + foreignPid, "Orvex - Zandrel");

  EXPECT_FALSE(vks::instance::findRunningInstance("Orvex - Zandrel"));
  EXPECT_FALSE(std::filesystem::exists(folder() + deadPid));
  EXPECT_FALSE(std::filesystem::exists(folder() + deadPid + ".sock"));
  EXPECT_FALSE(std::filesystem::exists(folder() + foreignPid));

  // A live launcher beside them is still found.
  dir_.write("vks-windows/" + deadPid, "Orvex - Zandrel");
  startPeer("Orvex - Zandrel");
  EXPECT_TRUE(vks::instance::findRunningInstance("Orvex - Zandrel"));
  EXPECT_EQ(activationCount(1), 1);
}

TEST_F(Instances, ThisProgramIsActivatedByAnother) {
  int activated = 0;
  vks::instance::setActivateHandler([&] { ++activated; });
  ASSERT_TRUE(vks::instance::publishTitle("Orvex - Zandrel"));
  // Its own entry never counts for itself.
  EXPECT_FALSE(vks::instance::findRunningInstance("Orvex - Zandrel"));

  QProcess second;
  second.start(VKS_TEST_PEER, {"find", "Orvex - Zandrel"});
  ASSERT_TRUE(second.waitForStarted());
  QElapsedTimer t;
  t.start();
  // Events are pumped here so that this process's activation handler can run. The loop ends only
  // when the peer has exited and the handler has fired, or after 10 s.
  while ((second.state() != QProcess::NotRunning || activated == 0) && t.elapsed() < 10000) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(activated, 1);

  vks::instance::unpublish();
  EXPECT_FALSE(std::filesystem::exists(folder() + std::to_string(getpid())));
  QProcess third;
  third.start(VKS_TEST_PEER, {"find", "Orvex - Zandrel"});
  ASSERT_TRUE(third.waitForFinished(10000));
  // The peer exits with 1 when nothing is found, and with 0 when it found and activated a program.
  EXPECT_EQ(third.exitCode(), 1);
  vks::instance::setActivateHandler(nullptr);
}

// Two launchers started together both publish their title before either
// looks for the other: only the one that published second gives way.
TEST_F(Instances, OfTwoProgramsStartedTogetherTheLaterGivesWay) {
  int activated = 0;
  vks::instance::setActivateHandler([&] { ++activated; });
  ASSERT_TRUE(vks::instance::publishTitle("Orvex - Zandrel"));
  QProcess& later = startPeer("Orvex - Zandrel");

  // This process published first, so it does not look past itself to the later peer. The later
  // peer, by contrast, finds it.
  EXPECT_FALSE(vks::instance::findRunningInstance("Orvex - Zandrel"));
  later.write("find Orvex - Zandrel\n");
  EXPECT_TRUE(waitForLine(later, "found"));
  QElapsedTimer t;
  t.start();
  while (activated == 0 && t.elapsed() < 10000) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  EXPECT_EQ(activated, 1);
  // The later peer's activation file stays empty.
  EXPECT_EQ(activationCount(0), 0);

  // A new title keeps the order.
  ASSERT_TRUE(vks::instance::publishTitle("Orvex - Zandrel [2]"));
  EXPECT_FALSE(vks::instance::findRunningInstance("Orvex - Zandrel"));
  vks::instance::setActivateHandler(nullptr);
}

TEST_F(Instances, RuntimeFolderIsPrivate) {
  std::string f = vks::instance::runtimeFolder();
  ASSERT_EQ(f, folder());
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder that others may write to is refused.
  chmod(f.c_str(), 0777);
  // Once others may write to the folder, it is reported as empty and lookups fail.
  EXPECT_EQ(vks::instance::runtimeFolder(), "");
  EXPECT_FALSE(vks::instance::findRunningInstance("Orvex - Zandrel"));
  // Mode 0700 is restored so that teardown can unpublish normally.
  chmod(f.c_str(), 0700);
}
