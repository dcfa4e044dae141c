// A font install killed (SIGKILL of a child process) at every point it
// reports and after spread-out delays, over an earlier installation: after a
// fresh start nothing names a font that is not there, and the removal leaves
// the game's data as it was before any font went in.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "CustomFontFixture.h"
#include "support/KillPoints.h"
#include "support/KillingReport.h"

using namespace vks::game;
using namespace vks::test;

namespace {

struct World {
  FontInstallation in{{"gui2.pak", "gui2.p00"}};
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
  auto check = [&] { world->freshStartAndRemoval("killed in round " + std::to_string(++round)); };
  auto fresh = [&] { world.emplace(); };
  const int cuts = killsThatCut({
      .run =
          [&] {
            ProgressReport report(progress);
            world->install(report);
          },
      .check = check,
      .progress = &progress,
      .prepare = fresh,
      .points = 30,
  });
  EXPECT_GT(cuts, 0) << "no kill cut the install";

  // The new library is in place and the journal not yet dropped: a window of
  // a few calls, held open a moment after each step so that the kills find it.
  const int late = killsThatCut({
      .run =
          [&] {
            ProgressReport report(progress, std::chrono::milliseconds(2));
            world->install(report);
          },
      .check = check,
      .cut = [&](pid_t) { return world->in.journalLeft() && vks::fs::exists(fontLibraryFile(world->in.at.configDir)); },
      .prepare = fresh,
      .points = 10,
      .wanted = 3,
  });
  EXPECT_GE(late, 3) << "too few kills fell between the library and the journal's drop";
}
