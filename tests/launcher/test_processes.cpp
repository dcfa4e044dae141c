// Real launcher processes on one desktop.
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/FakeGame.h"
#include "support/LauncherFolder.h"
#include "support/TempDir.h"

using namespace vks::test;

namespace {

QProcessEnvironment launcherEnvironment(const TempDir& tmp) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VKS_REGISTRY_DIR", QString::fromStdString(tmp / "registry"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(tmp / "runtime"));
  env.insert("XDG_DOCUMENTS_DIR", QString::fromStdString(tmp / "docs"));
  return env;
}

bool waitFor(const std::function<bool()>& condition, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(LauncherProcesses, SecondLauncherEndsAndLeavesTheFirstRunning) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "runtime");
  std::filesystem::permissions(tmp / "runtime", std::filesystem::perms::owner_all);
  auto game = buildFakeGame(tmp / "game/");
  LauncherFolderOptions options;
  options.realPrograms = true;
  options.vksIni = vksIniFor(game.exe);
  auto launcher = buildLauncherFolder(tmp / "launcher/", options);

  QProcess first;
  first.setProcessEnvironment(launcherEnvironment(tmp));
  first.start(QString::fromStdString(launcher.exe), {});
  ASSERT_TRUE(first.waitForStarted(30000));
  const std::string entry = tmp / ("runtime/vks-windows/" + std::to_string(first.processId()));
  ASSERT_TRUE(waitFor([&] { return vks::fs::fileExists(entry) && vks::fs::exists(entry + ".sock"); }, 60));

  QProcess second;
  second.setProcessEnvironment(launcherEnvironment(tmp));
  second.start(QString::fromStdString(launcher.exe), {});
  ASSERT_TRUE(second.waitForStarted(30000));
  EXPECT_TRUE(second.waitForFinished(60000)) << "the second launcher did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();
  if (!first.waitForFinished(5000)) first.kill();
}
