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
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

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

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The folders a merge works in; a run cut off leaves them to the next.
bool workFolder(const std::string& name) { return name == "strings" || name == "projects" || name == ".vks-staged"; }

// Runs stages in a child of its own process group, killed by itself at the
// moment a recorder observer sees a line naming a patch that starts with
// patch. True when it died there.
bool killedAtRecord(std::function<void(const std::vector<std::string>&)>& observer, const std::string& patch,
                    const std::function<void()>& stages) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    observer = [&](const std::vector<std::string>& paths) {
      for (const auto& path : paths)
        if (vks::fs::foldCase(vks::fs::extractFileName(path)).rfind(vks::fs::foldCase(patch), 0) == 0)
          ::raise(SIGKILL);
    };
    try {
      stages();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::kill(-child, SIGKILL);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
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
  const std::map<std::string, std::set<std::string>> gameFolders = {{game.dataCompiled, namesIn(game.dataCompiled)},
                                                                    {game.dataCommon, namesIn(game.dataCommon)}};

  // The stages run in a process group of their own, so that the tools they
  // start end with them.
  vks::test::SharedProgress progress;
  auto stages = [&] {
    vks::test::ProgressReport report(progress);
    if (!runBothStages(game.root, appDir, mod, report)) throw std::runtime_error("the merges failed");
  };
  // A kill cut them when they had reported progress and not yet their last,
  // or when a patch (in the game or packed beside it) or the records were
  // half written.
  auto writing = [&](pid_t child) {
    for (const std::string& folder : {game.dataCompiled, game.dataCommon, game.dataCompiled + ".vks-staged/",
                                      game.dataCommon + ".vks-staged/", appDir})
      if (vks::test::writerTemporaryIn(folder, child)) return true;
    return false;
  };
  int round = 0;
  vks::test::KillWork work{.run = stages, .check = {}, .cut = writing, .progress = &progress, .points = 16};
  work.ownGroup = true;
  work.check = [&] {
    const std::string where = "killed in round " + std::to_string(++round);
    EXPECT_EQ(dir.read("Orvex/Data/compiled/strings.pak"), stringsPak);
    EXPECT_EQ(dir.read("Orvex/Data/common/projects.pak"), projectsPak);
    // Once the recorded files are removed, the game holds what it held, and
    // the folders the next run works in.
    removeRecorded(appDir);
    for (const auto& [folder, before] : gameFolders)
      for (const auto& name : namesIn(folder))
        EXPECT_TRUE(before.count(name) || workFolder(name)) << folder << name << " is left, " << where;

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

  // Killed in the packing: each merged patch complete beside the game just
  // before its line is written, and its line on disk before it is placed.
  struct Moment {
    const char* what;
    std::function<void(const std::vector<std::string>&)>& observer;
    const char* patch;
  };
  const Moment moments[] = {
      {"as the texts' patch is about to be recorded", TModRecordWriter::RecordingObserver, "Strings."},
      {"as the texts' patch is recorded", TModRecordWriter::RecordedObserver, "Strings."},
      {"as the world data's patch is about to be recorded", TModRecordWriter::RecordingObserver, "Projects."},
      {"as the world data's patch is recorded", TModRecordWriter::RecordedObserver, "Projects."},
  };
  for (const Moment& m : moments) {
    if (testing::Test::HasFailure()) break;
    SCOPED_TRACE(m.what);
    removeRecorded(appDir);
    ASSERT_TRUE(killedAtRecord(m.observer, m.patch, stages)) << "the run never recorded " << m.patch;
    work.check();
  }
}
