// Times OrvexCSV and OrvexTAB on a generated table of 100,000 rows by 10
// columns against iconv transcoding the same text between UTF-16LE and UTF-8,
// both as processes (whole program, files on disk) and in this process
// (conversion routines against iconv(3) on buffers). Prints times and ratios.
#include "converters/TabFormat.h"
#include "converters/TableFiles.h"
#include "converters/TableText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iconv.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so each spawned tool inherits this program's environment, including the
// PATH that lets "iconv" be found by name.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Repeats = 5;

// Best of a few runs, in milliseconds.
double Best(const std::function<void()>& run) {
  // Starts above any real time so the first run always replaces it. The result is the fastest of
  // the Repeats runs, so one slow run cannot skew the ratios.
  double best = 1e300;
  for (int i = 0; i < Repeats; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

std::u16string GenerateText(size_t rows, size_t columns) {
  const std::u16string words[] = {u"sword",  u"Schwert", u"épée",    u"меч",   u"剣",    u"검",
                                  u"السيف", u"ξίφος",   u"חרב",     u"dao",   u"😀⚔",   u"Ärger"};
  // A fixed seed makes every run build the same table, so times from separate runs can be
  // compared.
  std::mt19937 random(42);
  std::u16string text;
  // Header row: column c is named Lang followed by the letter 'A' + c, so ten columns give LangA
  // to LangJ, separated by tabs.
  for (size_t c = 0; c < columns; ++c) text += (c ? u"\t" : u"") + std::u16string(u"Lang") + char16_t(u'A' + c);
  text += u"\r\n";
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      if (c) text += u'\t';
      if (c == 0) {
        // The first column holds a row key, ID_0, ID_1 and so on, and never gets quotes or
        // escapes.
        text += u"ID_" + vks::tables::Utf8ToUtf16(std::to_string(r));
        continue;
      }
      std::u16string value;
      // Each cell holds 2 to 7 words, since random() % 6 ranges over 0 to 5.
      const int count = 2 + int(random() % 6);
      for (int w = 0; w < count; ++w) value += (w ? u" " : u"") + words[random() % std::size(words)];
      // Cases 0, 1 and 2 each hit about one cell in five, and cases 3 and 4 leave the words plain.
      // Case 0 appends a literal backslash followed by n, not a line break.
      switch (random() % 5) {
        case 0: value += u"\\n" + words[random() % std::size(words)]; break;       // escape
        case 1: value = u"\"" + value + u" \"\"quoted\"\"\""; break;                 // quotes
        case 2: value = u"\" " + value + u"\""; break;                               // leading blank
        default: break;
      }
      text += value;
    }
    text += u"\r\n";
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  vks::tables::WriteFileAtomically(path, bytes);
}

// An empty in or out path connects the child's standard input or output to /dev/null, and standard
// error is inherited. A failed start or any non-zero or abnormal exit ends the whole benchmark, so
// the value returned is always 0.
int Run(const std::vector<std::string>& args, const std::string& in = {}, const std::string& out = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return 0;
}

std::string Iconv(const char* from, const char* to, const std::string& input) {
  iconv_t cd = iconv_open(to, from);
  // UTF-16LE to UTF-8 turns 2 input bytes into at most 3, and UTF-8 to UTF-16LE turns 1 byte (an
  // ASCII letter) into at most 2. So twice the input plus slack holds either direction in a single
  // iconv call.
  std::string out(input.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* o = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
    std::perror("iconv");
    std::exit(1);
  }
  iconv_close(cd);
  // outLeft counts the buffer bytes iconv left unused, so this trims the string to the bytes it
  // wrote.
  out.resize(out.size() - outLeft);
  return out;
}

void Report(const char* what, double ms, double reference) {
  // The goal is met when the tool takes at most twice iconv's time: 150 ms against 80 ms gives a
  // ratio of 1.88, which is met.
  std::printf("  %-44s %9.1f ms   ratio to iconv %5.2f  %s\n", what, ms, ms / reference,
              ms <= 2 * reference ? "(goal met: at least half as fast)" : "(goal missed)");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vks::tables;
  // strtoul yields 0 for text that is not a number, and such a table has only its header row.
  const size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  char folderTemplate[] = "/tmp/vks-bench-XXXXXX";
  const std::string folder = std::string(mkdtemp(folderTemplate)) + "/";
  const std::string csv = folder + "table.csv", tab0 = folder + "table.tab0", utf8 = folder + "table-utf8.txt";
  const std::string csvTool = std::string(VKS_TOOLS_DIR) + "/OrvexCSV.exe";
  const std::string tabTool = std::string(VKS_TOOLS_DIR) + "/OrvexTAB.exe";

  const std::u16string text = GenerateText(rows, 10);
  ByteWriter utf16;
  // The bytes FF FE are the UTF-16LE byte order mark. The file and ConvertTextToTab0 get them,
  // while utf16Body drops them for iconv(3).
  utf16.write("\xFF\xFE");
  utf16.writeUnits(text);
  const std::string utf16Bytes = utf16.data();
  const std::string utf16Body = utf16Bytes.substr(2);
  const std::string utf8Bytes = Utf16ToUtf8(text);
  WriteFile(csv, utf16Bytes);
  WriteFile(utf8, utf8Bytes);
  std::printf("table: %zu rows x 10 columns, %.1f MB as UTF-16LE, %.1f MB as UTF-8; best of %d runs\n", rows,
              utf16Bytes.size() / 1e6, utf8Bytes.size() / 1e6, Repeats);

  std::printf("processes (whole programs, files on disk):\n");
  const double iconvToUtf8 = Best([&] { Run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", csv}, {}, folder + "o1"); });
  const double iconvToUtf16 = Best([&] { Run({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", utf8}, {}, folder + "o2"); });
  const double csvToTab = Best([&] { Run({csvTool, csv}); });
  // This program writes nothing at the tab0 path itself, and this runs after the OrvexCSV runs on
  // table.csv.
  const double tabToCsv = Best([&] { Run({tabTool, tab0}); });
  std::printf("  %-44s %9.1f ms\n", "iconv UTF-16LE -> UTF-8", iconvToUtf8);
  std::printf("  %-44s %9.1f ms\n", "iconv UTF-8 -> UTF-16LE", iconvToUtf16);
  Report("OrvexCSV (text table -> TAB0)", csvToTab, iconvToUtf8);
  Report("OrvexTAB (TAB0 -> text table)", tabToCsv, iconvToUtf16);

  std::printf("in process (buffers, no file I/O):\n");
  // Built once, outside the timing, so the format measurement covers ConvertTab0ToText alone.
  const std::string tab0Bytes = ConvertTextToTab0String(utf16Bytes, Utf16Strings, 0);
  // The result is discarded, and only the time of each conversion counts.
  const double libToUtf8 = Best([&] { Iconv("UTF-16LE", "UTF-8", utf16Body); });
  const double libToUtf16 = Best([&] { Iconv("UTF-8", "UTF-16LE", utf8Bytes); });
  const double parse = Best([&] { ConvertTextToTab0(utf16Bytes, Utf16Strings, 0); });
  const double format = Best([&] { ConvertTab0ToText(tab0Bytes); });
  std::printf("  %-44s %9.1f ms\n", "iconv(3) UTF-16LE -> UTF-8", libToUtf8);
  std::printf("  %-44s %9.1f ms\n", "iconv(3) UTF-8 -> UTF-16LE", libToUtf16);
  Report("text table -> TAB0 (ConvertTextToTab0)", parse, libToUtf8);
  Report("TAB0 -> text table (ConvertTab0ToText)", format, libToUtf16);

  // Removes the temporary folder along with everything the runs wrote into it.
  std::system(("rm -rf '" + folder + "'").c_str());
  return 0;
}
