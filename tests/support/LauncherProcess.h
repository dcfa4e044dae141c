#pragma once
// Real launcher processes: a launcher folder with the real programs on a fake
// game, and the environment that keeps such a process inside a test's folder.
#include <QProcessEnvironment>
#include <functional>

#include "support/FakeGame.h"
#include "support/LauncherFolder.h"
#include "support/TempDir.h"

namespace vks::test {

struct LauncherInstallation {
  FakeGame game;
  LauncherFolder launcher;
};

// A game in tmp/game/, a launcher folder with the real programs in
// tmp/launcher/ whose vks.ini points at it, and the runtime folder
// tmp/runtime/ (its owner's only, as a runtime folder must be).
LauncherInstallation buildLauncherInstallation(const TempDir& tmp);

// This process's environment with the registry, runtime and documents
// folders in tmp, offscreen.
QProcessEnvironment launcherEnvironment(const TempDir& tmp);

// Polls condition every pollMs until it holds (true) or seconds have passed (false).
bool waitFor(const std::function<bool()>& condition, int seconds, int pollMs = 20);

}  // namespace vks::test
