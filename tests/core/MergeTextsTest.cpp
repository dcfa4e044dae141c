// What the string-table and world-data merges tell the player reaches them in
// the chosen language: each message is the text of data/Languages.ini.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/RunReport.h"
#include "core/mods/MergeTools.h"
#include "core/mods/ModRecords.h"
#include "core/mods/StringTableMerge.h"
#include "core/mods/WorldDataMerge.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/texts.h"
#include "support/InstalledLanguage.h"
#include "support/FakeGame.h"
#include "support/GameDataFixtures.h"
#include "support/TempDir.h"

using namespace vks::mods;
using vks::fillText;
using vks::test::TempDir;

namespace {

using vks::test::fileText;
using vks::test::expectTextsInEachLanguage;
using vks::test::ShownText;
// Ends with a slash because paths are joined to it by plain concatenation.
const std::string LauncherDir = std::string(VKS_LAUNCHER_DIR) + "/";

// Every message of a report, one a line, with its level.
std::string messages(const vks::RecordedRunReport& report) {
  std::string text;
  // Each message becomes its level as a number, a space, the text and a newline, in the order
  // reported; line below builds the same form, so a case's whole expected string can be compared
  // at once.
  for (const auto& [level, message] : report.messages()) text += std::to_string(int(level)) + " " + message + "\n";
  return text;
}

std::string line(vks::MessageLevel level, const std::string& text) { return std::to_string(int(level)) + " " + text + "\n"; }

// A game (with its string tables and world data, or without any archive) and
// one mod folder "Bad" with the given file. A merge that packs nothing leaves
// both as they were, so the runs repeat.
struct MergeRun {
  // dir is declared before game and mod because both are initialized from it.
  TempDir dir;
  vks::test::FakeGame game = vks::test::buildFakeGame(dir / "Orvex/");
  std::string mod = dir / "FanMods/Bad/";

  MergeRun(bool archives, const std::string& file, const std::string& content) {
    // Without archives the strings merge cannot find strings.pak, which gives the hint and errors
    // expected below.
    if (archives) {
      vks::test::writeGameStrings(game.root);
      vks::test::writeGameWorldData(game.root);
    }
    vks::test::setGameLanguage(game.root, "German");
    dir.write("FanMods/Bad/" + file, content);
    // The record writer in run needs the app folder to exist.
    std::filesystem::create_directories(dir / "app/");
  }
  // The messages of merging the mod and packing the result.
  template <class Merge, class... Args>
  std::string run(Args&&... args) const {
    vks::RecordedRunReport report;
    Merge merge(std::forward<Args>(args)..., report);
    merge.mergeMod(mod, "Bad");
    TModRecordWriter records(dir / "app/", dir / "saves/");
    records.Open();
    // pack must return an empty string, meaning nothing was packed, so the game stays as it was
    // and the same MergeRun can be run again for the next language.
    EXPECT_EQ(merge.pack(records), "");
    records.Close();
    return messages(report);
  }
  std::string strings() const { return run<StringTableMerge>(LauncherDir, game.root); }
  std::string worldData() const { return run<WorldDataMerge>(game.root); }
};

}  // namespace

TEST(MergeTexts, EveryMessageIsTheLanguageFileTextInEachLanguage) {
  using L = vks::MessageLevel;
  TempDir app;
  // The script exits with status 3, which appears as the second value filled into the expected
  // failure text; chmod makes it executable.
  app.write("Tools/Fails.exe", "#!/bin/sh\nexit 3\n");
  ::chmod((app / "Tools/Fails.exe").c_str(), 0755);
  // The three games are built once and run again for every language, which works only because a
  // merge that packs nothing leaves them unchanged.
  const MergeRun noArchive(false, "textMod_German.csv", "ID\tGerman\r\nHELLO\tHallo\r\n");
  const MergeRun noTable(true, "missingMod_German.csv", "ID\tGerman\r\nHELLO\tfalsch\r\n");
  const MergeRun noWorldFile(true, "nosuchMod.wrldatasc", "[Quest]\r\nReward=1\r\n");
  const std::string compiled = noArchive.game.root + "Data/compiled/";
  const std::string extracted = compiled + "strings/";

  // Each case pairs a producer of the shown text with the expected text built from the language
  // file l.
  const ShownText cases[] = {
      {"a tool that ends with an error",
       [&] { return describeToolFailure("Fails.exe", "x.csv", runMergeTool(app.path(), "Fails.exe", "x.csv", 10)); },
       [](const std::string& l) { return fillText(fileText(l, 794), {"Fails.exe", "3", "x.csv"}); }},
      {"a tool that is not there",
       [&] { return describeToolFailure("Missing.exe", "x.csv", runMergeTool(app.path(), "Missing.exe", "x.csv", 10)); },
       [](const std::string& l) { return fillText(fileText(l, 792), {"Missing.exe", "x.csv"}); }},
      {"a game without a strings archive", [&] { return noArchive.strings(); },
       [&](const std::string& l) {
         // A missing archive gives one hint and three errors, in this order; the first two name
         // the archive and the folder it would be extracted into.
         return line(L::Hint, fillText(fileText(l, 775), {compiled + "strings.pak"})) +
                line(L::Error, fillText(fileText(l, 776), {extracted})) +
                line(L::Error, fillText(fileText(l, 783), {extracted})) + line(L::Error, fileText(l, 790));
       }},
      {"a mod table the game does not have", [&] { return noTable.strings(); },
       [&](const std::string& l) {
         // The reason is built first and then nested inside the mod's error message together with
         // the path of the mod's file.
         const std::string why = fillText(fileText(l, 785), {IniTargetName("missingMod_German.csv")});
         return line(L::Error, fillText(fileText(l, 777),
                                        {"Bad", fillText(fileText(l, 778), {why, noTable.mod + "missingMod_German.csv"})}));
       }},
      {"a world-data file the game does not have", [&] { return noWorldFile.worldData(); },
       [&](const std::string& l) {
         // The same nesting as the table case, with the world-data reason and the path of the
         // world-data file.
         const std::string why = fillText(fileText(l, 798), {WrldTargetName("nosuchMod.wrldatasc")});
         return line(L::Error, fillText(fileText(l, 777),
                                        {"Bad", fillText(fileText(l, 779), {why, noWorldFile.mod + "nosuchMod.wrldatasc"})}));
       }},
  };
  // Runs every case in each installed language and compares what it produced with the expected
  // text.
  expectTextsInEachLanguage(cases);
}
