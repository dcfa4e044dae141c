// "Prepare game" killed at many points: a fresh start and "Delete mods from
// game" bring Data back byte for byte and every savegame back to its place.
#include <gtest/gtest.h>

#include "IntegrationFixture.h"
#include "support/KillPoints.h"

#include <csignal>
#include <fstream>
#include <unistd.h>

using namespace vks::mods;
using vks::test::IntegrationInstallation;
using vks::test::Tree;

TEST(IntegrationRunKill, FreshStartAndRemovalRecoverEverything) {
  IntegrationInstallation in;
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
  // can be ended with it (a killed launcher's tools would end on their own).
  const std::string groupFile = in.tmp / "group";
  auto run = [&] {
    ::setpgid(0, 0);
    std::ofstream(groupFile) << ::getpid();
    vks::RunReport quiet;
    auto result = RunIntegration(settings, quiet);
    if (!result.Complete()) ::_exit(2);
  };
  int checks = 0;
  auto endGroup = [&] {
    int group = 0;
    if (!(std::ifstream(groupFile) >> group) || group <= 0) return;
    ::kill(-group, SIGKILL);
    for (int i = 0; i < 500 && ::kill(-group, 0) == 0; ++i) ::usleep(2000);
  };
  auto check = [&] {
    endGroup();
    ++checks;
    auto removed = in.freshStartAndRemoval();
    EXPECT_TRUE(removed.Complete()) << "check " << checks;
    EXPECT_EQ(in.data(), before) << "check " << checks;
    EXPECT_EQ(in.liveSaves(), savesBefore) << "check " << checks;
    EXPECT_FALSE(std::filesystem::exists(in.app + IntegrationJournalName)) << "check " << checks;
  };
  // The shortest of a few whole runs spreads the kill points, so that a
  // slow flush on a busy disk does not push them past the end of the run.
  auto whole = vks::test::childRunTime(run);
  for (int i = 0; i < 2; ++i) whole = std::min(whole, vks::test::childRunTime(run));
  const int points = 100;
  int killed = 0;
  // Later runs may be quicker still (warm caches): the points cover four
  // fifths of the shortest run, and a quarter of them must land.
  for (int i = 0; i < points; ++i) {
    killed += vks::test::runKilledAfter(run, whole * 4 * i / (5 * points)) ? 1 : 0;
    check();
  }
  EXPECT_GE(killed, points / 4) << "too few kills landed inside the run";
}
