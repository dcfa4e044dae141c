// A font install killed (SIGKILL of a child process) at every point it
// reports and after spread-out delays, over an earlier installation: after a
// fresh start nothing names a font that is not there, and the removal leaves
// the game's data as it was before any font went in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CustomFontFixture.h"
#include "support/KillPoints.h"
#include "support/KillingReport.h"

using namespace vks::game;
using namespace vks::test;

namespace {

struct World {
  FontInstallation in{{"gui2.pak", "gui2.p00"}, TempPlace::Memory};
  Tree gameBefore = in.gameData();
  World() { in.install(DejaVuSansMono, "DejaVu Sans Mono"); }

  void install(vks::RunReport& report) { installCustomFont(in.at, DejaVuSans, "DejaVu Sans", report); }

  // What the launcher's next start does, then "Restore original".
  void freshStartAndRemoval(const std::string& where) {
    recoverCustomFont(in.at);
    expectNoDanglingFont(in, where);
    EXPECT_FALSE(in.stagingLeft()) << where;
    removeCustomFont(in.at);
    EXPECT_EQ(in.gameData(), gameBefore) << where;
    for (const std::string& file : fontLibraryFiles(in.at.configDir)) EXPECT_FALSE(vks::fs::exists(file)) << where;
    EXPECT_EQ(in.key(), "no") << where;
  }
};

}  // namespace

TEST(KilledFontInstall, RecoversFromEveryReportedPoint) {
  std::optional<World> world;
  const int kills = killAtEachReport({
      .prepare = [&] { world.emplace(); },
      .run = [&](vks::RunReport& report) { world->install(report); },
      .check = [&](const std::string& where) { world->freshStartAndRemoval(where); },
      .limit = 200,
  });
  EXPECT_GT(kills, 5);  // staged, old font gone, journal, key, pack, library
}

TEST(KilledFontInstall, RecoversAfterTimedKills) {
  std::optional<World> world;
  SharedProgress progress;
  int round = 0;
  const int cuts = killsThatCut({
      .run =
          [&] {
            ProgressReport report(progress);
            world->install(report);
          },
      .check = [&] { world->freshStartAndRemoval("killed in round " + std::to_string(++round)); },
      .progress = &progress,
      .prepare = [&] { world.emplace(); },
      .points = 30,
  });
  EXPECT_GT(cuts, 0) << "no kill cut the install";
}
