#pragma once
// A launcher folder with mods, a game with its data folders and a savegame
// folder, laid out for the mod list, removal and parking tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/mods/ModRemoval.h"
#include "support/FileTree.h"
#include "support/TempDir.h"

namespace vks::test {

inline Tree withPrefix(const std::string& prefix, const Tree& tree) {
  Tree out;
  for (const auto& [k, v] : tree) out[prefix + k] = v;
  return out;
}

struct ModsInstallation {
  TempDir tmp;
  std::string app = tmp / "launcher/";
  std::string game = tmp / "game/";
  std::string saves = tmp / "docs/Orvex/SaveGames/";

  ModsInstallation() {
    tmp.write("launcher/FanMods/.keep", "");
    std::filesystem::remove(app + "FanMods/.keep");
    tmp.write("game/Data/common/projects.pak", "game projects");
    tmp.write("game/Data/compiled/strings.pak", "game strings");
    tmp.write("game/Data/compiled/strings.p00", "official patch");
    tmp.write("docs/Orvex/SaveGames/UserOptions.ini", "options");
  }

  // A mod folder with one patch archive common/<base>.p0x.
  std::string addMod(const std::string& folder, const std::string& base) {
    tmp.write("launcher/FanMods/" + folder + "/common/" + base + ".p0x", "patch of " + folder);
    return app + "FanMods/" + folder + "/";
  }

  void save(const std::string& name, const std::string& content) { write(saves + name, content); }

  static void write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  static std::string lines(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& l : list) text += l + "\r\n";
    return text;
  }

  // What an integration run leaves: the patch files (relative to the game),
  // both records and their copies in the savegame folder's sys/.
  void integrate(const std::vector<std::string>& mods, const std::vector<std::string>& patches) {
    std::vector<std::string> paths;
    for (const auto& p : patches) {
      write(game + p, "mod data " + p);
      paths.push_back(game + p);
    }
    write(app + "fdm.dat", lines(paths));
    write(app + "flm.dat", lines(mods));
    write(saves + "sys/fdm.dat", lines(paths));
    write(saves + "sys/flm.dat", lines(mods));
  }

  vks::mods::RemovalSettings settings(bool savWorker, bool integrationRunning = false) const {
    vks::mods::RemovalSettings s;
    s.AppDir = app;
    s.GameDir = game;
    s.SaveGamesDir = saves;
    s.SavWorker = savWorker;
    s.IntegrationRunning = integrationRunning;
    return s;
  }

  Tree gameData() const { return snapshot(game + "Data"); }
  Tree savegames() const { return snapshot(saves); }
};

}  // namespace vks::test
