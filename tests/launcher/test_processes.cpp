// Real launcher processes on one desktop.
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/FileTree.h"
#include "support/LauncherProcess.h"

using namespace vks::test;

namespace {

// What a launcher that does not end is doing: its kernel wait, its stderr
// (a message box it waits on is named there) and the published titles.
std::string whatItIsDoing(QProcess& process, const TempDir& tmp) {
  std::ostringstream out;
  // /proc/<pid>/wchan names the kernel function the process is sleeping in.
  const std::string proc = "/proc/" + std::to_string(process.processId());
  out << "waiting in: " << readAll(proc + "/wchan") << "\n";
  out << "stderr:\n" << process.readAllStandardError().toStdString() << "\n";
  out << "published titles:\n";
  std::error_code error;
  // The error_code overload keeps a missing folder from throwing; the loop then lists nothing.
  for (const auto& entry : std::filesystem::directory_iterator(tmp / "runtime/vks-windows", error))
    if (entry.path().extension().empty())
      out << "  " << entry.path().filename().string() << ": " << readAll(entry.path()) << "\n";
  return out.str();
}

}  // namespace

TEST(LauncherProcesses, SecondLauncherEndsAndLeavesTheFirstRunning) {
  TempDir tmp;
  const auto launcher = buildLauncherInstallation(tmp).launcher;

  QProcess first;
  first.setProcessEnvironment(launcherEnvironment(tmp));
  first.start(QString::fromStdString(launcher.exe), {});
  ASSERT_TRUE(first.waitForStarted(30000));
  // A launcher publishes a file named by its pid plus a .sock beside it; the second starts only
  // once both exist, so it can find the first.
  const std::string entry = tmp / ("runtime/vks-windows/" + std::to_string(first.processId()));
  ASSERT_TRUE(waitFor([&] { return vks::fs::fileExists(entry) && vks::fs::exists(entry + ".sock"); }, 60));

  QProcess second;
  second.setProcessEnvironment(launcherEnvironment(tmp));
  second.start(QString::fromStdString(launcher.exe), {});
  ASSERT_TRUE(second.waitForStarted(30000));
  // The second launcher must end on its own with code 0; if it does not, the report is added, then
  // it is killed so no process is left behind.
  if (second.waitForFinished(60000)) {
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  } else {
    ADD_FAILURE() << "the second launcher did not end\n" << whatItIsDoing(second, tmp) << "first launcher ("
                  << first.processId() << ") alive: " << vks::process::isProcessAlive(first.processId()) << ", stderr:\n"
                  << first.readAllStandardError().toStdString();
    second.kill();
    second.waitForFinished(5000);
  }
  EXPECT_TRUE(vks::process::isProcessAlive(first.processId())) << "the first launcher ended";

  // terminate() first; kill() only if it has not ended within five seconds.
  first.terminate();
  if (!first.waitForFinished(5000)) first.kill();
}
