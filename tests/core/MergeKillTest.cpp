// A run of both merges killed at many points leaves nothing the removal of
// the integrated set cannot find, never touches the game's archives, and a
// fresh run afterwards succeeds.
#include <gtest/gtest.h>

#include "core/mods/ModRecords.h"
#include "core/mods/StringTableMerge.h"
#include "core/mods/WorldDataMerge.h"
#include "platform/fs.h"
#include "support/FakeGame.h"
#include "support/GameDataFixtures.h"
#include "support/KillPoints.h"
#include "support/KillingReport.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

using namespace vks::mods;
using vks::test::TempDir;

namespace {

const std::string kApp = std::string(VKS_LAUNCHER_DIR) + "/";

// Both stages and their packing, as the integration run calls them. True
// when both patches were made.
bool runBothStages(const std::string& gameDir, const std::string& appDir, const std::string& modDir,
                   vks::RunReport& report) {
  TModRecordWriter records(appDir, appDir + "saves/");
  records.Open();
  StringTableMerge strings(kApp, gameDir, report);
  WorldDataMerge world(gameDir, report);
  strings.mergeMod(modDir);
  world.mergeMod(modDir);
  bool ok = !strings.pack(records).empty();
  ok = !world.pack(records).empty() && ok;
  records.Close();
  return ok;
}

std::vector<std::string> patchesIn(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> found;
  for (const auto& e : vks::fs::find(folder + pattern))
    if (std::isdigit(static_cast<unsigned char>(e.name.back()))) found.push_back(folder + e.name);
  return found;
}

// What the removal of the integrated set does: delete every recorded file.
void removeRecorded(const std::string& appDir) {
  for (const auto& line : ReadRecordLines(appDir + "fdm.dat")) vks::fs::deleteFile(line);
}

}  // namespace

TEST(MergeKill, KilledRunsLeaveOnlyRecordedPatches) {
  TempDir dir(vks::test::TempPlace::Memory);
  auto game = vks::test::buildFakeGame(dir / "Orvex/");
  vks::test::writeGameStrings(game.root);
  vks::test::writeGameWorldData(game.root);
  vks::test::setGameLanguage(game.root, "German");
  const std::string mod = dir / "FanMods/M/";
  std::filesystem::create_directories(mod);
  vks::test::writeStringsMod(mod);
  vks::test::writeWorldDataMod(mod);
  const std::string appDir = dir / "app/";
  std::filesystem::create_directories(appDir);
  const std::string stringsPak = dir.read("Orvex/Data/compiled/strings.pak");
  const std::string projectsPak = dir.read("Orvex/Data/common/projects.pak");

  // The stages run in a process group of their own, so that the tools they
  // start end with them.
  vks::test::SharedProgress progress;
  auto stages = [&] {
    vks::test::ProgressReport report(progress);
    if (!runBothStages(game.root, appDir, mod, report)) throw std::runtime_error("the merges failed");
  };
  // A kill cut them when they had reported progress and not yet their last,
  // or when a patch or the records were half written.
  auto writing = [&](pid_t child) {
    for (const std::string& folder : {game.dataCompiled, game.dataCommon, appDir})
      if (vks::test::writerTemporaryIn(folder, child)) return true;
    return false;
  };
  int round = 0;
  vks::test::KillWork work{.run = stages, .check = {}, .cut = writing, .progress = &progress, .points = 16};
  work.ownGroup = true;
  work.check = [&] {
    const std::string where = "killed in round " + std::to_string(++round);
    const auto recorded = ReadRecordLines(appDir + "fdm.dat");
    for (const auto& patch : patchesIn(game.dataCompiled, "Strings.p??"))
      EXPECT_NE(std::find(recorded.begin(), recorded.end(), patch), recorded.end()) << patch << " " << where;
    for (const auto& patch : patchesIn(game.dataCommon, "Projects.p??"))
      EXPECT_NE(std::find(recorded.begin(), recorded.end(), patch), recorded.end()) << patch << " " << where;
    EXPECT_EQ(dir.read("Orvex/Data/compiled/strings.pak"), stringsPak);
    EXPECT_EQ(dir.read("Orvex/Data/common/projects.pak"), projectsPak);
    removeRecorded(appDir);

    // A fresh run recovers: both patches, the mod's texts and changes in them.
    vks::test::runRound(work, vks::test::KillAt::Never, {});
    const auto lines = ReadRecordLines(appDir + "fdm.dat");
    ASSERT_EQ(lines.size(), 2u) << where;
    auto text = vks::test::tableFromTab0(vks::test::readVolume(lines[0])["text.tab"]);
    EXPECT_EQ(text.row("HELLO")[2], "Guten Tag");
    EXPECT_NE(vks::test::readVolume(lines[1])["quests/main/quest.wrldatasc"].find("Reward=250"), std::string::npos);
    removeRecorded(appDir);
  };
  // Each run, the first unkilled one included, starts without the patches.
  work.prepare = [&] { removeRecorded(appDir); };
  EXPECT_GT(vks::test::killsThatCut(work), 0) << "no kill cut the merges";
}
