// Runs one game launch with the savegame redirect, for the kill tests:
//   GameLaunchChild <launcher folder> <game folder> <game exe> <documents folder>
// Exit code 0 after a complete launch, 1 after an error.
#include <QCoreApplication>
#include <cstdio>

#include "core/mods/GameLaunch.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) return 2;
  vks::mods::GameLaunchRequest request;
  request.launcherDir = argv[1];
  request.gameDir = argv[2];
  request.gameExe = argv[3];
  request.documentsFolder = argv[4];
  request.redirectSaves = true;
  vks::RunReport report;
  try {
    vks::mods::launchGame(request, report);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
