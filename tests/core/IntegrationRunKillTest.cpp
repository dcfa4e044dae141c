// "Prepare game" killed at many points: a fresh start and "Delete mods from
// game" bring Data back byte for byte and every savegame back to its place.
#include <gtest/gtest.h>

#include "IntegrationFixture.h"
#include "support/KillPoints.h"
#include "support/KillingReport.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

using namespace vks::mods;
using vks::test::IntegrationInstallation;
using vks::test::Tree;

TEST(IntegrationRunKill, FreshStartAndRemovalRecoverEverything) {
  IntegrationInstallation in(vks::test::TempPlace::Memory);
  const Tree before = in.data();
  const Tree savesBefore = in.liveSaves();
  std::vector<std::pair<std::string, std::string>> mods;
  std::vector<std::string> dirs;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Big" + std::to_string(i);
    dirs.push_back(in.mod(name, {{"common/big.p0x", std::string(4 << 20, char('a' + i))},
                                 {"compiled/strings.p0x", ""}}));
    vks::test::writeVolume(dirs.back() + "compiled/strings.p0x", {{"n" + std::to_string(i) + ".txt", name}});
    mods.emplace_back(name, dirs.back());
  }
  vks::test::writeStringsMod(dirs[0]);
  vks::test::writeWorldDataMod(dirs[1]);
  const auto settings = in.settings(mods);

  // The run leads a process group of its own, so that the tools it started
  // end with it (a killed launcher's tools would end on their own).
  vks::test::SharedProgress progress;
  int checks = 0;
  const int points = 100;
  const int cuts = vks::test::killsThatCut({
      .run =
          [&] {
            vks::test::ProgressReport report(progress);
            if (!RunIntegration(settings, report).Complete()) throw std::runtime_error("the run was not complete");
          },
      .check =
          [&] {
            ++checks;
            auto removed = in.freshStartAndRemoval();
            EXPECT_TRUE(removed.Complete()) << "check " << checks;
            EXPECT_EQ(in.data(), before) << "check " << checks;
            EXPECT_EQ(in.liveSaves(), savesBefore) << "check " << checks;
            EXPECT_FALSE(std::filesystem::exists(in.app + IntegrationJournalName)) << "check " << checks;
          },
      .progress = &progress,
      .points = points,
      .wanted = points / 4,
      .ownGroup = true,
  });
  EXPECT_GE(cuts, points / 4) << "too few kills cut the run";
}
