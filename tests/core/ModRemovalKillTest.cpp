// The removal and the savegame parking killed (SIGKILL of a child process) at
// many points: a fresh start and one more removal leave every savegame and
// the game's data folders as they were before the mods went in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "ModsFixture.h"
#include "files/AtomicFile.h"
#include "core/mods/ModList.h"
#include "core/mods/ModRecords.h"
#include "core/mods/ModRemoval.h"
#include "core/mods/SavegameParking.h"
#include "support/KillPoints.h"
#include "support/KillingReport.h"

using namespace vks::mods;
using namespace vks::test;
namespace stdfs = std::filesystem;

namespace {

const std::vector<std::string> Set = {"Mod A", "Mod B"};
constexpr int WithoutMods = 12, EarlierSession = 5, WithMods = 8;

enum class Stage { Removal, IntegrationParking };

struct World {
  ModsInstallation inst;
  Tree dataBefore;
  Tree liveBefore;  // the savegame folder before the mods went in

  explicit World(Stage stage) {
    inst.addMod("A", "ModA");
    inst.addMod("B", "ModB");
    dataBefore = inst.gameData();
    for (int i = 0; i < WithoutMods; ++i) inst.save("plain" + std::to_string(i) + ".sav", "plain " + std::to_string(i));
    liveBefore = inst.savegames();
    for (int i = 0; i < EarlierSession; ++i)
      inst.save("Mods1/earlier" + std::to_string(i) + ".sav", "earlier " + std::to_string(i));
    inst.save("Mods1/Modslist.txt", ModsInstallation::lines(Set));

    // The integration run: mark, records and patches, then its parking.
    MarkSavegamesWithoutMods(inst.saves);
    inst.integrate(Set, {"Data/common/ModA.p00", "Data/common/ModB.p00", "Data/compiled/strings.p01",
                         "Data/common/projects.p00"});
    if (stage == Stage::IntegrationParking) return;
    vks::RunReport quiet;
    ParkAfterIntegration(inst.saves, Set, false, quiet);
    for (int i = 0; i < WithMods; ++i) inst.save("modded" + std::to_string(i) + ".sav", "modded " + std::to_string(i));
  }

  void freshStartAndRemoval() {
    vks::RunReport quiet;
    BringBackRecords(inst.app, inst.saves, inst.game);
    RecoverInterruptedParking(inst.saves, stdfs::exists(inst.app + "fdm.dat"), quiet);
    RemoveIntegratedMods(inst.settings(true), quiet);
  }

  // Every savegame is where it belongs: those without mods live, those made
  // with the set parked once under its list.
  void expectRecovered(const std::string& where) {
    EXPECT_EQ(inst.gameData(), dataBefore) << where;
    EXPECT_FALSE(stdfs::exists(inst.app + "fdm.dat")) << where;
    EXPECT_FALSE(stdfs::exists(inst.app + "flm.dat")) << where;
    std::map<std::string, int> parked;
    for (const auto& [path, content] : inst.savegames()) {
      stdfs::path p(path);
      if (content == "<dir>") continue;
      std::string folder = p.has_parent_path() ? p.parent_path().string() : "";
      std::string name = p.filename().string();
      if (folder.empty()) {
        EXPECT_EQ(liveBefore.count(name), 1u) << where << ": live " << name;
      } else if (folder.rfind("Mods", 0) == 0) {
        if (name == ParkedListFile || vks::files::isTemporaryName(name)) continue;
        EXPECT_EQ(inst.tmp.read("docs/Orvex/SaveGames/" + folder + "/" + ParkedListFile),
                  ModsInstallation::lines(Set))
            << where << ": " << path;
        ++parked[name];
      } else {
        ADD_FAILURE() << where << ": unexpected " << path;
      }
    }
    Tree live = inst.savegames();
    for (const auto& [name, content] : liveBefore) EXPECT_EQ(live[name], content) << where << ": " << name;
    int expectedParked = EarlierSession + (stage_ == Stage::Removal ? WithMods : 0);
    EXPECT_EQ(int(parked.size()), expectedParked) << where;
    for (const auto& [name, count] : parked) EXPECT_EQ(count, 1) << where << ": " << name;
  }

  Stage stage_ = Stage::Removal;
};

void runStage(World& world, Stage stage, vks::RunReport& report) {
  if (stage == Stage::Removal)
    RemoveIntegratedMods(world.inst.settings(true), report);
  else
    ParkAfterIntegration(world.inst.saves, Set, false, report);
}

void killAtEveryPoint(Stage stage) {
  std::optional<World> world;
  const int kills = killAtEachReport({
      .prepare =
          [&] {
            world.emplace(stage);
            world->stage_ = stage;
          },
      .run = [&](vks::RunReport& report) { runStage(*world, stage, report); },
      .check =
          [&](const std::string& where) {
            world->freshStartAndRemoval();
            world->expectRecovered(where);
          },
  });
  EXPECT_GE(kills, WithoutMods);  // the stage reported often enough to be cut at many places
}

void killAfterDelays(Stage stage) {
  SharedProgress progress;
  std::optional<World> world;
  int round = 0;
  const int cuts = killsThatCut({
      .run =
          [&] {
            // Each step held a moment, so that the kills reach the state
            // after every step, however quick the work between two.
            ProgressReport report(progress, std::chrono::milliseconds(2));
            runStage(*world, stage, report);
          },
      .check =
          [&] {
            world->freshStartAndRemoval();
            world->expectRecovered("killed in round " + std::to_string(++round));
          },
      .progress = &progress,
      .prepare =
          [&] {
            world.emplace(stage);
            world->stage_ = stage;
          },
      .points = 25,
  });
  EXPECT_GT(cuts, 0) << "no kill cut the stage";
}

}  // namespace

TEST(KilledRemoval, RecoversFromEveryReportedPoint) { killAtEveryPoint(Stage::Removal); }
TEST(KilledRemoval, RecoversAfterTimedKills) { killAfterDelays(Stage::Removal); }
TEST(KilledParking, RecoversFromEveryReportedPoint) { killAtEveryPoint(Stage::IntegrationParking); }
TEST(KilledParking, RecoversAfterTimedKills) { killAfterDelays(Stage::IntegrationParking); }
