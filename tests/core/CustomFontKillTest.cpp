// A font install killed (SIGKILL of a child process) at every point it
// reports and after spread-out delays, over an earlier installation: after a
// fresh start nothing names a font that is not there, and the removal leaves
// the game's data as it was before any font went in.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the install in a child that kills itself at the given report (0:
// never); true when it was killed.
bool installKilledAt(World& world, int point) {
  pid_t child = ::fork();
  if (child == 0) {
    KillingReport report(point);
    world.install(report);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

}  // namespace

TEST(KilledFontInstall, RecoversFromEveryReportedPoint) {
  int point = 1;
  for (; point < 200; ++point) {
    World world;
    const bool killed = installKilledAt(world, point);
    world.freshStartAndRemoval("killed at report " + std::to_string(point));
    if (!killed || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(point, 6);  // staged, old font gone, journal, key, pack, library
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
