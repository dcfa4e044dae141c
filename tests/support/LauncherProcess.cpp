/*
 * Prepares a real launcher run inside a test's temporary folder. buildLauncherInstallation makes
 * the runtime folder, a fake game and a launcher folder with the real programs whose vks.ini
 * points at the game's exe. launcherEnvironment sends the registry, runtime and documents folders
 * into that same temporary folder. waitFor polls until a condition holds or time runs out.
 */
#include "support/LauncherProcess.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace vks::test {

LauncherInstallation buildLauncherInstallation(const TempDir& tmp) {
  std::filesystem::create_directories(tmp / "runtime");
  // Permissions are replaced, not added: owner_all alone gives mode 0700.
  std::filesystem::permissions(tmp / "runtime", std::filesystem::perms::owner_all);
  LauncherInstallation installation;
  installation.game = buildFakeGame(tmp / "game/");
  LauncherFolderOptions options;
  options.realPrograms = true;
  options.vksIni = vksIniFor(installation.game.exe);
  installation.launcher = buildLauncherFolder(tmp / "launcher/", options);
  return installation;
}

QProcessEnvironment launcherEnvironment(const TempDir& tmp) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VKS_REGISTRY_DIR", QString::fromStdString(tmp / "registry"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(tmp / "runtime"));
  env.insert("XDG_DOCUMENTS_DIR", QString::fromStdString(tmp / "docs"));
  return env;
}

bool waitFor(const std::function<bool()>& condition, int seconds, int pollMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // With seconds zero or less the condition is never called and the result is false.
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return false;
}

}  // namespace vks::test
