#pragma once
#include <unistd.h>
// A launcher folder with the real tools, a fake game with string tables,
// world data and official patches, a savegame folder, and mods of every kind.
#include <filesystem>
#include <string>
#include <vector>

#include "core/mods/IntegrationRun.h"
#include "core/mods/ModList.h"
#include "core/mods/ModRecords.h"
#include "core/mods/ModRemoval.h"
#include "core/mods/SavegameParking.h"
#include "ModsFixture.h"
#include "support/FakeGame.h"
#include "support/GameDataFixtures.h"
#include "support/LauncherFolder.h"
#include "support/TempDir.h"

namespace vks::test {

struct IntegrationInstallation {
  TempDir tmp;
  std::string app;
  FakeGame game;
  std::string saves = tmp / "docs/Orvex/SaveGames/";

  IntegrationInstallation() {
    LauncherFolderOptions options;
    options.realPrograms = true;
    app = buildLauncherFolder(tmp / "launcher/", options).dir;
    game = buildFakeGame(tmp / "Orvex/");
    writeGameStrings(game.root);
    writeGameWorldData(game.root);
    setGameLanguage(game.root, "German");
    writeVolume(game.dataCompiled + "strings.p00", {{"official.txt", "official strings patch"}});
    tmp.write("Orvex/Data/common/readme.txt", "the game's own file");
    std::filesystem::create_directories(saves);
    tmp.write("docs/Orvex/SaveGames/UserOptions.ini", "options");
    tmp.write("docs/Orvex/SaveGames/quicksave.sav", "quick");
    tmp.write("docs/Orvex/SaveGames/chapter2.sav", "chapter two");
  }

  static std::string lines(const std::vector<std::string>& list) { return ModsInstallation::lines(list); }

  // A mod folder with the given files (path below the mod -> content).
  std::string mod(const std::string& name, const Tree& files = {}) {
    const std::string dir = app + "FanMods/" + name + "/";
    std::filesystem::create_directories(dir);
    for (const auto& [path, content] : files) ModsInstallation::write(dir + path, content);
    return dir;
  }

  vks::mods::IntegrationSettings settings(const std::vector<std::pair<std::string, std::string>>& mods,
                                          bool savWorker = true) const {
    vks::mods::IntegrationSettings s;
    s.AppDir = app;
    s.GameDir = game.root;
    s.SaveGamesDir = saves;
    // A name of its own: tests running at the same time start programs named
    // like the game, and a run refuses to start while one of them runs.
    s.GameExe = game.binDir + "OrvexFixture" + std::to_string(::getpid()) + ".exe";
    s.SavWorker = savWorker;
    for (const auto& [name, dir] : mods) s.Mods.push_back({name, dir});
    return s;
  }

  // What a fresh start does with a run cut off and with the records.
  void freshStart() {
    vks::mods::RecoverInterruptedIntegration(app, game.root);
    vks::mods::BringBackRecords(app, saves, game.root);
  }

  // What a fresh start and "Delete mods from game" do.
  vks::mods::RemovalResult freshStartAndRemoval(bool savWorker = true) {
    vks::RunReport quiet;
    freshStart();
    vks::mods::RecoverInterruptedParking(saves, std::filesystem::exists(app + "fdm.dat"), quiet);
    vks::mods::RemovalSettings removal{app, game.root, saves, savWorker, false};
    return vks::mods::RemoveIntegratedMods(removal, quiet);
  }

  Tree data() const { return snapshot(game.root + "Data"); }
  Tree liveSaves() const {
    Tree live;
    for (const auto& [path, content] : snapshot(saves))
      if (path.find('/') == std::string::npos && content != "<dir>") live[path] = content;
    return live;
  }
};

}  // namespace vks::test
