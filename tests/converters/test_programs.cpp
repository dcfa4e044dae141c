// OrvexCSV and OrvexTAB run as processes: command lines, printed lines, exit
// codes, output files and their times, and the wait after an error.
#include "ConverterSupport.h"
#include "converters/TabFormat.h"
#include "support/KillPoints.h"
#include "converters/TableText.h"
#include "files/AtomicFile.h"
#include "platform/process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vks::test;
using vks::tables::ReadTab0;

namespace {

const std::string Csv = ToolPath("OrvexCSV.exe");
const std::string Tab = ToolPath("OrvexTAB.exe");

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

void SetModified(const std::string& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Files of a folder, for checking that no temporary file stays behind.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const std::u16string SampleText = u"ID\tEnglish\tGerman\r\nk1\t\" lead\"\tÄrger\r\nk2\t\"a\"\"b\"\tx\\ty\r\n";

}  // namespace

TEST(ConverterPrograms, UsageTexts) {
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {Csv, {}, "Orvex CSV to TAB converter (v0.1)\n\nUsage: OrvexCSV.exe [--x360] \"<Path\\File.csv>\"\n\n"},
      {Csv, {""}, "Orvex CSV to TAB converter (v0.1)\n\nUsage: OrvexCSV.exe [--x360] \"<Path\\File.csv>\"\n\n"},
      {Tab, {}, "Orvex TAB to CVS converter (v0.1)\n\nUsage: OrvexTAB.exe \"<Path\\File.tab>\"\n\n"},
      {Tab, {"", "more"}, "Orvex TAB to CVS converter (v0.1)\n\nUsage: OrvexTAB.exe \"<Path\\File.tab>\"\n\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram(c.program, c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, c.text);
  }
}

TEST(ConverterPrograms, AfterAnErrorTheyWaitForOneInputLine) {
  for (const std::string& program : {Csv, Tab}) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      close(in[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << program << " ended without waiting";
    ASSERT_EQ(write(in[1], "\n", 1), 1);
    close(in[1]);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

TEST(ConverterPrograms, HiddenStartNeverHangs) {
  // started the launcher's way: standard handles on /dev/null, no time-out
  TempDir dir;
  const std::string bad = dir.write("bad.tab", "TAB0 too short");
  EXPECT_EQ(vks::process::runHiddenAndWait(Tab, {bad}), 1);
  EXPECT_EQ(vks::process::runHiddenAndWait(Csv, {dir / "missing.csv"}), 1);
  EXPECT_EQ(vks::process::runHiddenAndWait(Csv, {}), 2);
  // a line on standard input ends the wait as well
  EXPECT_EQ(RunProgram(Csv, {}, {}, Input::OneLine).exitCode, 2);
}

TEST(ConverterPrograms, CsvToTab0) {
  TempDir dir;
  const std::string csv = dir.write("text.csv", Utf16Le(SampleText));
  SetModified(csv, 1700000000, 123456700);
  const ProgramRun run = RunProgram(Csv, {csv, "ignored"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");  // nothing printed on success
  const auto table = ReadTab0(dir.read("text.tab0"));
  EXPECT_EQ(table.stringFormat, vks::tables::Utf16Strings);
  EXPECT_EQ(table.timeStamp, 116444736000000000ULL + 17000000001234567ULL);
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.columns[1].values, (std::vector<std::u16string>{u" lead", u"a\"b"}));
  EXPECT_EQ(table.columns[2].values, (std::vector<std::u16string>{u"Ärger", u"x\ty"}));
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"text.csv", "text.tab0"}));
}

TEST(ConverterPrograms, X360OptionAndItsTimeStamp) {
  TempDir dir;
  const std::string german = dir.write("de_German.csv", Utf16Le(SampleText));
  const std::string plain = dir.write("de.csv", Utf16Le(SampleText));
  SetModified(german, 1600000000, 0);
  SetModified(plain, 1600000000, 0);

  EXPECT_EQ(RunProgram(Csv, {"--x360", german}).exitCode, 0);
  auto table = ReadTab0(dir.read("de_German.tab0"));
  EXPECT_EQ(table.stringFormat, vks::tables::AnsiStrings);
  EXPECT_EQ(table.timeStamp, 116444736000000000ULL + 16000000000000000ULL);

  EXPECT_EQ(RunProgram(Csv, {"--x360", plain}).exitCode, 0);
  table = ReadTab0(dir.read("de.tab0"));
  EXPECT_EQ(table.stringFormat, vks::tables::AnsiStrings);
  EXPECT_EQ(table.timeStamp, 0u);
  EXPECT_EQ(table.columns[2].values[0], u"Ärger");

  // letter case counts: --X360 is taken as the input file
  const ProgramRun upper = RunProgram(Csv, {"--X360", plain}, dir.path());
  EXPECT_EQ(upper.exitCode, 1);
  EXPECT_EQ(upper.output, "EFOpenError: Cannot open file \"" + dir.path() + "--X360\". No such file or directory\n");
}

TEST(ConverterPrograms, CsvErrorsLeaveNoOutput) {
  TempDir dir;
  const struct {
    std::string content;
    std::string line;
  } cases[] = {
      {Utf16Le(u"A\tB\r\n1\t2\t3\r\n"), "EInvalidImage: Too many entries in line 2.\n"},
      {Utf16Le(u"\r\nA\r\n"), "EInvalidImage: No columns in the first line.\n"},
      {"\xFF\xFE" "A\x00\t", "EEncodingError: Incomplete UTF-16 text: the file has an odd number of bytes.\n"},
      {Utf16Le(u"A\r\n" + std::u16string(65536, u'x')),
       "EInvalidImage: Line 2, column 1: Value too long: 65536 code units, at most 65535.\n"},
  };
  for (const auto& c : cases) {
    const std::string csv = dir.write("bad.csv", c.content);
    const ProgramRun run = RunProgram(Csv, {csv});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, c.line);
    EXPECT_FALSE(Exists(dir / "bad.tab0"));
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"bad.csv"});
  }
}

TEST(ConverterPrograms, Tab0ToCsvWithTimes) {
  TempDir dir;
  const uint64_t stamp = 133500000001234567ULL;  // 100 ns precision
  const std::string tab = dir.write("strings.tab", Tab0Builder()
                                                       .header(1, 1, stamp, 2)
                                                       .block(u"ID", {u"a", u"b"})
                                                       .block(u"Text", {u"x y"})
                                                       .bytes());
  dir.write("strings.csv", "old content");
  const ProgramRun run = RunProgram(Tab, {tab});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, dir / "strings.csv\n");
  const FileTimes times = TimesOf(dir / "strings.csv");  // before reading it changes the access time
  EXPECT_EQ(ToFileTime(times.modified), stamp);
  EXPECT_EQ(ToFileTime(times.accessed), stamp);
  EXPECT_EQ(dir.read("strings.csv"), Utf16Le(u"ID\tText\r\na\tx y\r\nb\r\n"));
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"strings.csv", "strings.tab"}));
}

TEST(ConverterPrograms, ZeroTimeStampIsApplied) {
  // 1601-01-01: the file system keeps its earliest time instead (1901 on ext4)
  TempDir dir;
  const std::string tab = dir.write("x.tab", Tab0Builder().header(1, 0, 0, 1).block(u"A", {u"v"}, 0).bytes());
  ASSERT_EQ(RunProgram(Tab, {tab}).exitCode, 0);
  EXPECT_LT(TimesOf(dir / "x.csv").modified.tv_sec, -2000000000);  // before 1907
}

TEST(ConverterPrograms, RelativePathAndNameWithoutExtension) {
  TempDir dir;
  dir.write("sub dir/plain", Tab0Builder().header(1, 1, 0, 1).block(u"A", {}).bytes());
  const ProgramRun run = RunProgram(Tab, {"sub dir/plain"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, dir / "sub dir/plain.csv\n");
  EXPECT_TRUE(Exists(dir / "sub dir/plain.csv"));
}

TEST(ConverterPrograms, TabErrorsLeaveNoOutput) {
  TempDir dir;
  const struct {
    std::string content;
    std::string line;
  } cases[] = {
      {Tab0Builder().header(2, 1, 0, 1).block(u"A", {}).bytes(), "EInvalidImage: Unknown file version.\n"},
      {Tab0Builder().header(1, 1, 0, 0).bytes(), "EInvalidImage: Inavlid language count.\n"},
      {Tab0Builder().header(1, 1, 0, 2).block(u"A", {u"1"}).block(u"B", {u"1", u"2"}).bytes(),
       "EInvalidImage: Too many entries in laguage block.\n"},
      {Tab0Builder().header(1, 1, 0, 1).block(u"A", {u"1"}, 1, 2).bytes(), "EReadError: Stream read error\n"},
  };
  for (const auto& c : cases) {
    const std::string tab = dir.write("bad.tab", c.content);
    const ProgramRun run = RunProgram(Tab, {tab});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, c.line);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"bad.tab"});
  }
  const ProgramRun missing = RunProgram(Tab, {dir / "none.tab"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "EFOpenError: Cannot open file \"" + dir.path() + "none.tab\". No such file or directory\n");
}

TEST(ConverterPrograms, OutputThatCannotBeCreated) {
  // a folder stands where the output should go
  TempDir dir;
  const std::string csv = dir.write("t.csv", Utf16Le(u"A\r\n"));
  std::filesystem::create_directory(dir / "t.tab0");
  const ProgramRun run = RunProgram(Csv, {csv});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "EFCreateError: Cannot create file \"" + dir.path() + "t.tab0\". Is a directory\n");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"t.csv", "t.tab0"}));
}

// Under a file size limit (ulimit -f) a write beyond it fails and is
// reported like any failed write; the converter does not die of SIGXFSZ and
// leaves no output behind.
TEST(ConverterPrograms, FileSizeLimitIsAWriteError) {
  TempDir dir;
  std::u16string text = u"ID\tEnglish\r\n";
  for (int i = 0; i < 5000; ++i) text += u"key" + std::u16string(1, char16_t(u'a' + i % 26)) + u"\ta line of text\r\n";
  const std::string csv = dir.write("big.csv", Utf16Le(text));
  const ProgramRun run = RunProgram("/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" \"$1\"", Csv, csv});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("File too large"), std::string::npos) << run.output;
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"big.csv"}));
}

TEST(ConverterPrograms, OnlyRegularFilesAreRead) {
  // a FIFO without writer would block a plain open for ever
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0644), 0);
  const ProgramRun fifo = RunProgram(Csv, {dir / "pipe.csv"});
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_EQ(fifo.output, "EFOpenError: Cannot open file \"" + dir.path() + "pipe.csv\". Not a regular file\n");
  const ProgramRun folder = RunProgram(Tab, {dir.path()});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_EQ(folder.output.rfind("EFOpenError: Cannot open file", 0), 0u);
}

TEST(ConverterPrograms, RoundTripCsvTabCsv) {
  TempDir dir;
  std::u16string text = u"ID\tEnglish\tРусский\t中文\r\n";
  for (int i = 0; i < 200; ++i)
    text += u"key" + vks::tables::Utf8ToUtf16(std::to_string(i)) + u"\t\" text with \"\"quotes\"\" \"\tстрока\\r\\nдва\t" +
            (i % 3 ? u"文字\\t" : u"") + u"\r\n";
  const std::string csv = dir.write("round.csv", Utf16Le(text));
  ASSERT_EQ(RunProgram(Csv, {csv}).exitCode, 0);
  const std::string first = dir.read("round.tab0");
  ASSERT_EQ(RunProgram(Tab, {dir / "round.tab0"}).exitCode, 0);
  EXPECT_EQ(dir.read("round.csv"), Utf16Le(text));  // the text form comes back as written
  // the text table now carries the table's time stamp, so the second table is the same bytes
  ASSERT_EQ(RunProgram(Csv, {csv}).exitCode, 0);
  EXPECT_EQ(dir.read("round.tab0"), first);
}

// Legal long names convert: the temporary output name never exceeds the
// 255 bytes a name may have.
TEST(ConverterPrograms, LongNamesConvert) {
  const struct {
    size_t inputSize;
    const char* extension;
  } cases[] = {{236, ".csv"}, {254, ".csv"} /* its .tab0 has 255 bytes */, {236, ".tab"}, {255, ".tab"}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string stem(c.inputSize - std::string(c.extension).size(), 'L');
    const bool fromText = std::string(c.extension) == ".csv";
    const std::string input =
        dir.write(stem + c.extension, fromText ? Utf16Le(SampleText)
                                               : Tab0Builder().header(1, 1, 0, 1).block(u"ID", {u"k"}).bytes());
    const ProgramRun run = RunProgram(fromText ? Csv : Tab, {input});
    EXPECT_EQ(run.exitCode, 0) << c.inputSize << c.extension << ": " << run.output;
    const std::string output = stem + (fromText ? ".tab0" : ".csv");
    std::vector<std::string> expected{stem + c.extension, output};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dir.path()), expected);
  }
}

TEST(ConverterPrograms, LegacyTextWithoutByteOrderMarkIsRefused) {
  TempDir dir;
  // Latin-1 bytes in the second line: no UTF-8, no byte-order mark.
  const std::string csv = dir.write("legacyMod_German.csv", "ID\tGerman\r\nGREET\tGr\xFC\xDF" "e\r\n");
  const ProgramRun run = RunProgram(Csv, {csv});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Line 2 is not UTF-8 text (byte $FC)"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "legacyMod_German.tab0"));
  // The same bytes in the 8-bit table format stay as they are.
  EXPECT_EQ(RunProgram(Csv, {"--x360", csv}).exitCode, 0);
}

TEST(TableText, FindsTheFirstByteThatIsNotUtf8) {
  struct Case {
    const char* bytes;
    size_t bad;
  } cases[] = {
      {"plain ascii", std::string_view::npos}, {"gr\xC3\xBC\xC3\x9F" "e", std::string_view::npos},
      {"\xF0\x9F\x98\x80", std::string_view::npos}, {"a\xFC", 1}, {"\xC0\xAF", 0} /* overlong */,
      {"\xED\xA0\x80", 0} /* surrogate */, {"\xF4\x90\x80\x80", 0} /* above U+10FFFF */, {"ok\xE2\x82", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(vks::tables::FirstInvalidUtf8(c.bytes), c.bad) << c.bytes;
  EXPECT_EQ(vks::tables::LineNumberAt("a\r\nb\rc\nd", 8), 4u);
  EXPECT_EQ(vks::tables::LineNumberAt("a\r\nb", 3), 2u);
}

// OrvexTAB killed at many moments while it writes a big text table over an
// earlier one: the .csv is the earlier one or the complete new one.
TEST(ConverterPrograms, KilledConverterLeavesOldOrCompleteResult) {
  TempDir dir;
  std::vector<std::u16string> ids, texts;
  for (int i = 0; i < 60000; ++i) {
    std::string id = "key" + std::to_string(i), text = "some text of row " + std::to_string(i);
    ids.emplace_back(id.begin(), id.end());
    texts.emplace_back(text.begin(), text.end());
  }
  const std::string tab =
      dir.write("big.tab", Tab0Builder().header(1, 1, 0, 2).block(u"ID", ids).block(u"Text", texts).bytes());
  ASSERT_EQ(RunProgram(Tab, {tab}).exitCode, 0);
  const std::string complete = dir.read("big.csv");
  dir.write("big.csv", "earlier result");
  // A kill inside the write leaves the writer's temporary file beside the result.
  // The kills are timed from the converter's first write in the folder, as
  // reading the table takes most of its run (the more so with sanitizers).
  // The child becomes the converter: its clean exit ends the run.
  const int cuts = vks::test::killsThatCut({
      .run = [&] {
        execl(Tab.c_str(), Tab.c_str(), tab.c_str(), (char*)nullptr);
        throw std::runtime_error("cannot start " + Tab);
      },
      .check =
          [&] {
            std::string now = dir.read("big.csv");
            EXPECT_TRUE(now == complete || now == "earlier result") << "torn result of " << now.size() << " bytes";
            vks::files::removeStaleTemporaries(dir.path());
            dir.write("big.csv", "earlier result");
          },
      .cut = [&](pid_t child) { return vks::test::writerTemporaryIn(dir.path(), child); },
      .points = 16,
      .clock = vks::test::KillClock{dir.path()},
  });
  EXPECT_GT(cuts, 0) << "no kill cut the write";
}
