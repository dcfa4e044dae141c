/*
 * Tests the strings stage of an integration run. StringTableMerge takes the game's string tables
 * from strings.pak and its numbered patches, merges each mod's chosen CSV tables into them through
 * the tools in Tools, and packs the result into the next free strings patch, which it records in
 * fdm.dat. runStage follows the order the stage needs: construct the merge, set the mods' own
 * patches, call mergeMod for each folder, then pack with an open record writer. Other tests check
 * the name and language rules, that the in-memory ini merge writes the same bytes as key-by-key
 * ini writes, and the tool runner's time-out and link-safe delete.
 */
#include <gtest/gtest.h>

#include "core/mods/HeldIniFile.h"
#include "core/mods/MergeTools.h"
#include "core/mods/ModRecords.h"
#include "core/mods/StringTableMerge.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "support/FakeGame.h"
#include "support/GameDataFixtures.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

using namespace vks::mods;
using vks::RecordedRunReport;
using vks::test::TempDir;
using vks::test::TextTable;

namespace {

// Tool paths are joined by plain concatenation, as in kApp + "Tools/", so the trailing slash is
// needed.
const std::string kApp = std::string(VKS_LAUNCHER_DIR) + "/";

// A game with strings.pak, a launcher folder for the records and mod folders.
struct StringsGame {
  // dir must be declared first, because game and appDir are initialized from it in declaration
  // order.
  TempDir dir;
  vks::test::FakeGame game = vks::test::buildFakeGame(dir / "Orvex/");
  std::string appDir = dir / "app/";
  // strings=false leaves the game without strings tables, so a test can supply its own archives or
  // none.
  StringsGame(const std::string& language = "German", bool strings = true) {
    if (strings) vks::test::writeGameStrings(game.root);
    vks::test::setGameLanguage(game.root, language);
    std::filesystem::create_directories(appDir);
  }
  // Returns the folder with a trailing slash, the form mergeMod is given.
  std::string mod(const std::string& name) const {
    std::string folder = dir / ("FanMods/" + name + "/");
    std::filesystem::create_directories(folder);
    return folder;
  }
  std::string writeCsv(const std::string& mod, const std::string& name, const TextTable& table) const {
    return dir.write("FanMods/" + mod + "/" + name, vks::test::csvText(table));
  }
};

// outcomes follow the order of the mods. patch is empty when nothing was packed. recorded holds
// the lines of fdm.dat after pack.
struct RunResult {
  std::vector<StringTableMerge::Outcome> outcomes;
  std::string patch;
  RecordedRunReport report;
  std::vector<std::string> recorded;
  // Joins only the Error messages, so an empty text means the run reported no error.
  std::string errors() const {
    std::string text;
    for (const auto& [level, message] : report.messages())
      if (level == vks::MessageLevel::Error) text += message + "\n";
    return text;
  }
};

// The stage over mod folders, each named after its folder.
std::unique_ptr<RunResult> runStage(const StringsGame& g, const std::vector<std::string>& mods,
                                    const std::vector<std::string>& modPatches = {},
                                    const std::string& appDir = kApp) {
  auto result = std::make_unique<RunResult>();
  // The merge reports into result->report, which therefore has to outlive merge.
  StringTableMerge merge(appDir, g.game.root, result->report);
  merge.setModPatches(modPatches);
  for (const auto& mod : mods)
    result->outcomes.push_back(
        merge.mergeMod(mod, std::filesystem::path(vks::fs::excludeTrailingSlash(mod)).filename().string()));
  // The writer is opened before pack and closed after it, and only then is fdm.dat read back.
  TModRecordWriter records(g.appDir, g.dir / "saves/");
  records.Open();
  result->patch = merge.pack(records);
  records.Close();
  result->recorded = ReadRecordLines(g.appDir + "fdm.dat");
  // Every run checks that pack removed its extraction folder.
  EXPECT_FALSE(vks::fs::exists(merge.extractionFolder()));
  return result;
}

TextTable packedTable(const std::string& patch, const std::string& name) {
  auto files = vks::test::readVolume(patch);
  EXPECT_TRUE(files.count(name)) << name;
  return vks::test::tableFromTab0(files[name]);
}

}  // namespace

// The target is the text before the first "Mod" plus ".ini". With no "Mod" the prefix is empty,
// and aModbMod.csv stops at the first match, giving a.ini.
TEST(StringTableMerge, NamesAndLanguageChoice) {
  struct NameCase {
    const char* file;
    const char* target;
  } names[] = {{"textMod_German.csv", "text.ini"},
               {"textmod.csv", ".ini"},  // "Mod" compares with letter case
               {"aModbMod.csv", "a.ini"},
               {"Mod_German.csv", ".ini"}};
  for (const auto& c : names) EXPECT_EQ(IniTargetName(c.file), c.target) << c.file;

  // A file for the game language wins over the plain one. A plain file alone serves German but
  // gives NoLanguage for Polish or an empty language. A folder without a table name containing Mod
  // gives NoTables. For Russian, textMod_Unknown.csv is chosen and textMod.csv is not.
  struct ChoiceCase {
    const char* language;
    std::vector<std::string> files;
    CsvChoiceKind kind;
    std::vector<std::string> chosen;
  } choices[] = {
      {"Russian", {"textMod.csv", "textMod_Unknown.csv"}, CsvChoiceKind::Chosen, {"textMod_Unknown.csv"}},
      {"German", {"textMod_German.csv", "textMod.csv"}, CsvChoiceKind::Chosen, {"textMod_German.csv"}},
      {"German", {"textMod.csv"}, CsvChoiceKind::Chosen, {"textMod.csv"}},
      {"Polish", {"textMod.csv"}, CsvChoiceKind::NoLanguage, {}},
      {"", {"textMod.csv"}, CsvChoiceKind::NoLanguage, {}},
      {"German", {"aMod_German.csv", "bMod_German.csv"}, CsvChoiceKind::Chosen, {"aMod_German.csv", "bMod_German.csv"}},
      {"German", {"readme.txt", "text.csv"}, CsvChoiceKind::NoTables, {}},
      {"German", {"textmod_german.csv"}, CsvChoiceKind::Chosen, {"textmod_german.csv"}},  // patterns ignore case
  };
  for (const auto& c : choices) {
    TempDir mod;
    for (const auto& f : c.files) mod.write(f, "ID\tGerman\r\n");
    CsvChoice choice = chooseModCsvFiles(mod.path(), c.language);
    std::sort(choice.files.begin(), choice.files.end());  // folder order
    EXPECT_EQ(choice.kind, c.kind) << c.language << " " << c.files.front();
    EXPECT_EQ(choice.files, c.chosen) << c.language << " " << c.files.front();
  }
  // With an empty first argument, the mod's name is set into the English text.
  EXPECT_EQ(noLanguageMessage({}, "Old Roads"),
            "Mod - \"Old Roads\", does not have translated text for your game language !");
}

// The in-memory merge writes the same bytes as writing every key to the
// file one after another with the launcher's ini routines.
TEST(StringTableMerge, HeldMergeEqualsKeyByKeyWrites) {
  // Each case is merged twice from the same texts: key by key into a file, and in memory. The
  // bytes must match, including a BOM, comments, bare names, sections repeated in another case, LF
  // and CR line ends, and a missing final line break.
  struct Case {
    const char* name;
    const char* target;
    const char* source;
  } cases[] = {
      {"ini forms of tables",
       "[TAB0 format=1 time=1]\r\n[ID]\r\nHELLO=HELLO\r\nBYE=BYE\r\n\r\n[English]\r\nHELLO=Hello\r\nBYE=Bye\r\n",
       "[TAB0 format=1 time=2]\r\n[ID]\r\nhello=hello\r\nNEW=NEW\r\n[German]\r\nhello=Hallo\r\nNEW=Neu\r\n"
       "[English]\r\nNEW=New\r\nBYE=\"quoted\"\r\n"},
      {"blank lines, comments, bare names and a repeated section",
       "\xEF\xBB\xBFpreamble\r\n[A]\r\n;c=1\r\nbare\r\nk = v \r\n\r\n\r\n[B]\r\nx=1\r\n[a]\r\nlater=1\r\n",
       "[A]\r\n;c=2\r\nbare=now\r\nK=w\r\nnew=1\r\n[b]\r\nX=2\r\n[C]\r\nz=3\r\n[A]\r\nagain=1\r\n"},
      {"no final line break, LF and CR line ends", "[A]\nk=1\rj=2", "[A]\nj=3\n[D]\nd=4"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string keyByKey = dir.write("a.ini", c.target);
    HeldIniFile source = HeldIniFile::parse(c.source);
    for (const auto& section : source.sectionNames())
      for (const auto& key : source.sectionKeys(section))
        vks::ini::writeString(keyByKey, section, key, "\t" + source.readString(section, key, "Off"));
    HeldIniFile held = HeldIniFile::parse(c.target);
    RecordedRunReport report;
    mergeStringTable(source, held, nullptr, report);
    EXPECT_EQ(held.text(), dir.read("a.ini")) << c.name;
  }
}

// The mod table has 101 rows: 100 rows for i = 0, 3, ..., 297, plus BRAND_NEW. Its three columns
// ID, German and French make 101 × 3 = 303 merged keys. Odd i gives a lowercase key, so i = 3
// gives key_4 and i = 6 gives KEY_7.
TEST(StringTableMerge, HeldMergeEqualsKeyByKeyOnARealTable) {
  TempDir dir;
  TextTable game{{"ID", "English", "German"}, {}};
  for (int i = 0; i < 300; ++i)
    game.rows.push_back({"KEY_" + std::to_string(i), "text " + std::to_string(i), "Text " + std::to_string(i)});
  TextTable mod{{"ID", "German", "French"}, {}};
  for (int i = 0; i < 300; i += 3)
    mod.rows.push_back({(i % 2 ? "key_" : "KEY_") + std::to_string(i + 1), "neu " + std::to_string(i), "nouveau"});
  mod.rows.push_back({"BRAND_NEW", " blank at the ends ", "=;[]\"'"});
  const std::string gameTab = dir.write("game.tab", vks::test::tab0Bytes(game));
  const std::string modTab = dir.write("mod.tab0", vks::test::tab0Bytes(mod));
  // Pellwick turns each table into an ini beside it, game.ini and mod.ini, which both merges start
  // from.
  ASSERT_TRUE(runMergeTool(kApp, "Pellwick.exe", gameTab).succeeded());
  ASSERT_TRUE(runMergeTool(kApp, "Pellwick.exe", modTab).succeeded());
  // The game table is taken before the key-by-key writes below change game.ini.
  const std::string before = dir.read("game.ini");

  HeldIniFile source = HeldIniFile::load(dir / "mod.ini");
  for (const auto& section : source.sectionNames())
    for (const auto& key : source.sectionKeys(section))
      vks::ini::writeString(dir / "game.ini", section, key, "\t" + source.readString(section, key, "Off"));
  HeldIniFile held = HeldIniFile::parse(before);
  RecordedRunReport report;
  EXPECT_EQ(mergeStringTable(source, held, nullptr, report), 303u);
  EXPECT_EQ(held.text(), dir.read("game.ini"));
}

TEST(StringTableMerge, UnwritableNamesAreSkippedAndLongValuesArriveWhole) {
  HeldIniFile source = HeldIniFile::parse("[LocAdmin_Strings]\r\nA=1\r\n[Item[3]]\r\nx=1\r\n[German]\r\nlong=" +
                                          std::string(3000, 'x') + "\r\n");
  HeldIniFile target = HeldIniFile::parse("[German]\r\nold=1\r\n");
  // The empty name, the one with a leading blank, the one starting with ';' and the one holding
  // '=' are the four rejected names. A is in the source, while Missing is not and gets Off.
  const std::vector<std::string> keyList{"A", "", " K", ";K", "a=b", "Missing"};
  RecordedRunReport report;
  EXPECT_EQ(mergeStringTable(source, target, &keyList, report), 3u);
  EXPECT_EQ(report.count(vks::MessageLevel::Warning), 5);  // four key-list names, the section Item[3]
  // Written as TAB + value; reading trims the TAB.
  EXPECT_NE(target.text().find("\r\nMissing=\tOff\r\n"), std::string::npos);
  EXPECT_EQ(target.readString("LocAdmin_Strings", "A", ""), "1");
  EXPECT_EQ(target.readString("German", "long", ""), std::string(3000, 'x'));

  // Two thousand keys of one section are all listed and merged.
  std::string many = "[German]\r\n";
  // All 2000 keys of one section are listed and merged, with no limit on the count.
  for (int i = 0; i < 2000; ++i) many += "K" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
  HeldIniFile big = HeldIniFile::parse(many);
  HeldIniFile into = HeldIniFile::parse("");
  EXPECT_EQ(mergeStringTable(big, into, nullptr, report), 2000u);
  EXPECT_EQ(into.sectionKeys("German").size(), 2000u);
}

TEST(StringTableMerge, MergesModsIntoTheNextStringsPatch) {
  StringsGame g;
  // An older patch changes text.tab; the merge starts from that version.
  TextTable patched = vks::test::gameTextTable();
  patched.rows[0][1] = "Hello from p00";
  // p00 already exists, so the stage's own patch must be Strings.p01.
  vks::test::writeVolume(g.game.dataCompiled + "strings.p00", {{"text.tab", vks::test::tab0Bytes(patched)}});
  const std::string first = g.mod("First");
  vks::test::writeStringsMod(first);
  g.dir.write("FanMods/First/stringtableLASSection.txt", "\xEF\xBB\xBFLAS_A\r\nLAS_B\r\n");  // the mark is no key
  g.writeCsv("First", "itemsMod_German.csv", {{"ID", "German", "LocAdmin_Strings"}, {{"LAS_A", "", "on"}}});
  const std::string second = g.mod("Second");
  // BYE and bye are separate keys: they keep separate rows, and each takes its own text.
  g.writeCsv("Second", "textMod_German.csv", {{"ID", "German"}, {{"LANTERN", "Leuchte"}, {"BYE", "Ciao"}, {"bye", "tschau"}}});
  const std::string noTexts = g.mod("NoTexts");

  auto r = runStage(g, {first, noTexts, second});
  ASSERT_EQ(r->errors(), "");
  EXPECT_EQ(r->outcomes, (std::vector<StringTableMerge::Outcome>{StringTableMerge::Outcome::Merged,
                                                                 StringTableMerge::Outcome::NothingToMerge,
                                                                 StringTableMerge::Outcome::Merged}));
  EXPECT_EQ(r->patch, g.game.dataCompiled + "Strings.p01");
  EXPECT_EQ(r->recorded, std::vector<std::string>{r->patch});

  TextTable text = packedTable(r->patch, "text.tab");
  EXPECT_EQ(text.headings, (std::vector<std::string>{"ID", "English", "German", "Russian"}));
  // English keeps p00's text, so the merge started from the newest patch rather than strings.pak.
  EXPECT_EQ(text.row("HELLO"), (std::vector<std::string>{"HELLO", "Hello from p00", "Guten Tag", "Привет"}));
  EXPECT_EQ(text.row("LANTERN"), (std::vector<std::string>{"LANTERN", "", "Leuchte", ""}));  // later mod wins
  EXPECT_EQ(text.row("BYE"), (std::vector<std::string>{"BYE", "Bye", "Ciao", "Пока"}));
  EXPECT_EQ(text.row("bye"), (std::vector<std::string>{"bye", "see you", "tschau", "до встречи"}));
  EXPECT_EQ(text.rows.size(), 5u);  // BYE and bye stay two rows, LANTERN is new
  TextTable items = packedTable(r->patch, "items.tab");
  EXPECT_EQ(items.headings.back(), "LocAdmin_Strings");
  EXPECT_EQ(items.row("LAS_A").back(), "on");
  // LAS_B is listed in the section file but has no row in the CSV, so it gets Off.
  EXPECT_EQ(items.row("LAS_B").back(), "Off");
  EXPECT_EQ(items.row("ITEM_SWORD"), (std::vector<std::string>{"ITEM_SWORD", "Sword", "Schwert", ""}));
  // Tables no mod touched come back unchanged; nothing is left in the mod folders.
  EXPECT_EQ(vks::test::readVolume(r->patch)["quests/journal.tab"], vks::test::tab0Bytes(vks::test::gameJournalTable()));
  // After the run the mod folder holds only its .csv and .txt files; no tool output is left in it.
  for (const auto& left : std::filesystem::directory_iterator(first))
    EXPECT_TRUE(left.path().extension() == ".csv" || left.path().extension() == ".txt") << left.path();
}

TEST(StringTableMerge, ModsOwnStringsPatchComesBeforeTheMerge) {
  StringsGame g;
  const std::string mod = g.mod("Own");
  TextTable own = vks::test::gameItemsTable();
  own.rows[0][1] = "Blade";
  vks::test::writeVolume(mod + "compiled/strings.p0x", {{"items.tab", vks::test::tab0Bytes(own)}});
  g.writeCsv("Own", "textMod_German.csv", {{"ID", "German"}, {{"HELLO", "Servus"}}});
  // The mod's compiled/strings.p0x is found as its own strings patch. It is applied before the
  // mod's CSV tables, so both Blade and Servus reach the packed patch.
  ASSERT_EQ(ownStringsPatches(mod), std::vector<std::string>{mod + "compiled/strings.p0x"});
  auto r = runStage(g, {mod}, ownStringsPatches(mod));
  ASSERT_EQ(r->errors(), "");
  EXPECT_EQ(packedTable(r->patch, "items.tab").row("ITEM_SWORD")[1], "Blade");
  EXPECT_EQ(packedTable(r->patch, "text.tab").row("HELLO")[2], "Servus");
}

TEST(StringTableMerge, PatchNumbersAndMissingVolumes) {
  {  // strings.pak to strings.p09: all extracted in order, Strings.p10 written
    StringsGame g;
    // p00 to p09 over strings.pak: the volumes are read in order, so p09's v9 wins.
    for (int n = 0; n < 10; ++n) {
      TextTable t = vks::test::gameTextTable();
      t.rows[0][1] = "v" + std::to_string(n);
      char name[32];
      std::snprintf(name, sizeof name, "strings.p%02d", n);
      vks::test::writeVolume(g.game.dataCompiled + name, {{"text.tab", vks::test::tab0Bytes(t)}});
    }
    vks::test::writeStringsMod(g.mod("M"));
    auto r = runStage(g, {g.dir / "FanMods/M/"});
    EXPECT_EQ(r->patch, g.game.dataCompiled + "Strings.p10");
    EXPECT_EQ(packedTable(r->patch, "text.tab").row("HELLO")[1], "v9");
  }
  {  // no base archive, one patch: the patch is used
    // Without strings.pak, p00 alone supplies the tables.
    StringsGame g("German", false);
    vks::test::writeVolume(g.game.dataCompiled + "strings.p00", {{"text.tab", vks::test::tab0Bytes(vks::test::gameTextTable())}});
    vks::test::writeStringsMod(g.mod("M"));
    auto r = runStage(g, {g.dir / "FanMods/M/"});
    EXPECT_EQ(r->errors(), "");
    EXPECT_EQ(r->patch, g.game.dataCompiled + "Strings.p01");
  }
  {  // no strings archive at all: an error, nothing packed
    // Without any strings archive the mod fails, no patch is written and nothing is recorded.
    StringsGame g("German", false);
    vks::test::writeStringsMod(g.mod("M"));
    auto r = runStage(g, {g.dir / "FanMods/M/"});
    EXPECT_EQ(r->outcomes[0], StringTableMerge::Outcome::Failed);
    EXPECT_NE(r->errors(), "");
    EXPECT_EQ(r->patch, "");
    EXPECT_TRUE(r->recorded.empty());
  }
}

// A mod table that cannot reach the game is left out and named; the tables
// of the mods before and after it are merged and packed.
TEST(StringTableMerge, ABadModTableIsLeftOutAndTheOthersArePacked) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
  } cases[] = {
      {"OrvexCSV refuses the table", "textMod_German.csv",
       "ID\tGerman\r\nHELLO\t\xff\xfe\xfd\r\n\tnot\tthree\tfour\tcolumns\r\n"},
      {"no such game table", "missingMod_German.csv", "ID\tGerman\r\nHELLO\tfalsch\r\n"},
      {"game table in a subfolder", "journalMod_German.csv", "ID\tGerman\r\nQUEST_1\tErste\r\n"},
      {"empty prefix", "Mod_German.csv", "ID\tGerman\r\nHELLO\tfalsch\r\n"},
  };
  // Each bad table costs only its own mod. That mod is Incomplete, and one error names it and the
  // file. Only strings.pak exists, so the patch is Strings.p00, and HELLO keeps the game's text.
  for (const auto& c : cases) {
    StringsGame g;
    const std::string good1 = g.mod("Good1"), bad = g.mod("Bad"), good2 = g.mod("Good2"), good3 = g.mod("Good3");
    g.writeCsv("Good1", "textMod_German.csv", {{"ID", "German"}, {{"GOOD1", "Eins"}}});
    g.dir.write(std::string("FanMods/Bad/") + c.file, c.content);
    g.writeCsv("Good2", "itemsMod_German.csv", {{"ID", "German"}, {{"ITEM_GOOD2", "Zwei"}}});
    g.writeCsv("Good3", "textMod_German.csv", {{"ID", "German"}, {{"GOOD3", "Drei"}}});
    auto r = runStage(g, {good1, bad, good2, good3});
    using O = StringTableMerge::Outcome;
    EXPECT_EQ(r->outcomes, (std::vector<O>{O::Merged, O::Incomplete, O::Merged, O::Merged})) << c.name;
    ASSERT_EQ(r->report.count(vks::MessageLevel::Error), 1) << c.name << "\n" << r->errors();
    EXPECT_NE(r->errors().find("Mod \"Bad\""), std::string::npos) << r->errors();
    EXPECT_NE(r->errors().find(bad + c.file), std::string::npos) << r->errors();

    ASSERT_EQ(r->patch, g.game.dataCompiled + "Strings.p00") << c.name;
    EXPECT_EQ(r->recorded, std::vector<std::string>{r->patch}) << c.name;
    TextTable text = packedTable(r->patch, "text.tab");
    EXPECT_EQ(text.row("GOOD1"), (std::vector<std::string>{"GOOD1", "", "Eins", ""})) << c.name;
    EXPECT_EQ(text.row("GOOD3"), (std::vector<std::string>{"GOOD3", "", "Drei", ""})) << c.name;
    EXPECT_EQ(text.row("HELLO"), (std::vector<std::string>{"HELLO", "Hello", "Hallo", "Привет"})) << c.name;
    EXPECT_EQ(packedTable(r->patch, "items.tab").row("ITEM_GOOD2")[2], "Zwei") << c.name;
    EXPECT_EQ(vks::test::readVolume(r->patch)["quests/journal.tab"],
              vks::test::tab0Bytes(vks::test::gameJournalTable()))
        << c.name;
    // The bad mod's folder keeps only its own file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bad), {}), 1) << c.name;
  }
}

// The game's own tables: one that a tool refuses stays as the game has it,
// and no mod text goes into it; with no table left there is nothing to pack.
TEST(StringTableMerge, GameTablesTheToolsRefuse) {
  // Pellwick refuses broken.tab (no TAB0 table).
  {
    // The game table broken.tab goes into the patch unchanged. No mod text is merged into it, and
    // the mod that targets it is left out, giving two errors.
    StringsGame g;
    vks::test::writeVolume(g.game.dataCompiled + "strings.p00", {{"broken.tab", "not a table"}});
    const std::string good = g.mod("Good"), bad = g.mod("Bad");
    g.writeCsv("Good", "textMod_German.csv", {{"ID", "German"}, {{"GOOD", "Gut"}}});
    g.writeCsv("Bad", "brokenMod_German.csv", {{"ID", "German"}, {{"X", "Y"}}});
    auto r = runStage(g, {good, bad});
    EXPECT_EQ(r->report.count(vks::MessageLevel::Error), 2) << r->errors();  // the table, the mod left out
    EXPECT_NE(r->errors().find("broken.tab"), std::string::npos) << r->errors();
    EXPECT_NE(r->errors().find("Mod \"Bad\""), std::string::npos) << r->errors();
    ASSERT_EQ(r->patch, g.game.dataCompiled + "Strings.p01");
    EXPECT_EQ(packedTable(r->patch, "text.tab").row("GOOD")[2], "Gut");
    EXPECT_EQ(vks::test::readVolume(r->patch)["broken.tab"], "not a table");
  }
  // Every top-level table refused: an error, nothing packed.
  {
    StringsGame g("German", false);
    vks::test::writeVolume(g.game.dataCompiled + "strings.pak", {{"text.tab", "not a table"}});
    g.writeCsv("Good", "textMod_German.csv", {{"ID", "German"}, {{"GOOD", "Gut"}}});
    auto r = runStage(g, {g.dir / "FanMods/Good/"});
    EXPECT_EQ(r->outcomes[0], StringTableMerge::Outcome::Failed);
    EXPECT_EQ(r->patch, "");
    EXPECT_TRUE(r->recorded.empty());
    // The pattern matches Strings.p00 to Strings.p09, so no patch file was written.
    EXPECT_EQ(vks::fs::find(g.game.dataCompiled + "Strings.p0?").size(), 0u);
  }
  // Quarnel refuses items.ini: the patch goes without items.tab, so the
  // game keeps its own; the texts of text.tab are in.
  {
    StringsGame g;
    TempDir app;
    std::filesystem::create_directories(app / "Tools");
    for (const char* tool : {"OrvexCSV.exe", "Pellwick.exe"})
      std::filesystem::copy_file(kApp + "Tools/" + tool, app / (std::string("Tools/") + tool));
    // The real Quarnel is kept under another name, and a script takes its place. The script exits
    // 1 for any path ending in items.ini and passes every other path to the real tool.
    std::filesystem::copy_file(kApp + "Tools/Quarnel.exe", app / "Tools/real-Quarnel.exe");
    app.write("Tools/Quarnel.exe", "#!/bin/sh\ncase \"$1\" in *items.ini) exit 1;; esac\nexec \"$(dirname \"$0\")/real-Quarnel.exe\" \"$1\"\n");
    ::chmod((app / "Tools/Quarnel.exe").c_str(), 0755);
    const std::string mod = g.mod("Both");
    g.writeCsv("Both", "textMod_German.csv", {{"ID", "German"}, {{"GOOD", "Gut"}}});
    g.writeCsv("Both", "itemsMod_German.csv", {{"ID", "German"}, {{"ITEM_GOOD", "Gut"}}});
    auto r = runStage(g, {mod}, {}, app.path());
    EXPECT_EQ(r->report.count(vks::MessageLevel::Error), 1) << r->errors();
    EXPECT_NE(r->errors().find("items.tab"), std::string::npos) << r->errors();
    ASSERT_NE(r->patch, "");
    auto files = vks::test::readVolume(r->patch);
    // Neither items.tab nor items.ini goes into the patch, so the game keeps its own items table.
    EXPECT_FALSE(files.count("items.tab"));
    EXPECT_FALSE(files.count("items.ini"));
    EXPECT_EQ(packedTable(r->patch, "text.tab").row("GOOD")[2], "Gut");
  }
  // Every mod table left out: nothing changed, nothing packed, no error beyond the mod's.
  {
    // With its only table left out, the mod is Incomplete. Nothing is packed or recorded, and the
    // only error is the mod's.
    StringsGame g;
    g.writeCsv("Bad", "missingMod_German.csv", {{"ID", "German"}, {{"X", "Y"}}});
    auto r = runStage(g, {g.dir / "FanMods/Bad/"});
    EXPECT_EQ(r->outcomes[0], StringTableMerge::Outcome::Incomplete);
    EXPECT_EQ(r->report.count(vks::MessageLevel::Error), 1) << r->errors();
    EXPECT_EQ(r->patch, "");
    EXPECT_TRUE(r->recorded.empty());
  }
}

TEST(StringTableMerge, LanguageFromTheGameSettings) {
  StringsGame g("Polish");
  vks::test::writeStringsMod(g.mod("M"));
  RecordedRunReport report;
  StringTableMerge merge(kApp, g.game.root, report);
  // The subtitle language comes from the game's settings. A folder without settings gives an empty
  // language.
  EXPECT_EQ(readSubtitleLanguage(g.game.root), "Polish");
  // With no table for Polish, mergeMod returns NoLanguage before anything is extracted.
  EXPECT_EQ(merge.mergeMod(g.dir / "FanMods/M/"), StringTableMerge::Outcome::NoLanguage);
  EXPECT_FALSE(merge.extracted());
  EXPECT_EQ(readSubtitleLanguage(g.dir / "nowhere/"), "");
}

TEST(MergeTools, ToolsRunWithATimeOut) {
  TempDir app;
  app.write("Tools/Slow.exe", "#!/bin/sh\nsleep 30\n");
  app.write("Tools/Fails.exe", "#!/bin/sh\nexit 3\n");
  ::chmod((app / "Tools/Slow.exe").c_str(), 0755);
  ::chmod((app / "Tools/Fails.exe").c_str(), 0755);
  // A limit of 1 against a 30-second sleep: the tool counts as started and the run as timed out.
  ToolRun slow = runMergeTool(app.path(), "Slow.exe", "x", 1);
  EXPECT_TRUE(slow.started);
  EXPECT_TRUE(slow.timedOut);
  ToolRun fails = runMergeTool(app.path(), "Fails.exe", "x", 10);
  EXPECT_EQ(fails.exitCode, 3);
  EXPECT_EQ(describeToolFailure("Fails.exe", "x", fails), "Fails.exe ended with exit code 3 (x)");
  // A tool missing from Tools is never started.
  EXPECT_FALSE(runMergeTool(app.path(), "Missing.exe", "x").started);
}

TEST(MergeTools, DeletingALinkLeavesItsTargetAlone) {
  TempDir dir;
  dir.write("outside/table.txt", "kept");
  ::chmod((dir / "outside/table.txt").c_str(), 0444);
  std::filesystem::create_directories(dir / "work");
  std::filesystem::create_symlink(dir / "outside/table.txt", dir / "work/table.txt");
  // Only the link is removed. The target keeps its content and its 0444 mode.
  EXPECT_TRUE(deletePlainFile(dir / "work/table.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "work/table.txt")));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "outside/table.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // Deleting a file that does not exist still returns true.
  EXPECT_TRUE(deletePlainFile(dir / "work/missing.txt"));
}
