// "Prepare game" end to end on a fake game with the real tool programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <optional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "IntegrationFixture.h"
#include "core/mods/MergeTools.h"
#include "support/ChildProcess.h"
#include "support/KillPoints.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/OrdinaryUser.h"

using namespace vks::mods;
using vks::test::IntegrationInstallation;
using vks::test::asOrdinaryUser;
using vks::test::ProgramNamed;
using vks::test::Tree;

namespace {

std::string bytes(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char(seed + i * 7 % 251);
  return s;
}

std::string lines(const std::vector<std::string>& list) { return IntegrationInstallation::lines(list); }

}  // namespace

TEST(IntegrationRun, SeveralModsGoInAndTheRemovalLeavesDataAsBefore) {
  IntegrationInstallation in;
  const Tree before = in.data();
  const Tree savesBefore = in.liveSaves();
  const std::string alpha = in.mod("Alpha", {{"common/alpha.p0x", bytes(300000, 'a')}, {"compiled/alpha.p0x", "ac"}});
  vks::test::writeStringsMod(alpha);
  const std::string beta = in.mod("Beta");
  vks::test::writeVolume(beta + "compiled/strings.p0x", {{"notes.txt", "beta notes"}});
  vks::test::writeWorldDataMod(beta);
  const std::string gamma = in.mod("Gamma", {{"common/gamma.p0x", bytes(5000, 'g')}});

  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings({{"Alpha", alpha}, {"Beta", beta}, {"Gamma", gamma}}), report);
  ASSERT_TRUE(result.Complete()) << result.Error << (result.Problems.empty() ? "" : result.Problems[0]);
  EXPECT_EQ(result.Integrated, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

  const std::string common = in.game.root + "Data/common/", compiled = in.game.root + "Data/compiled/";
  const auto fdm = ReadRecordLines(in.app + "fdm.dat");
  ASSERT_EQ(fdm.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(fdm.begin(), fdm.begin() + 4),
            (std::vector<std::string>{common + "alpha.pak", compiled + "alpha.pak", compiled + "strings.p01",
                                      common + "gamma.pak"}));
  // The merged patches come after the mods' own patches of the same base.
  EXPECT_TRUE(vks::fs::sameNameIgnoringCase(fdm[4], compiled + "Strings.p02")) << fdm[4];
  EXPECT_TRUE(vks::fs::sameNameIgnoringCase(fdm[5], common + "Projects.p00")) << fdm[5];
  EXPECT_EQ(in.tmp.read("Orvex/Data/common/alpha.pak"), bytes(300000, 'a'));
  EXPECT_EQ(in.tmp.read("Orvex/Data/compiled/strings.p01"), in.tmp.read("launcher/FanMods/Beta/compiled/strings.p0x"));
  auto merged = vks::test::readVolume(fdm[4]);
  EXPECT_EQ(vks::test::tableFromTab0(merged["text.tab"]).row("HELLO")[2], "Guten Tag");
  EXPECT_EQ(merged["notes.txt"], "beta notes");

  EXPECT_EQ(in.tmp.read("launcher/flm.dat"), lines({"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/sys/fdm.dat"), in.tmp.read("launcher/fdm.dat"));
  EXPECT_FALSE(vks::fs::exists(in.app + IntegrationJournalName));
  EXPECT_FALSE(vks::fs::exists(compiled + "strings")) << "extraction folder left";
  EXPECT_FALSE(vks::fs::exists(common + "projects"));
  // The savegames without mods wait in NoModsSaves while the set is in.
  EXPECT_EQ(in.liveSaves(), (Tree{{"UserOptions.ini", "options"}}));

  auto removed = in.freshStartAndRemoval();
  EXPECT_TRUE(removed.Complete());
  EXPECT_EQ(in.data(), before);
  EXPECT_EQ(in.liveSaves(), savesBefore);
}

// A mod whose table the converter refuses and one whose world-data file has
// no game file: their parts are left out and named, the other mods' texts
// and scripts go in, and the removal takes everything out again.
TEST(IntegrationRun, BadModsInTheMergesLeaveTheOthersIn) {
  IntegrationInstallation in;
  const Tree before = in.data();
  auto csv = [](const std::string& key, const std::string& text) {
    return vks::test::csvText({{"ID", "German"}, {{key, text}}});
  };
  const std::string good1 = in.mod("Good1", {{"textMod_German.csv", csv("GOOD1", "Eins")},
                                             {"questMod.wrldatasc", "[Quest]\r\nReward=250\r\n"}});
  const std::string badTexts = in.mod("BadTexts", {{"common/badtexts.p0x", "own patch"},
                                                   {"textMod_German.csv", "ID\tGerman\r\nHELLO\t\xff\xfe\r\n\tx\ty\tz\r\n"}});
  const std::string badWorld = in.mod("BadWorld", {{"castleMod.wrldatasc", "[Gate]\r\nOpen=1\r\n"}});
  const std::string good2 = in.mod("Good2", {{"itemsMod_German.csv", csv("ITEM_GOOD2", "Zwei")},
                                             {"regionsMod.wrldatasc", "[Region]\r\nClimate=cold\r\n"}});
  const std::string good3 = in.mod("Good3", {{"textMod_German.csv", csv("GOOD3", "Drei")},
                                             {"peopleMod.wrldatasc", "\xEF\xBB\xBF; more people\r\nExtra=1\r\n"}});
  auto settings = in.settings({{"Good1", good1}, {"BadTexts", badTexts}, {"BadWorld", badWorld},
                               {"Good2", good2}, {"Good3", good3}});
  settings.texts.merge.extracting = "Entpacken -";
  settings.texts.merge.into = "\", in";
  vks::RecordedRunReport report;
  auto result = RunIntegration(settings, report);
  ASSERT_TRUE(result.Error.empty()) << result.Error;
  ASSERT_EQ(result.Problems.size(), 2u) << lines(result.Problems);
  EXPECT_NE(result.Problems[0].find("BadTexts"), std::string::npos) << result.Problems[0];
  EXPECT_NE(result.Problems[1].find("BadWorld"), std::string::npos) << result.Problems[1];
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(in.tmp.read("launcher/flm.dat"), lines({"Good1", "BadTexts", "BadWorld", "Good2", "Good3"}));

  const std::string common = in.game.root + "Data/common/", compiled = in.game.root + "Data/compiled/";
  const auto fdm = ReadRecordLines(in.app + "fdm.dat");
  ASSERT_EQ(fdm.size(), 3u) << lines(fdm);
  EXPECT_EQ(fdm[0], common + "badtexts.pak");
  EXPECT_TRUE(vks::fs::sameNameIgnoringCase(fdm[1], compiled + "Strings.p01")) << fdm[1];
  EXPECT_TRUE(vks::fs::sameNameIgnoringCase(fdm[2], common + "Projects.p00")) << fdm[2];
  auto strings = vks::test::readVolume(fdm[1]);
  const auto text = vks::test::tableFromTab0(strings["text.tab"]);
  EXPECT_EQ(text.row("GOOD1")[2], "Eins");
  EXPECT_EQ(text.row("GOOD3")[2], "Drei");
  EXPECT_EQ(text.row("HELLO")[2], "Hallo");
  EXPECT_EQ(vks::test::tableFromTab0(strings["items.tab"]).row("ITEM_GOOD2")[2], "Zwei");
  auto world = vks::test::readVolume(fdm[2]);
  EXPECT_EQ(world.size(), 3u);
  EXPECT_NE(world["quests/main/quest.wrldatasc"].find("Reward=250"), std::string::npos);
  EXPECT_EQ(world["world/regions.wrldatasc"], "[Region]\r\nName=Zandrel\r\nClimate=cold\r\n");
  EXPECT_EQ(world["npc/people.wrldatasc"], "[Smith]\r\nName=Harl\r\n; more people\r\nExtra=1\r\n");

  // The extraction speaks the player's language.
  const auto& statuses = report.statuses();
  for (const std::string& status : {"Entpacken - \"strings.pak\", in \"" + compiled + "strings/\"",
                                    "Entpacken - \"projects.pak\", in \"" + common + "projects/\""})
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), status), statuses.end()) << status;

  // The mod's name is the subject while its files are merged, cleared after
  // each; the strings packing names each table it converts back.
  std::vector<std::string> named;
  const auto& subjects = report.subjects();
  for (size_t i = 0; i < subjects.size(); ++i) {
    if (subjects[i].empty() || subjects[i].starts_with("/")) continue;
    named.push_back(subjects[i]);
    EXPECT_TRUE(i + 1 < subjects.size() && subjects[i + 1].empty()) << subjects[i] << " not cleared";
  }
  EXPECT_EQ(named, (std::vector<std::string>{"Good1", "Good1", "BadTexts", "BadWorld", "Good2", "Good2", "Good3",
                                             "Good3"}));
  ASSERT_FALSE(subjects.empty());
  EXPECT_EQ(subjects.back(), "");

  auto removed = in.freshStartAndRemoval();
  EXPECT_TRUE(removed.Complete());
  EXPECT_EQ(in.data(), before);
}

struct NumberingCase {
  const char* name;
  std::vector<std::string> existing;  // in Data/common
  int mods;                            // mods carrying common/x.p0x
  std::vector<std::string> expected;   // names given, in list order
  bool refused;                        // x.p99 was taken
};

void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class IntegrationNumbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(IntegrationNumbering, NamesFollowTheExistingPatches) {
  const auto& c = GetParam();
  IntegrationInstallation in;
  for (const auto& name : c.existing) in.tmp.write("Orvex/Data/common/" + name, "existing " + name);
  std::vector<std::pair<std::string, std::string>> mods;
  for (int i = 0; i < c.mods; ++i) {
    const std::string name = "M" + std::to_string(i);
    mods.emplace_back(name, in.mod(name, {{"common/x.p0x", "patch " + name}}));
  }
  const Tree before = in.data();
  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings(mods), report);
  ASSERT_TRUE(result.Error.empty()) << result.Error;

  std::vector<std::string> recorded;
  for (const auto& line : ReadRecordLines(in.app + "fdm.dat")) recorded.push_back(vks::fs::extractFileName(line));
  EXPECT_EQ(recorded, c.expected);
  for (size_t i = 0; i < c.expected.size(); ++i)
    EXPECT_EQ(in.tmp.read("Orvex/Data/common/" + c.expected[i]), "patch M" + std::to_string(i));
  for (const auto& name : c.existing) EXPECT_EQ(in.tmp.read("Orvex/Data/common/" + name), "existing " + name);
  if (c.refused) {
    EXPECT_FALSE(result.Complete());
    ASSERT_EQ(result.Problems.size(), size_t(c.mods) - c.expected.size());
    EXPECT_NE(result.Problems[0].find("x.p99"), std::string::npos) << result.Problems[0];
    if (c.expected.empty()) {
      EXPECT_EQ(in.data(), before);
    }
  } else {
    EXPECT_TRUE(result.Complete());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegrationNumbering,
    ::testing::Values(NumberingCase{"NewBase", {}, 2, {"x.pak", "x.p00"}, false},
                      NumberingCase{"AfterBase", {"x.pak"}, 1, {"x.p00"}, false},
                      NumberingCase{"PastGaps", {"x.pak", "x.p00", "x.p05"}, 2, {"x.p06", "x.p07"}, false},
                      NumberingCase{"PastNine", {"x.p09"}, 1, {"x.p10"}, false},
                      NumberingCase{"P99Taken", {"x.pak", "x.p99"}, 1, {}, true},
                      NumberingCase{"LastFreeThenTaken", {"x.p98"}, 2, {"x.p99"}, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(IntegrationRun, ModsWithoutPatchesOrWithoutSelection) {
  struct Case {
    const char* what;
    bool withMod;
    bool integrated;
  };
  for (const Case& c : {Case{"mod without patches", true, true}, Case{"nothing ticked", false, false}}) {
    IntegrationInstallation in;
    const Tree before = in.data();
    std::vector<std::pair<std::string, std::string>> mods;
    if (c.withMod) mods.emplace_back("Plain", in.mod("Plain", {{"readme.txt", "just words"}}));
    vks::RecordedRunReport report;
    auto result = RunIntegration(in.settings(mods), report);
    EXPECT_EQ(result.SomethingIntegrated, c.integrated) << c.what;
    EXPECT_EQ(result.Complete(), c.integrated) << c.what;
    EXPECT_TRUE(result.Problems.empty()) << c.what;
    EXPECT_EQ(in.data(), before) << c.what;
    EXPECT_EQ(in.tmp.read("launcher/fdm.dat"), "") << c.what;
    EXPECT_EQ(in.tmp.read("launcher/flm.dat"), c.withMod ? lines({"Plain"}) : "") << c.what;
    EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/sys/flm.dat"), in.tmp.read("launcher/flm.dat")) << c.what;
  }
}

// A copy of the records that cannot be put beside the savegames is one of
// the run's problems; the mod stays in and the savegames are parked.
TEST(IntegrationRun, RecordCopyThatFailsBesideTheSavegamesIsAProblem) {
  IntegrationInstallation in;
  const std::string plain = in.mod("Plain", {{"common/plain.p0x", "plain"}});
  in.tmp.write("docs/Orvex/SaveGames/sys/fdm.dat/kept.txt", "a folder in the copy's place");
  int parked = -1;
  IntegrationHooks hooks;
  hooks.Parked = [&](const ParkingResult& result) { parked = int(result.Moved); };
  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings({{"Plain", plain}}), report, hooks);
  EXPECT_TRUE(result.Error.empty()) << result.Error;
  ASSERT_EQ(result.Problems.size(), 1u);
  EXPECT_NE(result.Problems[0].find(in.saves + "sys/fdm.dat"), std::string::npos) << result.Problems[0];
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(result.Integrated, std::vector<std::string>{"Plain"});
  EXPECT_EQ(in.tmp.read("Orvex/Data/common/plain.pak"), "plain");
  EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/sys/flm.dat"), lines({"Plain"}));
  EXPECT_EQ(parked, 2);
}

TEST(IntegrationRun, ModWithoutTheGameLanguageIsLeftOut) {
  IntegrationInstallation in;
  const std::string french = in.mod("French", {{"common/fr.p0x", "fr"}, {"textMod_French.csv", "ID\tFrench\r\n"}});
  const std::string plain = in.mod("Plain", {{"common/plain.p0x", "plain"}});
  std::vector<std::pair<size_t, std::string>> shown;
  IntegrationHooks hooks;
  hooks.NoLanguage = [&](size_t index, const std::string& text) { shown.emplace_back(index, text); };
  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings({{"French", french}, {"Plain", plain}}), report, hooks);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, 0u);
  EXPECT_NE(shown[0].second.find("French"), std::string::npos);
  EXPECT_EQ(result.SkippedNoLanguage, std::vector<std::string>{"French"});
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(in.tmp.read("launcher/flm.dat"), lines({"Plain"}));
  EXPECT_EQ(ReadRecordLines(in.app + "fdm.dat"), std::vector<std::string>{in.game.root + "Data/common/plain.pak"});
  EXPECT_FALSE(vks::fs::exists(in.game.root + "Data/common/fr.pak"));
}

// A previous set is removed when fdm.dat alone exists; lines the removal
// keeps stay recorded in the new fdm.dat.
TEST(IntegrationRun, PreviousSetGoesAndKeptLinesStayRecorded) {
  IntegrationInstallation in;
  const std::string mod = in.mod("Old", {{"common/old.p0x", "old"}});
  const std::string oldPatch = in.game.root + "Data/common/old.pak";
  const std::string foreign = in.game.root + "Data/common/readme.txt";
  in.tmp.write("Orvex/Data/common/old.pak", "old");
  in.tmp.write("launcher/fdm.dat", lines({oldPatch, foreign}));
  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings({{"Old", mod}}), report);
  EXPECT_TRUE(result.Error.empty()) << result.Error;
  EXPECT_EQ(ReadRecordLines(in.app + "fdm.dat"), (std::vector<std::string>{foreign, oldPatch}));
  EXPECT_EQ(in.tmp.read("Orvex/Data/common/readme.txt"), "the game's own file");
  EXPECT_EQ(in.tmp.read("Orvex/Data/common/old.pak"), "old");
}

// The run removes the previous set as an integration does (the savegames
// without mods stay parked), parks the savegames once the records are
// beside them, and tells the window of each step in that order.
TEST(IntegrationRun, PreviousSetAndSavegamesGoInTheWindowsOrder) {
  IntegrationInstallation in;
  const Tree savesBefore = in.liveSaves();
  const std::string first = in.mod("First", {{"common/first.p0x", "first"}});
  const std::string second = in.mod("Second", {{"common/second.p0x", "second"}});
  std::vector<std::string> steps;
  IntegrationHooks hooks;
  hooks.Removing = [&] { steps.push_back("removing"); };
  hooks.Removed = [&](const RemovalResult& removed) {
    steps.push_back("removed " + std::to_string(removed.Deleted) + (removed.Complete() ? "" : " incomplete"));
  };
  hooks.Parking = [&] { steps.push_back("parking after " + in.tmp.read("docs/Orvex/SaveGames/sys/flm.dat")); };
  hooks.Parked = [&](const ParkingResult& parked) { steps.push_back("parked " + std::to_string(parked.Moved)); };
  auto run = [&](const std::string& name, const std::string& dir) {
    steps.clear();
    vks::RecordedRunReport report;
    auto result = RunIntegration(in.settings({{name, dir}}), report, hooks);
    EXPECT_TRUE(result.Complete()) << name << ": " << result.Error;
  };
  using Steps = std::vector<std::string>;

  run("First", first);
  EXPECT_EQ(steps, (Steps{"parking after " + lines({"First"}), "parked 2"}));
  in.tmp.write("docs/Orvex/SaveGames/first.sav", "made with First");

  run("Second", second);
  EXPECT_EQ(steps, (Steps{"removing", "removed 1", "parking after " + lines({"Second"}), "parked 0"}));
  EXPECT_EQ(in.liveSaves(), (Tree{{"UserOptions.ini", "options"}}));
  EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/Mods1/first.sav"), "made with First");
  EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/NoModsSaves/quicksave.sav"), "quick");

  run("First", first);
  EXPECT_EQ(steps, (Steps{"removing", "removed 1", "parking after " + lines({"First"}), "parked 1"}));
  EXPECT_EQ(in.liveSaves(), (Tree{{"UserOptions.ini", "options"}, {"first.sav", "made with First"}}));

  in.freshStartAndRemoval();
  EXPECT_EQ(in.liveSaves(), savesBefore);
  EXPECT_FALSE(vks::fs::exists(in.game.root + "Data/common/first.pak"));
}

TEST(IntegrationRun, ExceptionEndsTheRunCleanly) {
  IntegrationInstallation in;
  const Tree before = in.data();
  const std::string mod = in.mod("Texts", {{"common/t.p0x", "t"}});
  vks::test::writeStringsMod(mod);
  vks::test::writeWorldDataMod(mod);
  IntegrationHooks hooks;
  hooks.Parking = [] { throw std::runtime_error("parking broke"); };
  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings({{"Texts", mod}}), report, hooks);
  EXPECT_EQ(result.Error, "parking broke");
  EXPECT_FALSE(result.Complete());
  EXPECT_FALSE(vks::fs::exists(in.app + IntegrationJournalName));
  EXPECT_EQ(ReadRecordLines(in.app + "fdm.dat").size(), 3u);
  in.freshStartAndRemoval();
  EXPECT_EQ(in.data(), before);
}

TEST(IntegrationRun, RefusedWhileTheGameRunsForThisUserAndNamesIt) {
  IntegrationInstallation in;
  const std::string exe = in.game.binDir + "OrvexRunTest" + std::to_string(::getpid()) + ".exe";
  const std::string name = vks::fs::extractFileName(exe);
  std::filesystem::copy_file(in.game.exe, exe);
  auto settings = in.settings({{"Plain", in.mod("Plain", {{"common/p.p0x", "p"}})}});
  settings.GameExe = exe;
  const Tree before = in.data();
  {
    ProgramNamed game(name);
    ASSERT_GT(game.pid(), 0);
    ASSERT_TRUE(game.waitUntilNamed());
    vks::RecordedRunReport report;
    auto result = RunIntegration(settings, report);
    EXPECT_TRUE(result.GameRunning);
    EXPECT_EQ(result.Game.Pid, int(game.pid()));
    EXPECT_EQ(result.Game.Program, name);
    EXPECT_FALSE(result.SomethingIntegrated);
    EXPECT_EQ(in.data(), before);
    EXPECT_FALSE(vks::fs::exists(in.app + "fdm.dat"));
  }
  // Another user's game plays from another installation: only a superuser
  // can start a process as someone else here.
  if (::getuid() != 0) return;
  ProgramNamed othersGame(name, uid_t(65534));
  ASSERT_GT(othersGame.pid(), 0);
  ASSERT_TRUE(othersGame.waitUntilNamed());
  EXPECT_FALSE(GameIsRunning(exe));
  vks::RecordedRunReport report;
  auto result = RunIntegration(settings, report);
  EXPECT_FALSE(result.GameRunning);
  EXPECT_TRUE(result.Complete()) << result.Error;
  EXPECT_EQ(in.tmp.read("Orvex/Data/common/p.pak"), "p");
}

// The removal takes out what a run put in even when the mods are no longer
// there to say what they carried: a folder deleted by hand, or a new
// version with other file names. A mod's common/strings.p0x lands as
// common/strings.pak and goes too.
TEST(IntegrationRun, RemovalAfterTheModsChangedLeavesDataAsBefore) {
  for (const bool newVersion : {false, true}) {
    IntegrationInstallation in;
    const Tree before = in.data();
    const std::string lanterns = in.mod("Lanterns", {{"common/strings.p0x", "common strings of Lanterns"},
                                                     {"common/lanterns.p0x", "lanterns"},
                                                     {"compiled/projects.p0x", "compiled projects"}});
    vks::test::writeStringsMod(lanterns);
    const std::string roads = in.mod("Roads", {{"compiled/roads.p0x", "roads"}});
    vks::RecordedRunReport report;
    auto result = RunIntegration(in.settings({{"Lanterns", lanterns}, {"Roads", roads}}), report);
    ASSERT_TRUE(result.Complete()) << result.Error << (result.Problems.empty() ? "" : result.Problems[0]);
    EXPECT_EQ(in.tmp.read("Orvex/Data/common/strings.pak"), "common strings of Lanterns");
    EXPECT_EQ(in.tmp.read("Orvex/Data/compiled/projects.pak"), "compiled projects");

    std::filesystem::remove_all(lanterns);
    std::filesystem::remove_all(roads);
    if (newVersion) in.mod("Lanterns", {{"common/lanterns2.p0x", "lanterns 2"}});

    auto removed = in.freshStartAndRemoval();
    EXPECT_TRUE(removed.Complete()) << (removed.Refused.empty() ? "" : removed.Refused[0]);
    EXPECT_EQ(in.data(), before) << (newVersion ? "new version" : "folders deleted");
    EXPECT_FALSE(vks::fs::exists(in.app + "fdm.dat"));
  }
}

// A name with a line break would break its fdm.dat line in two: such a file
// is not copied, and the run names it.
TEST(IntegrationRun, NamesWithLineBreaksAreRefusedAndNamed) {
  IntegrationInstallation in;
  const Tree before = in.data();
  const std::string mod = in.mod("Broken", {{"common/a\nb.p0x", "lf"},
                                            {"compiled/c\rd.p0x", "cr"},
                                            {"common/fine.p0x", "fine"}});
  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings({{"Broken", mod}}), report);
  EXPECT_TRUE(result.SomethingIntegrated);
  ASSERT_EQ(result.Problems.size(), 2u);
  EXPECT_NE(result.Problems[0].find("FanMods/Broken/common/a\\nb.p0x"), std::string::npos) << result.Problems[0];
  EXPECT_NE(result.Problems[1].find("FanMods/Broken/compiled/c\\rd.p0x"), std::string::npos) << result.Problems[1];
  EXPECT_EQ(ReadRecordLines(in.app + "fdm.dat"), std::vector<std::string>{in.game.root + "Data/common/fine.pak"});
  Tree expected = before;
  expected["common/fine.pak"] = "fine";
  EXPECT_EQ(in.data(), expected);

  auto removed = in.freshStartAndRemoval();
  EXPECT_TRUE(removed.Complete());
  EXPECT_EQ(in.data(), before);
}

TEST(IntegrationRun, CopyGoesInCompleteAndNeverReplaces) {
  vks::test::TempDir dir;
  const std::string source = dir.write("src.p0x", bytes(3 << 20, 's'));
  const std::string target = dir.write("Data/x.p00", "taken");
  EXPECT_FALSE(copyPatchArchive(source, target));
  EXPECT_EQ(dir.read("Data/x.p00"), "taken");
  EXPECT_TRUE(copyPatchArchive(source, dir / "Data/x.p01"));
  EXPECT_EQ(dir.read("Data/x.p01"), bytes(3 << 20, 's'));
  EXPECT_FALSE(copyPatchArchive(dir / "missing.p0x", dir / "Data/x.p02"));
  EXPECT_EQ(vks::test::snapshot(dir / "Data").size(), 2u) << "a temporary file was left";
}

namespace {

// Another program that makes a file of its own at target the moment the run
// has recorded target, before the run places its file there; for as long as
// it lives.
class OtherProgramAtRecordedName {
public:
  explicit OtherProgramAtRecordedName(const std::string& target) {
    TModRecordWriter::RecordedObserver = [this, target](const std::vector<std::string>& paths) {
      if (std::find(paths.begin(), paths.end(), target) == paths.end()) return;
      const int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (file < 0) return;
      made = ::write(file, "another program's file", 22) == 22;
      ::close(file);
    };
  }
  ~OtherProgramAtRecordedName() { TModRecordWriter::RecordedObserver = nullptr; }
  OtherProgramAtRecordedName(const OtherProgramAtRecordedName&) = delete;
  OtherProgramAtRecordedName& operator=(const OtherProgramAtRecordedName&) = delete;

  bool made = false;
};

// Integrates the mod "Racer" while another program waits to make target.
IntegrationResult integrateWhileRacing(IntegrationInstallation& in, const std::string& mod, const std::string& target) {
  OtherProgramAtRecordedName other(target);
  vks::RecordedRunReport report;
  IntegrationResult result = RunIntegration(in.settings({{"Racer", mod}}), report);
  EXPECT_TRUE(other.made) << "the run never recorded " << target;
  EXPECT_TRUE(result.Error.empty()) << result.Error;
  return result;
}

}  // namespace

// Another program makes a file at a patch's name after the run recorded the
// name and before the copy: the copy is refused and reported, the record
// loses the line, and the removal leaves that file alone.
TEST(IntegrationRun, FileMadeByAnotherProgramBeforeTheCopyIsNeitherRecordedNorRemoved) {
  IntegrationInstallation in;
  Tree files;
  for (int i = 0; i < 16; ++i) files["common/a" + std::to_string(10 + i) + ".p0x"] = bytes(1 << 10, char('a' + i));
  files["common/z.p0x"] = "the mod's z";
  const std::string mod = in.mod("Racer", files);
  Tree expected = in.data();
  const std::string target = in.game.root + "Data/common/z.pak";

  const IntegrationResult result = integrateWhileRacing(in, mod, target);
  ASSERT_EQ(result.Problems.size(), 1u);
  EXPECT_NE(result.Problems[0].find(target), std::string::npos) << result.Problems[0];
  EXPECT_NE(result.Problems[0].find(std::strerror(EEXIST)), std::string::npos) << result.Problems[0];
  const auto fdm = ReadRecordLines(in.app + "fdm.dat");
  EXPECT_EQ(fdm.size(), 16u);
  EXPECT_EQ(std::count(fdm.begin(), fdm.end(), target), 0);
  EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/sys/fdm.dat"), in.tmp.read("launcher/fdm.dat"));

  auto removed = in.freshStartAndRemoval();
  EXPECT_TRUE(removed.Complete());
  expected["common/z.pak"] = "another program's file";
  EXPECT_EQ(in.data(), expected);
}

// One rule decides which names a patch may have: what the copy lets in,
// "Delete mods from game" takes out again; a name it would refuse, the copy
// refuses and names.
TEST(IntegrationRun, EveryPatchTheCopyMakesTheRemovalTakesOut) {
  struct Case {
    std::string source;  // below the mod folder
    std::string patch;   // below Data, empty when the copy must refuse it
  } cases[] = {
      {"common/.p0x", ""},       // an empty base would make common/.pak
      {"common/ \t.p0x", ""},    // blanks only: the same
      {"common/a\\b.p0x", ""},   // a backslash
      {"common/a\nb.p0x", ""},   // a line break would split the record's line
      {"compiled/c\rd.p0x", ""},
      {"common/bell\ab.p0x", ""},
      {"common/..p0x", "common/..pak"},
      {"common/ Blank Name .p0x", "common/Blank Name.pak"},
      {"common/a.b.p0x", "common/a.b.pak"},
      {"compiled/strings.p0x", "compiled/strings.p01"},
      {"common/Ünïcode.p0x", "common/Ünïcode.pak"},
  };
  IntegrationInstallation in;
  const Tree before = in.data();
  Tree files;
  for (const auto& c : cases) files[c.source] = "patch " + c.source;
  const std::string mod = in.mod("Names", files);
  vks::RecordedRunReport report;
  auto result = RunIntegration(in.settings({{"Names", mod}}), report);
  ASSERT_TRUE(result.Error.empty()) << result.Error;

  Tree expected = before;
  std::string problems;
  for (const auto& p : result.Problems) problems += p + "\n";
  for (const auto& c : cases) {
    std::string shown = c.source;  // as a message shows it
    for (const auto& [raw, visible] : {std::pair<std::string, std::string>{"\n", "\\n"}, {"\r", "\\r"}, {"\a", "\\x07"},
                                       {"\t", "\\x09"}})
      for (size_t at; (at = shown.find(raw)) != std::string::npos;) shown.replace(at, raw.size(), visible);
    const bool named = problems.find("FanMods/Names/" + shown) != std::string::npos;
    EXPECT_EQ(named, c.patch.empty()) << shown << "\n" << problems;
    if (!c.patch.empty()) expected[c.patch] = "patch " + c.source;
  }
  EXPECT_EQ(result.Problems.size(), 6u) << problems;
  EXPECT_EQ(in.data(), expected);

  auto removed = in.freshStartAndRemoval();
  EXPECT_TRUE(removed.Complete()) << (removed.Refused.empty() ? "" : removed.Refused[0]);
  EXPECT_EQ(in.data(), before);
  EXPECT_FALSE(vks::fs::exists(in.app + "fdm.dat"));
}

// The same for the merged strings patch: another program makes a file at its
// name after the run recorded it and before the packed volume lands. The pack
// is refused and reported, that file stays as it was, the record loses the
// line, and the removal leaves that file alone.
TEST(IntegrationRun, FileMadeByAnotherProgramBeforeTheMergedPatchIsNeitherReplacedNorRecorded) {
  IntegrationInstallation in;
  const Tree before = in.data();
  const std::string mod = in.mod("Racer");
  vks::test::writeStringsMod(mod);
  vks::test::writeVolume(mod + "compiled/strings.p0x", {{"notes.bin", "the mod's own volume"}});
  const std::string compiled = in.game.root + "Data/compiled/";
  const std::string target = compiled + "Strings.p02";

  const IntegrationResult result = integrateWhileRacing(in, mod, target);
  EXPECT_EQ(result.Problems.size(), 1u) << lines(result.Problems);
  EXPECT_NE(lines(result.Problems).find(target), std::string::npos) << lines(result.Problems);
  EXPECT_TRUE(in.tmp.read("Orvex/Data/compiled/Strings.p02") == "another program's file") << "replaced or deleted";
  EXPECT_EQ(ReadRecordLines(in.app + "fdm.dat"), std::vector<std::string>{compiled + "strings.p01"});
  EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/sys/fdm.dat"), in.tmp.read("launcher/fdm.dat"));

  auto removed = in.freshStartAndRemoval();
  EXPECT_TRUE(removed.Complete());
  Tree expected = before;
  expected["compiled/Strings.p02"] = "another program's file";
  EXPECT_EQ(in.data(), expected);
}

// The other program makes its file at a patch's name after the run recorded
// the name; the run is killed while that line is being withdrawn (as the
// withdrawal begins, and with the new record complete just before it
// replaces the old). The patches after it have not moved yet; a fresh start
// and "Delete mods from game" take out all of the run and leave that file.
TEST(IntegrationRun, KilledWhileAFailedCopyLeavesTheRecordTheOtherProgramsFileStays) {
  using Moment = TModRecordWriter::WithdrawMoment;
  struct Case {
    const char* what;
    Moment moment;
  };
  for (const Case& c : {Case{"entry of the withdrawal", Moment::Entry}, Case{"rename of the new record", Moment::Rename}}) {
    IntegrationInstallation in;
    const Tree before = in.data();
    Tree early, late;
    for (int i = 0; i < 8; ++i) {
      early["common/early" + std::to_string(i) + ".p0x"] = bytes(256 << 10, char('e' + i));
      late["common/late" + std::to_string(i) + ".p0x"] = bytes(1000, char('l' + i));
    }
    const auto settings = in.settings({{"Early", in.mod("Early", early)},
                                       {"Racer", in.mod("Racer", {{"common/z.p0x", "the mod's z"}})},
                                       {"Late", in.mod("Late", late)}});
    const std::string common = in.game.root + "Data/common/";
    const std::string target = common + "z.pak";
    const std::string reached = in.tmp / "reached/";
    std::filesystem::create_directories(reached);

    // The run stops at the moment and says so; the kill lands there.
    auto run = [&] {
      OtherProgramAtRecordedName other(target);
      TModRecordWriter::WithdrawObserver = [&](Moment at) {
        if (at != c.moment) return;
        std::ofstream(reached + "here") << "at the moment";
        for (;;) ::pause();
      };
      vks::RunReport quiet;
      RunIntegration(settings, quiet);
    };
    EXPECT_TRUE(vks::test::runKilledAfter(run, std::chrono::microseconds(0), nullptr, {reached})) << c.what;
    EXPECT_TRUE(std::filesystem::exists(reached + "here")) << c.what;
    const auto fdm = ReadRecordLines(in.app + "fdm.dat");
    EXPECT_EQ(std::count(fdm.begin(), fdm.end(), target), 1) << c.what << ": the kill came after the withdrawal";
    for (const auto& [path, content] : in.data())
      EXPECT_EQ(path.find("common/late"), std::string::npos) << c.what << ": " << path << " moved before the withdrawal";

    auto removed = in.freshStartAndRemoval();
    EXPECT_TRUE(removed.Complete()) << c.what << ": " << lines(removed.Refused);
    EXPECT_EQ(in.tmp.read("Orvex/Data/common/z.pak"), "another program's file") << c.what;
    Tree expected = before;
    expected["common/z.pak"] = "another program's file";
    EXPECT_EQ(in.data(), expected) << c.what;
    EXPECT_FALSE(std::filesystem::exists(in.app + "fdm.dat")) << c.what;
  }
}

// What a run cut off between its copies' staging and their placing leaves:
// a line whose copy still waits in staging names no file of the run, whatever
// has its name now; the start takes it out of the record, and the removal
// takes out the rest.
TEST(IntegrationRun, LinesOfCopiesStillStagedLeaveTheRecordAtTheNextStart) {
  IntegrationInstallation in;
  const Tree before = in.data();
  const std::string common = in.game.root + "Data/common/", compiled = in.game.root + "Data/compiled/";
  in.tmp.write("launcher/" + std::string(IntegrationJournalName), "");
  in.tmp.write("Orvex/Data/common/placed.pak", "the run's copy");
  in.tmp.write("Orvex/Data/common/taken.pak", "another program's file");
  in.tmp.write("Orvex/Data/common/.vks-staged/taken.pak", "the run's copy");
  in.tmp.write("Orvex/Data/common/.vks-staged/waiting.pak", "the run's copy");
  in.tmp.write("Orvex/Data/compiled/other.p00", "another program's volume");
  in.tmp.write("Orvex/Data/compiled/.vks-staged/other.p00", "the run's volume");
  const std::vector<std::string> recorded{common + "placed.pak", common + "taken.pak", common + "waiting.pak",
                                          compiled + "other.p00"};
  in.tmp.write("launcher/fdm.dat", lines(recorded));
  in.tmp.write("launcher/flm.dat", lines({"Mod"}));

  RecoverInterruptedIntegration(in.app, in.game.root);
  EXPECT_EQ(ReadRecordLines(in.app + "fdm.dat"), std::vector<std::string>{common + "placed.pak"});
  EXPECT_FALSE(std::filesystem::exists(common + ".vks-staged")) << "staging folder left";
  auto removed = in.freshStartAndRemoval();
  EXPECT_TRUE(removed.Complete()) << lines(removed.Refused);
  EXPECT_EQ(removed.Deleted, 1);
  Tree expected = before;
  expected["common/taken.pak"] = "another program's file";
  expected["compiled/other.p00"] = "another program's volume";
  EXPECT_EQ(in.data(), expected);
}

// flm.dat names a mod only when something of it is in the game: its own
// patch, or its texts or world data in a merged patch. A mod without patch
// archives is integrated as before.
TEST(IntegrationRun, ModListNamesOnlyModsWithSomethingInTheGame) {
  struct Case {
    const char* what;
    Tree files;       // of the mod "Tried"
    bool pipe;        // its common/pipe.p0x is a pipe, which cannot be copied
    bool full;        // the game has full.p99: no name is left for full.p0x
    bool listed;
  };
  const Case cases[] = {
      {"its only patch cannot be copied", {}, true, false, false},
      {"no name is left for its only patch", {{"common/full.p0x", "full"}}, false, true, false},
      {"both of its patches fail", {{"common/full.p0x", "full"}}, true, true, false},
      {"one of its two patches goes in", {{"common/fine.p0x", "fine"}}, true, false, true},
      {"its patch fails, its texts are merged", {}, true, false, true},
      {"it has no patch archives", {{"readme.txt", "words"}}, false, false, true},
  };
  for (const Case& c : cases) {
    IntegrationInstallation in;
    const std::string tried = in.mod("Tried", c.files);
    if (c.pipe) {
      std::filesystem::create_directories(tried + "common");
      ASSERT_EQ(::mkfifo((tried + "common/pipe.p0x").c_str(), 0644), 0);
    }
    if (c.full) in.tmp.write("Orvex/Data/common/full.p99", "taken");
    if (std::string(c.what).find("texts") != std::string::npos) vks::test::writeStringsMod(tried);
    const std::string good = in.mod("Good", {{"common/good.p0x", "good"}});
    vks::RecordedRunReport report;
    auto result = RunIntegration(in.settings({{"Tried", tried}, {"Good", good}}), report);
    EXPECT_TRUE(result.Error.empty()) << c.what << ": " << result.Error;
    EXPECT_EQ(result.Problems.empty(), !c.pipe && !c.full) << c.what << ": " << lines(result.Problems);
    const std::vector<std::string> expected = c.listed ? std::vector<std::string>{"Tried", "Good"}
                                                       : std::vector<std::string>{"Good"};
    EXPECT_EQ(in.tmp.read("launcher/flm.dat"), lines(expected)) << c.what;
    EXPECT_EQ(result.Integrated, expected) << c.what;
    EXPECT_EQ(in.tmp.read("docs/Orvex/SaveGames/sys/flm.dat"), in.tmp.read("launcher/flm.dat")) << c.what;
    // The start ticks what flm.dat names.
    const std::vector<int> ticked = c.listed ? std::vector<int>{0, 1} : std::vector<int>{1};
    EXPECT_EQ(InstalledItems({" Tried", " Good"}, ReadRecordLines(in.app + "flm.dat")), ticked) << c.what;
    for (const auto& line : ReadRecordLines(in.app + "fdm.dat"))
      EXPECT_TRUE(vks::fs::fileExists(line)) << c.what << ": " << line << " is recorded but not there";
    EXPECT_TRUE(in.freshStartAndRemoval().Complete()) << c.what;
  }
}

// A pack the packer refuses (here: its folder is gone) leaves neither a
// volume nor a record line, and says why.
TEST(IntegrationRun, APackThatFailsLeavesNoLine) {
  vks::test::TempDir dir;
  dir.write("merged/text.tab", "texts");
  dir.write("app/vks.ini", "");
  const std::string kept = dir / "Data/common/kept.pak";
  TModRecordWriter records(dir / "app/", dir / "saves/");
  records.Open();
  records.AddFile(kept);
  vks::RecordedRunReport report;
  const std::string patch = packNextPatch("Strings", dir / "gone/", dir / "merged/", records, report,
                                          [](const std::string&, const std::string&) { return std::string(); });
  records.Close();
  EXPECT_EQ(patch, "");
  EXPECT_EQ(report.count(vks::MessageLevel::Error), 1);
  EXPECT_EQ(ReadRecordLines(dir / "app/fdm.dat"), std::vector<std::string>{kept});
  EXPECT_FALSE(vks::fs::exists(dir / "gone"));
}

// A ticked mod whose folder, or whose patch folder, cannot be listed is left
// out and named with the system's reason: neither its texts nor its patches
// go in, and flm.dat does not name it. The other mods go in. Tried as the
// user "nobody" (the superuser reads everything).
TEST(IntegrationRun, AModFolderThatCannotBeListedIsLeftOutAndNamed) {
  struct Case {
    const char* what;
    std::function<void(const std::string& mod)> spoil;  // runs as the user
    std::string unreadable;                             // below the mod folder ("" the folder itself)
    int error;
  };
  const Case cases[] = {
      {"mod folder renamed away", [](const std::string& mod) {
         std::rename(vks::fs::excludeTrailingSlash(mod).c_str(), (vks::fs::excludeTrailingSlash(mod) + "-away").c_str());
       }, "", ENOENT},
      {"mod folder that may not be read", [](const std::string& mod) { ::chmod(mod.c_str(), 0); }, "", EACCES},
      {"patch folder that may not be read", [](const std::string& mod) { ::chmod((mod + "common").c_str(), 0); },
       "common/", EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntegrationInstallation in;
    const std::string locked = in.mod("Locked", {{"common/locked.p0x", "locked patch"},
                                                 {"questMod.wrldatasc", "[Quest]\r\nLocked=1\r\n"}});
    const std::string good = in.mod("Good", {{"common/good.p0x", "good"}});
    const std::string outcome = asOrdinaryUser(in.tmp.path(), [&] {
      c.spoil(locked);
      vks::RecordedRunReport report;
      auto result = RunIntegration(in.settings({{"Locked", locked}, {"Good", good}}, false), report);
      return result.Error + "|" + lines(result.Problems) + "|" + lines(result.Integrated);
    });
    const std::string problem = "Mod \"Locked\": cannot read " + locked + c.unreadable + ": " +
                                std::strerror(c.error) + "; the mod was left out";
    EXPECT_EQ(outcome, "|" + lines({problem}) + "|" + lines({"Good"}));
    EXPECT_EQ(in.tmp.read("launcher/flm.dat"), lines({"Good"}));
    const auto recorded = ReadRecordLines(in.app + "fdm.dat");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(*vks::fs::readFile(recorded[0]), "good");
  }
}

namespace {

// The problems of a run made by an ordinary user (root may write anywhere).
std::vector<std::string> problemsAsOrdinaryUser(IntegrationInstallation& in, const IntegrationSettings& settings) {
  const std::string text = asOrdinaryUser(in.tmp.path(), [&] {
    vks::RunReport quiet;
    return lines(RunIntegration(settings, quiet).Problems);
  });
  std::vector<std::string> problems;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    problems.push_back(text.substr(at, end - at));
  if (at < text.size()) problems.push_back(text.substr(at));  // what the child said when it failed
  return problems;
}

}  // namespace

// Every copy that cannot go in says why, the first and those after it.
TEST(IntegrationRun, EveryFailedCopySaysItsOwnReason) {
  struct Case {
    const char* what;
    std::function<void(IntegrationInstallation& in, const std::string& common)> block;
    int error;
  };
  const std::vector<Case> cases = {
      {"the game's common folder is read-only",
       [](IntegrationInstallation&, const std::string& common) { ASSERT_EQ(::chmod(common.c_str(), 0555), 0); },
       EACCES},
      {"a file stands where the copies are made",
       [](IntegrationInstallation& in, const std::string&) { in.tmp.write("Orvex/Data/common/.vks-staged", "a file"); },
       EEXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntegrationInstallation in;
    const std::string common = in.game.root + "Data/common/";
    const std::string mod = in.mod("Three", {{"common/one.p0x", "1"}, {"common/two.p0x", "2"}, {"common/three.p0x", "3"}});
    c.block(in, common);
    const auto problems = problemsAsOrdinaryUser(in, in.settings({{"Three", mod}}, false));
    ASSERT_EQ(problems.size(), 3u) << lines(problems);
    for (const auto& problem : problems) {
      EXPECT_EQ(problem.rfind("Cannot copy ", 0), 0u) << problem;
      EXPECT_NE(problem.find(common), std::string::npos) << problem;
      const std::string why = std::string(": ") + std::strerror(c.error);
      EXPECT_EQ(problem.compare(problem.size() - why.size(), why.size(), why), 0) << problem;
    }
    ::chmod(common.c_str(), 0755);
  }
}
