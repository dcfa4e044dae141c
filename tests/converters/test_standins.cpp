// The ini form of a table (Pellwick and Quarnel stand-ins): exact round trip,
// and the key-by-key merge done with the launcher's ini routines.
#include "ConverterSupport.h"
#include "converters/TabFormat.h"
#include "converters/TableErrors.h"
#include "converters/TableText.h"
#include "platform/ini.h"
#include "standins/IniForm.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vks::test;
using namespace vks::standins;
using vks::tables::ReadTab0;
using vks::tables::TabTable;
using vks::tables::WriteTab0;

namespace {

// Through the ini form and back, both ways each tool can take (through the table, and straight).
std::string RoundTrip(const std::string& tab0) {
  // The ini form is built twice, once through the parsed table and once straight from the TAB0
  // bytes, and both must give the same text. The way back is checked the same way, so any drift
  // between the two routes fails here and not later in a byte comparison.
  const std::string ini = TableToIniForm(ReadTab0(tab0));
  EXPECT_EQ(Tab0ToIniForm(tab0), ini);
  const std::string direct = IniFormToTab0(ini);
  EXPECT_EQ(direct, WriteTab0(IniFormToTable(ini)));
  return direct;
}

// The merge of a mod's ini form into the game's, as the launcher does it.
void Merge(const std::string& source, const std::string& target) {
  // Every key of every section in the source is copied, the mod's header section included. Each
  // value is written with a leading TAB in front of what the reader returns. "Off" is returned
  // only for a key the reader cannot find.
  for (const std::string& section : vks::ini::sectionNames(source))
    for (const std::string& key : vks::ini::sectionKeys(source, section))
      vks::ini::writeString(target, section, key, "\t" + vks::ini::readString(source, section, key, "Off"));
}

// at() throws on a column index past the end, so a table with too few columns fails the test
// instead of reading out of range. The values are returned as a copy.
std::vector<std::u16string> Column(const TabTable& table, size_t c) { return table.columns.at(c).values; }

}  // namespace

TEST(IniForm, ExactRoundTrip) {
  // The keys cover empty and whitespace-only text, quotes, ini syntax ([ ] = ; #), literal
  // backslash escapes and a trailing backslash. They also cover control characters, non-breaking
  // and ideographic spaces, a BOM, lone surrogates at either end, and a key equal to the header
  // section's name.
  const std::u16string awkward[] = {
      u"", u" ", u"  two  ", u"\"quoted\"", u"'single'", u"a=b", u"[x]", u";c", u"#h", u"\\t literal",
      u"\\#2", u"back\\", u"tab\tline\nret\r", u"\x01\x7F\x85", u"\u00A0nbsp\u3000", u"\uFEFFbom",
      u"Ünïcödé 日本 😀", u"\xD800lone", u"lone\xDC00", u"\u2028sep", u"TAB0 format=1 time=0",
  };
  std::vector<std::u16string> keys, values;
  for (const std::u16string& a : awkward) {
    keys.push_back(a);
    // Each value doubles its key around "|", so a value never equals its key and a mix-up between
    // the ID and text columns shows.
    values.push_back(a + u"|" + a);
  }
  // The German column holds the English values in reverse order, so each row carries different
  // text in each language column.
  const std::vector<std::string> tables = {
      Tab0Builder().header(1, 1, 133000000000000000ULL, 3).block(u"ID", keys).block(u"English", values)
          .block(u"German", std::vector<std::u16string>(values.rbegin(), values.rend())).bytes(),
      // duplicates, keys that differ in case only, empty keys
      Tab0Builder().header(1, 1, 1, 2).block(u"ID", {u"a", u"A", u"a", u"", u"", u"a\\#2"})
          .block(u"Text", {u"1", u"2", u"3", u"4", u"5", u"6"}).bytes(),
      // headings that repeat, are empty or hold ini syntax
      Tab0Builder().header(1, 1, 0, 5).block(u"", {u"k"}).block(u"x", {u"1"}).block(u"X", {u"2"})
          .block(u"]=[;", {u"3"}).block(u"", {u"4"}).bytes(),
      // later columns shorter than the first, one of them empty
      Tab0Builder().header(1, 1, 0, 4).block(u"ID", {u"a", u"b", u"c"}).block(u"B", {u"1"})
          .block(u"C", {}).block(u"D", {u"1", u"", u"3"}).bytes(),
      // ANSI strings with bytes that are not UTF-8
      Tab0Builder().header(1, 0, 5, 2).block(u"ID", {u"k\xDCFF", u"é"}, 0).block(u"T", {u"\xDC80\xDC81", u" x"}, 0)
          .bytes(),
      // a single column and no rows; the longest value
      Tab0Builder().header(1, 1, 0, 1).block(u"ID", {}).bytes(),
      Tab0Builder().header(1, 1, 0, 2).block(u"ID", {u"long"}).block(u"T", {std::u16string(65535, u' ')}).bytes(),
  };
  // The bytes written back must equal the input exactly, including duplicate rows, empty headings,
  // short columns and the 65535-unit value.
  for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(RoundTrip(tables[i]), tables[i]) << "table " << i;
}

TEST(IniForm, ValuesSurviveThePrivateProfileReader) {
  TempDir dir;
  const std::u16string values[] = {u" lead", u"trail ", u"\"q\"", u"'s'", u"\t", u"=x", u"a;b", u"\u3000"};
  std::vector<std::u16string> keys;
  // The keys are k0 to k7, one per awkward value.
  for (size_t i = 0; i < std::size(values); ++i) keys.push_back(u"k" + vks::tables::Utf8ToUtf16(std::to_string(i)));
  const TabTable table = ReadTab0(Tab0Builder().header(1, 1, 0, 2).block(u"ID", keys)
                                      .block(u"T", std::vector<std::u16string>(std::begin(values), std::end(values)))
                                      .bytes());
  const std::string ini = dir.write("t.ini", TableToIniForm(table));
  for (size_t i = 0; i < std::size(values); ++i) {
    // The key has to be looked up in its encoded form, since the ini file holds EncodeIniKey
    // output and not the raw key.
    const std::string read = vks::ini::readString(ini, "T", EncodeIniKey(keys[i]), "missing");
    // The raw reader result must decode back to the stored value, so leading and trailing blanks,
    // quotes, "=", ";" and U+3000 survive the platform reader.
    EXPECT_EQ(DecodeIniText(read, false), values[i]) << read;
  }
  // The header section comes first, then one section per column heading in column order.
  EXPECT_EQ(vks::ini::sectionNames(ini), (std::vector<std::string>{"TAB0 format=1 time=0", "ID", "T"}));
}

TEST(IniForm, MergeGivesTheExpectedTable) {
  TempDir dir;
  const std::string game = dir.write("text.tab", Tab0Builder()
                                                    .header(1, 0, 42, 3)
                                                    .block(u"ID", {u"HELLO", u"BYE", u"Quest 1"}, 0)
                                                    .block(u"English", {u"Hello", u"Bye", u"Go"}, 0)
                                                    .block(u"German", {u"Hallo", u"Tschüss", u"Geh"}, 0)
                                                    .bytes());
  const std::string mod = dir.write("textMod_German.tab0", Tab0Builder()
                                                               .header(1, 1, 7, 2)
                                                               .block(u"ID", {u"bye", u"NEW", u"Quest 1"})
                                                               .block(u"German", {u" Auf Wiedersehen", u"Neu \"x\"", u"a=b"})
                                                               .bytes());
  // Pellwick writes text.ini next to text.tab and textMod_German.ini next to the mod file.
  ASSERT_EQ(RunProgram(ToolPath("Pellwick.exe"), {game}).exitCode, 0);
  ASSERT_EQ(RunProgram(ToolPath("Pellwick.exe"), {mod}).exitCode, 0);
  // The game table is deleted so that the text.tab checked below can only have come from Quarnel.
  std::filesystem::remove(game);
  Merge(dir / "textMod_German.ini", dir / "text.ini");
  // a key named by the LocAdmin list but missing in the mod: "Off"
  vks::ini::writeString(dir / "text.ini", "German", "MISSING", "\t" + vks::ini::readString(dir / "text.ini", "x", "y", "Off"));
  const ProgramRun run = RunProgram(ToolPath("Quarnel.exe"), {dir / "text.ini"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // The game's rows keep their order, and the mod's new keys follow in the mod's order. "Quest 1"
  // already exists, so only its German text changes to "a=b". The new rows have no English value
  // and come out empty there.
  const TabTable merged = ReadTab0(dir.read("text.tab"));
  EXPECT_EQ(merged.stringFormat, vks::tables::AnsiStrings);  // the game's header stays
  EXPECT_EQ(merged.timeStamp, 42u);
  ASSERT_EQ(merged.columns.size(), 3u);
  EXPECT_EQ(merged.columns[2].heading, u"German");
  // Keys differing only in letter case are different rows: the game's BYE keeps its id and text.
  EXPECT_EQ(Column(merged, 0), (std::vector<std::u16string>{u"HELLO", u"BYE", u"Quest 1", u"bye", u"NEW", u"MISSING"}));
  EXPECT_EQ(Column(merged, 1), (std::vector<std::u16string>{u"Hello", u"Bye", u"Go", u"", u"", u""}));
  EXPECT_EQ(Column(merged, 2), (std::vector<std::u16string>{u"Hallo", u"Tschüss", u"a=b", u" Auf Wiedersehen",
                                                             u"Neu \"x\"", u"Off"}));
}

// The mod's Polski section has no column in the game, so the merge adds one as a third column. Row
// "a" gets an empty value because the mod has none for it.
TEST(IniForm, MergeAddsALanguageTheGameLacks) {
  TempDir dir;
  const TabTable game = ReadTab0(Tab0Builder().header(1, 1, 0, 2).block(u"ID", {u"a", u"b"}).block(u"English", {u"A", u"B"}).bytes());
  const TabTable mod = ReadTab0(Tab0Builder().header(1, 1, 0, 2).block(u"ID", {u"b"}).block(u"Polski", {u"Bę"}).bytes());
  const std::string target = dir.write("g.ini", TableToIniForm(game));
  Merge(dir.write("m.ini", TableToIniForm(mod)), target);
  const TabTable merged = IniFormToTable(dir.read("g.ini"));
  ASSERT_EQ(merged.columns.size(), 3u);
  EXPECT_EQ(merged.columns[2].heading, u"Polski");
  EXPECT_EQ(Column(merged, 2), (std::vector<std::u16string>{u"", u"Bę"}));
}

TEST(IniForm, KeysKeepTheirLetterCaseForReadersThatIgnoreIt) {
  struct Case {
    const char16_t* key;
    const char* encoded;
  } cases[] = {{u"BYE", "BYE"}, {u"bye", "bye\\^7"}, {u"Bye", "Bye\\^6"}, {u"LAS_A", "LAS_A"},
               {u"Quest 1", "Quest 1\\^E1"}, {u"x=1", "x\\u003D1\\^1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeIniKey(c.key), c.encoded);
    EXPECT_EQ(DecodeIniText(c.encoded, false), c.key);
  }
}

// Text that does not form a complete or known escape is kept as written instead of failing.
TEST(IniForm, DecodingIsForgiving) {
  // a value cut by the reader's length limit ends in half an escape
  EXPECT_EQ(DecodeIniText("abc\\u00", false), u"abc\\u00");
  EXPECT_EQ(DecodeIniText("abc\\", false), u"abc\\");
  EXPECT_EQ(DecodeIniText("x\\qy\\#", false), u"x\\qy\\#");
  // The flag chooses how a byte that is not valid UTF-8 decodes. With false it becomes U+FFFD;
  // with true it is kept as U+DC00 plus the byte, so 0xC3 gives U+DCC3.
  EXPECT_EQ(DecodeIniText("\xC3", false), u"\xFFFD");
  EXPECT_EQ(DecodeIniText("\xC3", true), u"\xDCC3");
  // The three rejected inputs are: no header section, a header with no column sections, and an
  // unknown format number.
  EXPECT_THROW(IniFormToTable("[ID]\r\na=b\r\n"), vks::tables::EInvalidImage);
  EXPECT_THROW(IniFormToTable("[TAB0 format=1 time=0]\r\n"), vks::tables::EInvalidImage);
  EXPECT_THROW(IniFormToTable("[TAB0 format=7 time=0]\r\n[ID]\r\na=a\r\n"), vks::tables::EInvalidImage);
  // A 70000-unit value is over the 65535 limit. Reading it into a table succeeds, and only writing
  // the TAB0 rejects it. The direct conversion rejects it as well.
  const std::string tooLong = "[TAB0 format=1 time=0]\r\n[T]\r\na=" + std::string(70000, 'x') + "\r\n";
  EXPECT_THROW(WriteTab0(IniFormToTable(tooLong)), vks::tables::EInvalidImage);
  EXPECT_THROW(IniFormToTab0(tooLong), vks::tables::EInvalidImage);
}

TEST(IniForm, ProgramsRoundTripAndErrors) {
  TempDir dir;
  // Duplicate keys and a value with a leading blank must survive both programs byte for byte.
  const std::string table = Tab0Builder().header(1, 1, 3, 2).block(u"ID", {u"k", u"k"}).block(u"T", {u" v", u"w"}).bytes();
  dir.write("x.tab0", table);
  EXPECT_EQ(RunProgram(ToolPath("Pellwick.exe"), {dir / "x.tab0"}).exitCode, 0);
  EXPECT_EQ(RunProgram(ToolPath("Quarnel.exe"), {dir / "x.ini"}).exitCode, 0);
  EXPECT_EQ(dir.read("x.tab"), table);

  // A table of several megabytes goes out in pieces: the same bytes as made whole.
  std::vector<std::u16string> keys, texts;
  for (int i = 0; i < 40000; ++i) {
    keys.push_back(u"KEY_" + vks::tables::Utf8ToUtf16(std::to_string(i)));
    texts.push_back(u"Zeile " + vks::tables::Utf8ToUtf16(std::to_string(i)) + u" mit Umlauten äöü und\nUmbruch ");
  }
  const std::string big = Tab0Builder().header(1, 1, 7, 2).block(u"ID", keys).block(u"German", texts).bytes();
  dir.write("big.tab", big);
  ASSERT_EQ(RunProgram(ToolPath("Pellwick.exe"), {dir / "big.tab"}).exitCode, 0);
  // 2u << 20 is 2097152 bytes, so the ini file is over 2 MiB.
  EXPECT_GT(dir.read("big.ini").size(), 2u << 20);
  EXPECT_EQ(dir.read("big.ini"), Tab0ToIniForm(big));
  // The source is removed so the compared big.tab is the one Quarnel writes.
  std::filesystem::remove(dir / "big.tab");
  ASSERT_EQ(RunProgram(ToolPath("Quarnel.exe"), {dir / "big.ini"}).exitCode, 0);
  EXPECT_EQ(dir.read("big.tab"), big);

  const struct {
    const char* program;
    const char* input;
    std::string output;
  } refusals[] = {{"Pellwick.exe", "empty.tab", "EReadError: Stream read error\n"},
                  {"Pellwick.exe", "missing.tab",
                   "EFOpenError: Cannot open file \"" + dir.path() + "missing.tab\". No such file or directory\n"},
                  {"Quarnel.exe", "empty.ini",
                   "EInvalidImage: No table header section \"[TAB0 format=...]\" in the ini file.\n"}};
  dir.write("empty.tab", "");
  dir.write("empty.ini", "");
  // Each refusal must exit with code 1 and print the exception class, a colon and the message,
  // matched exactly.
  for (const auto& r : refusals) {
    const ProgramRun run = RunProgram(ToolPath(r.program), {dir / r.input});
    EXPECT_EQ(run.exitCode, 1) << r.input;
    EXPECT_EQ(run.output, r.output) << r.input;
  }

  // A header with zero columns. The failed conversion must leave no bad.ini behind, and the same
  // holds for worse.tab below.
  dir.write("bad.tab", Tab0Builder().header(1, 1, 0, 0).bytes());
  const ProgramRun bad = RunProgram(ToolPath("Pellwick.exe"), {dir / "bad.tab"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.output, "EInvalidImage: Inavlid language count.\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.ini"));
  dir.write("worse.ini", "[no table]\r\n");
  EXPECT_EQ(RunProgram(ToolPath("Quarnel.exe"), {dir / "worse.ini"}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "worse.tab"));
  // With no argument Quarnel exits with 2, distinct from the 1 used for a rejected file.
  EXPECT_EQ(RunProgram(ToolPath("Quarnel.exe"), {}).exitCode, 2);
}
