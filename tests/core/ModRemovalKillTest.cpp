// The removal and the savegame parking killed (SIGKILL of a child process) at
// many points: a fresh start and one more removal leave every savegame and
// the game's data folders as they were before the mods went in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the stage in a child that ends itself at the given point (0: never);
// true when it was killed before its end.
bool runKilledAt(World& world, Stage stage, int point) {
  pid_t pid = ::fork();
  if (pid == 0) {
    KillingReport report(point);
    runStage(world, stage, report);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

void killAtEveryPoint(Stage stage) {
  int point = 1;
  for (; point < 2000; ++point) {
    World world(stage);
    world.stage_ = stage;
    bool killed = runKilledAt(world, stage, point);
    world.freshStartAndRemoval();
    world.expectRecovered("killed at point " + std::to_string(point));
    if (!killed || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(point, WithoutMods);  // the stage reported often enough to be cut at many places
}

// A run report that counts, in memory shared with the children forked after
// it, the reports a child makes: a kill found the stage begun when the count
// moved.
class SharedReportCount : public vks::RunReport {
public:
  SharedReportCount()
      : count_(static_cast<int*>(::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1,
                                        0))) {}
  ~SharedReportCount() override { ::munmap(count_, sizeof(int)); }
  void begin(uint64_t) override { ++*count_; }
  void step(uint64_t) override { ++*count_; }
  void reset() { *count_ = 0; }
  int count() const { return *count_; }

private:
  int* count_;
};

void killAfterDelays(Stage stage) {
  SharedReportCount report;
  std::optional<World> world;
  auto fresh = [&] {
    world.emplace(stage);
    world->stage_ = stage;
    report.reset();
  };
  auto run = [&] { runStage(*world, stage, report); };
  fresh();
  auto full = childRunTime(run);  // how long an undisturbed run takes here
  const int tries = 25;
  int inside = 0;  // kills that found the stage begun and not yet ended
  for (int i = 0; i < tries && !::testing::Test::HasFailure(); ++i) {
    fresh();
    const auto delay = full * i / tries;
    std::chrono::microseconds finishedAfter{0};
    if (runKilledAfter(run, delay, &finishedAfter))
      inside += report.count() > 0 ? 1 : 0;
    else if (finishedAfter.count() > 0 && finishedAfter < full)
      full = finishedAfter;  // a warm run is quicker than the first: keep the kills inside it
    world->freshStartAndRemoval();
    world->expectRecovered("killed after " + std::to_string(delay.count()) + " us");
  }
  EXPECT_GT(inside, 0) << "no kill landed while the stage ran";
}

}  // namespace

TEST(KilledRemoval, RecoversFromEveryReportedPoint) { killAtEveryPoint(Stage::Removal); }
TEST(KilledRemoval, RecoversAfterTimedKills) { killAfterDelays(Stage::Removal); }
TEST(KilledParking, RecoversFromEveryReportedPoint) { killAtEveryPoint(Stage::IntegrationParking); }
TEST(KilledParking, RecoversAfterTimedKills) { killAfterDelays(Stage::IntegrationParking); }
