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
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vks::mods;
using vks::test::TempDir;

namespace {

const std::string kApp = std::string(VKS_LAUNCHER_DIR) + "/";

// Both stages and their packing, as the integration run calls them. True
// when both patches were made.
bool runBothStages(const std::string& gameDir, const std::string& appDir, const std::string& modDir) {
  vks::RecordedRunReport report;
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

// Runs the stages in a child process group, killed delay after they began
// (kill false: runs to the end); true when the kill landed while they ran.
bool runChild(const std::string& gameDir, const std::string& appDir, const std::string& modDir,
              std::chrono::microseconds delay, bool kill) {
  vks::test::RunMarks marks;
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork";
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    marks.begin();
    const bool made = runBothStages(gameDir, appDir, modDir);
    marks.end();
    ::_exit(made ? 0 : 1);
  }
  ::setpgid(pid, pid);
  if (kill && marks.waitBegun(pid)) {
    std::this_thread::sleep_for(delay);
    ::kill(-pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!kill) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return false;
  }
  return WIFSIGNALED(status) && marks.inside();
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
  TempDir dir;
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

  auto start = std::chrono::steady_clock::now();
  runChild(game.root, appDir, mod, {}, false);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  removeRecorded(appDir);

  const int points = 16;
  int inside = 0;
  for (int i = 0; i < points; ++i) {
    auto delay = whole * i / points;
    inside += runChild(game.root, appDir, mod, delay, true) ? 1 : 0;
    const auto recorded = ReadRecordLines(appDir + "fdm.dat");
    for (const auto& patch : patchesIn(game.dataCompiled, "Strings.p??"))
      EXPECT_NE(std::find(recorded.begin(), recorded.end(), patch), recorded.end()) << patch << " killed at " << delay.count();
    for (const auto& patch : patchesIn(game.dataCommon, "Projects.p??"))
      EXPECT_NE(std::find(recorded.begin(), recorded.end(), patch), recorded.end()) << patch << " killed at " << delay.count();
    EXPECT_EQ(dir.read("Orvex/Data/compiled/strings.pak"), stringsPak);
    EXPECT_EQ(dir.read("Orvex/Data/common/projects.pak"), projectsPak);
    removeRecorded(appDir);

    // A fresh run recovers: both patches, the mod's texts and changes in them.
    runChild(game.root, appDir, mod, {}, false);
    const auto lines = ReadRecordLines(appDir + "fdm.dat");
    ASSERT_EQ(lines.size(), 2u) << "after a kill at " << delay.count();
    auto text = vks::test::tableFromTab0(vks::test::readVolume(lines[0])["text.tab"]);
    EXPECT_EQ(text.row("HELLO")[2], "Guten Tag");
    EXPECT_NE(vks::test::readVolume(lines[1])["quests/main/quest.wrldatasc"].find("Reward=250"), std::string::npos);
    removeRecorded(appDir);
  }
  EXPECT_GT(inside, 0) << "no kill landed while the merges ran";
}
