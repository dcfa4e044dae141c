/*
 * Checks how mod world-data files are merged into the game's own files and how the changed files
 * are packed into the next numbered Projects volume. WorldGame builds a fake game with its world
 * data, an app folder and mod folders in a temporary directory. runStage drives one WorldDataMerge
 * through mergeMod for each mod in list order, then TargetFiles and pack, with a TModRecordWriter
 * opened around pack, and reads back the fdm.dat record lines. A mod file named
 * <name>Mod.wrldatasc is merged section by section into the game file <name>.wrldatasc. The tests
 * cover several mods on one file, missing targets, byte-order marks, existing patches, the target
 * search, cancellation and unreadable mods.
 */
#include <gtest/gtest.h>

#include "core/mods/ModRecords.h"
#include "core/mods/WorldDataMerge.h"
#include "platform/fs.h"
#include "support/FakeGame.h"
#include "support/GameDataFixtures.h"
#include "support/OrdinaryUser.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vks::mods;
using vks::RecordedRunReport;
using vks::test::TempDir;
using vks::test::asOrdinaryUser;

namespace {

// Members are initialised in declaration order, so dir must stay first: game and appDir are built
// from its path.
struct WorldGame {
  TempDir dir;
  vks::test::FakeGame game = vks::test::buildFakeGame(dir / "Orvex/");
  std::string appDir = dir / "app/";
  WorldGame() {
    vks::test::writeGameWorldData(game.root);
    std::filesystem::create_directories(appDir);
  }
  // Writes the file into FanMods/<name>/ and returns that folder with its trailing slash, so
  // callers can append a file name to it, as the error checks do.
  std::string mod(const std::string& name, const std::string& file, const std::string& text) const {
    dir.write("FanMods/" + name + "/" + file, text);
    return dir / ("FanMods/" + name + "/");
  }
};

struct RunResult {
  // Joins the error-level messages, one per line; the result is empty when there are none, which
  // one test compares against.
  std::string errors() const {
    std::string text;
    for (const auto& [level, message] : report.messages())
      if (level == vks::MessageLevel::Error) text += message + "\n";
    return text;
  }
  std::vector<WorldDataMerge::Outcome> outcomes;
  std::vector<std::string> targets;
  std::string patch;
  std::vector<std::string> recorded;
  RecordedRunReport report;
};

std::unique_ptr<RunResult> runStage(const WorldGame& g, const std::vector<std::string>& mods) {
  auto r = std::make_unique<RunResult>();
  // One merge object gathers all the mods, so later mods build on earlier ones before the single
  // pack.
  WorldDataMerge merge(g.game.root, r->report);
  for (const auto& mod : mods)
    r->outcomes.push_back(
        merge.mergeMod(mod, std::filesystem::path(vks::fs::excludeTrailingSlash(mod)).filename().string()));
  // Read before pack; there is one entry per merged mod file, so two mods on one game file give
  // two equal entries.
  r->targets = merge.TargetFiles();
  TModRecordWriter records(g.appDir, g.dir / "saves/");
  records.Open();
  r->patch = merge.pack(records);
  records.Close();
  // Read after Close, once the record file is complete.
  r->recorded = ReadRecordLines(g.appDir + "fdm.dat");
  // Every run, whether it succeeds or not, must leave no extraction folder behind.
  EXPECT_FALSE(vks::fs::exists(merge.extractionFolder()));
  return r;
}

}  // namespace

TEST(WorldDataMerge, TwoModsOnOneFileAndAFileWithoutSections) {
  WorldGame g;
  const std::string first = g.mod("First", "questMod.wrldatasc", "[Quest]\r\nReward=250\r\nGiver=Harl\r\n[Stage2]\r\nGoal=Light it\r\n");
  // Section and key differ in case from the first mod's, yet they land on [Quest] and Reward with
  // the game's spelling, and 300 replaces 250 because Second comes later.
  const std::string second = g.mod("Second", "questMod.wrldatasc", "[quest]\r\nreward=300\r\n");
  const std::string third = g.mod("Third", "peopleMod.wrldatasc", "; more people\r\nExtra=1\r\n");
  const std::string none = g.mod("None", "readme.txt", "no world data");
  auto r = runStage(g, {first, second, none, third});
  ASSERT_EQ(r->report.count(vks::MessageLevel::Error), 0);
  // The readme-only mod, third in the list, has no world-data file.
  EXPECT_EQ(r->outcomes[2], WorldDataMerge::Outcome::NothingToMerge);
  ASSERT_EQ(r->targets.size(), 3u);
  EXPECT_EQ(r->targets[0], r->targets[1]);
  // With no patch volume in the data folder, the first one is numbered p00.
  EXPECT_EQ(r->patch, g.game.dataCommon + "Projects.p00");
  EXPECT_EQ(r->recorded, std::vector<std::string>{r->patch});

  auto files = vks::test::readVolume(r->patch);
  ASSERT_EQ(files.size(), 2u);  // only the changed files, with their folders
  // The game's Title and [Stage1] stay; Giver is added at the end of its section, before the blank
  // line; the new [Stage2] is appended at the end of the file.
  EXPECT_EQ(files["quests/main/quest.wrldatasc"],
            "[Quest]\r\nTitle=The Lantern\r\nReward=300\r\nGiver=Harl\r\n\r\n[Stage1]\r\nGoal=Find the lantern\r\n"
            "[Stage2]\r\nGoal=Light it\r\n");
  // Lines before any section are appended after the game file's last line.
  EXPECT_EQ(files["npc/people.wrldatasc"], "[Smith]\r\nName=Harl\r\n; more people\r\nExtra=1\r\n");
}

// A mod file without a game file to go into is left out and named; the
// files of the mods before and after it are merged and packed.
TEST(WorldDataMerge, AFileWithoutATargetIsLeftOutAndTheOthersArePacked) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"no such game file", "castleMod.wrldatasc"}, {"empty prefix", "Mod.wrldatasc"}};
  for (const auto& c : cases) {
    WorldGame g;
    const std::string good1 = g.mod("Good1", "questMod.wrldatasc", "[Quest]\r\nReward=1\r\n");
    const std::string bad = g.mod("Bad", c.file, "[Region]\r\nName=Wrong\r\n");
    const std::string good2 = g.mod("Good2", "regionsMod.wrldatasc", "[Region]\r\nClimate=cold\r\n");
    const std::string good3 = g.mod("Good3", "peopleMod.wrldatasc", "[Smith]\r\nAge=40\r\n");
    auto r = runStage(g, {good1, bad, good2, good3});
    using O = WorldDataMerge::Outcome;
    // Only the bad mod is Incomplete; the mods after it still merge.
    EXPECT_EQ(r->outcomes, (std::vector<O>{O::Merged, O::Incomplete, O::Merged, O::Merged})) << c.name;
    ASSERT_EQ(r->report.count(vks::MessageLevel::Error), 1) << c.name << "\n" << r->errors();
    EXPECT_NE(r->errors().find("Mod \"Bad\""), std::string::npos) << r->errors();
    // The error names the full path of the mod file, its folder plus the file name.
    EXPECT_NE(r->errors().find(bad + c.file), std::string::npos) << r->errors();
    // Three targets, because the left-out file adds none.
    EXPECT_EQ(r->targets.size(), 3u) << c.name;

    ASSERT_EQ(r->patch, g.game.dataCommon + "Projects.p00") << c.name;
    EXPECT_EQ(r->recorded, std::vector<std::string>{r->patch}) << c.name;
    auto files = vks::test::readVolume(r->patch);
    EXPECT_EQ(files.size(), 3u) << c.name;
    EXPECT_EQ(files["quests/main/quest.wrldatasc"],
              "[Quest]\r\nTitle=The Lantern\r\nReward=1\r\n\r\n[Stage1]\r\nGoal=Find the lantern\r\n")
        << c.name;
    EXPECT_EQ(files["world/regions.wrldatasc"], "[Region]\r\nName=Zandrel\r\nClimate=cold\r\n") << c.name;
    EXPECT_EQ(files["npc/people.wrldatasc"], "[Smith]\r\nName=Harl\r\nAge=40\r\n") << c.name;
  }
  {  // Every mod file left out: nothing changed, nothing packed.
    WorldGame g;
    auto r = runStage(g, {g.mod("Bad", "castleMod.wrldatasc", "[X]\r\ny=1\r\n")});
    EXPECT_EQ(r->outcomes[0], WorldDataMerge::Outcome::Incomplete);
    EXPECT_EQ(r->report.count(vks::MessageLevel::Error), 1) << r->errors();
    EXPECT_EQ(r->patch, "");
    EXPECT_TRUE(r->recorded.empty());
    EXPECT_EQ(vks::fs::find(g.game.dataCommon + "Projects.p0?").size(), 0u);
  }
}

// A byte-order mark opens the file; it never lands inside the game's file.
TEST(WorldDataMerge, AByteOrderMarkStaysOutOfTheGameFile) {
  struct Case {
    const char* name;
    const char* text;
    const char* merged;
  } cases[] = {
      {"lines without sections", "\xEF\xBB\xBF; more people\r\nExtra=1\r\n",
       "[Smith]\r\nName=Harl\r\n; more people\r\nExtra=1\r\n"},
      {"a mark and nothing else", "\xEF\xBB\xBF", "[Smith]\r\nName=Harl\r\n"},
      {"sections", "\xEF\xBB\xBF[Smith]\r\nAge=40\r\n", "[Smith]\r\nName=Harl\r\nAge=40\r\n"},
  };
  for (const auto& c : cases) {
    WorldGame g;
    auto r = runStage(g, {g.mod("Marked", "peopleMod.wrldatasc", c.text)});
    ASSERT_EQ(r->errors(), "") << c.name;
    ASSERT_NE(r->patch, "") << c.name;
    EXPECT_EQ(vks::test::readVolume(r->patch)["npc/people.wrldatasc"], c.merged) << c.name;
  }
}

TEST(WorldDataMerge, PatchesAreExtractedInOrderAndNumbered) {
  WorldGame g;
  // The names are written in lower case, so the numbering finds existing volumes regardless of
  // case.
  vks::test::writeVolume(g.game.dataCommon + "projects.p00", {{"quests/main/quest.wrldatasc", "[Quest]\r\nReward=500\r\nTitle=Patched\r\n"}});
  vks::test::writeVolume(g.game.dataCommon + "projects.p01", {{"world/regions.wrldatasc", "[Region]\r\nName=Karth\r\n"}});
  auto r = runStage(g, {g.mod("M", "questMod.wrldatasc", "[Quest]\r\nGiver=Harl\r\n")});
  // With p00 and p01 present, the new volume takes the next number, p02.
  EXPECT_EQ(r->patch, g.game.dataCommon + "Projects.p02");
  // The mod merges onto the patched quest file from p00 rather than the game's own, so Title=The
  // Lantern and [Stage1] are gone.
  EXPECT_EQ(vks::test::readVolume(r->patch)["quests/main/quest.wrldatasc"],
            "[Quest]\r\nReward=500\r\nTitle=Patched\r\nGiver=Harl\r\n");
}

TEST(WorldDataMerge, TargetSearchStaysInTheFolder) {
  TempDir dir;
  dir.write("tree/a/quest.wrldatasc", "1");
  dir.write("tree/b/c/quest.wrldatasc", "2");
  dir.write("tree/b/Quest.wrldatasc", "case differs");
  dir.write("outside/quest.wrldatasc", "outside");
  dir.write("outside/keep.txt", "keep");
  // A link inside the tree points at a folder outside it and must not be followed.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "tree/z-link");
  vks::fs::setAttributes(dir / "tree/a/quest.wrldatasc", vks::fs::AttrReadOnly);
  // Folder order decides which of the two is met last; never the one behind the link.
  const std::string found = FindTargetFile(dir / "tree/", "quest.wrldatasc");
  EXPECT_TRUE(found == dir / "tree/b/c/quest.wrldatasc" || found == dir / "tree/a/quest.wrldatasc") << found;
  EXPECT_EQ(::access((dir / "tree/a/quest.wrldatasc").c_str(), W_OK), 0);  // every match made writable
  EXPECT_EQ(FindTargetFile(dir / "tree/", "none.wrldatasc"), "");

  RecordedRunReport report;
  // Quest.wrldatasc is removed because names match case-sensitively; the link is deleted as a
  // link, so outside/keep.txt survives.
  EXPECT_EQ(DeleteUnlistedFiles(dir / "tree/", {"quest.wrldatasc"}, report), 2);  // Quest.wrldatasc and the link
  RemoveEmptyDirs(dir / "tree/");
  EXPECT_TRUE(vks::fs::fileExists(dir / "outside/keep.txt"));
  EXPECT_TRUE(vks::fs::fileExists(dir / "tree/b/c/quest.wrldatasc"));
  // Once the file two folders deep is deleted, both emptied folders go, while the tree root itself
  // is kept.
  dir.write("tree/empty/deeper/x.txt", "x");
  DeleteUnlistedFiles(dir / "tree/", {"quest.wrldatasc"}, report);
  RemoveEmptyDirs(dir / "tree/");
  EXPECT_FALSE(vks::fs::exists(dir / "tree/empty"));
  EXPECT_TRUE(vks::fs::directoryExists(dir / "tree"));
}

TEST(WorldDataMerge, ACancelledRunPacksNothing) {
  WorldGame g;
  RecordedRunReport report;
  WorldDataMerge merge(g.game.root, report);
  EXPECT_EQ(merge.mergeMod(g.mod("M", "questMod.wrldatasc", "[Quest]\r\nReward=1\r\n")), WorldDataMerge::Outcome::Merged);
  // The cancel comes after a successful merge and before pack, so pack must notice it and write
  // nothing.
  report.cancel();
  TModRecordWriter records(g.appDir, g.dir / "saves/");
  records.Open();
  EXPECT_EQ(merge.pack(records), "");
  records.Close();
  EXPECT_TRUE(ReadRecordLines(g.appDir + "fdm.dat").empty());
  EXPECT_FALSE(vks::fs::exists(merge.extractionFolder()));
}

// A mod whose folder or world-data file cannot be read is left out and named
// with the system's reason; the other mods are merged and packed. Tried as
// the user "nobody" (the superuser reads everything).
TEST(WorldDataMerge, AModFolderOrFileThatCannotBeReadIsNamedAndTheOthersArePacked) {
  struct Case {
    const char* what;
    std::function<void(const std::string& mod)> spoil;
    std::string named;  // the mod folder, or the file below it
    std::string reason;
  } cases[] = {
      {"folder renamed away",
       [](const std::string& mod) {
         // The folder vanishes between its creation and the run, giving the no-such-file reason.
         std::rename(vks::fs::excludeTrailingSlash(mod).c_str(), (vks::fs::excludeTrailingSlash(mod) + "-x").c_str());
       },
       "", std::strerror(ENOENT)},
      {"folder that may not be read", [](const std::string& mod) { ::chmod(mod.c_str(), 0); }, "",
       std::strerror(EACCES)},
      {"file that may not be read", [](const std::string& mod) { ::chmod((mod + "regionsMod.wrldatasc").c_str(), 0); },
       "regionsMod.wrldatasc", std::strerror(EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorldGame g;
    const std::string good = g.mod("Good", "questMod.wrldatasc", "[Quest]\r\nReward=1\r\n");
    const std::string bad = g.mod("Bad", "regionsMod.wrldatasc", "[Region]\r\nClimate=cold\r\n");
    // The run happens as an ordinary user, and its result is flattened into one string: a summary
    // line, then the error lines, then the patch path last.
    const std::string outcome = asOrdinaryUser(g.dir.path(), [&] {
      c.spoil(bad);
      auto r = runStage(g, {good, bad});
      using O = WorldDataMerge::Outcome;
      return std::string(r->outcomes == std::vector<O>{O::Merged, O::Incomplete} ? "good merged, bad left out\n"
                                                                                  : "outcomes differ\n") +
             r->errors() + r->patch;
    });
    // Keeps the summary line with its newline; if there were no newline, find would give npos,
    // npos + 1 would wrap to 0, and the line would be empty.
    const std::string firstLine = outcome.substr(0, outcome.find('\n') + 1);
    EXPECT_EQ(firstLine, "good merged, bad left out\n") << outcome;
    EXPECT_NE(outcome.find("Mod \"Bad\": "), std::string::npos) << outcome;
    // c.named is empty in the folder cases, so the folder itself must be named there; in the file
    // case the file below it must be named.
    EXPECT_NE(outcome.find(bad + c.named), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(c.reason), std::string::npos) << outcome;
    // The patch path follows the error lines, so the newline before it shows that a line ended
    // above it.
    EXPECT_TRUE(outcome.ends_with("\n" + g.game.dataCommon + "Projects.p00")) << outcome;
    auto files = vks::test::readVolume(g.game.dataCommon + "Projects.p00");
    // Only the good mod's quest file is packed.
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files["quests/main/quest.wrldatasc"],
              "[Quest]\r\nTitle=The Lantern\r\nReward=1\r\n\r\n[Stage1]\r\nGoal=Find the lantern\r\n");
  }
}
