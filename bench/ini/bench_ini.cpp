// Times GetLangLine on a language file of 3 languages with 450 texts each
// against the same lookups in a map held in memory, and the first and later
// reads of a 50 MB settings file against reading its bytes. Prints times and
// ratios.
#include "common/LangLine.h"
#include "platform/ini.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of one call in seconds, taken on the steady clock so that changes to the system clock
// do not skew it.
double seconds(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double best(int repeats, const std::function<void()>& run) {
  double b = 1e300;
  for (int i = 0; i < repeats; ++i) b = std::min(b, seconds(run));
  return b;
}

void writeText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A file that cannot be opened, or that is written short, ends the benchmark with status 1.
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::exit(1);
  std::fclose(f);
}

std::string textOf(int id, const std::string& language) {
  // Every seventh id carries a #NL# marker: ids 7 and 14 do, ids 1 to 6 do not.
  return language + " text number " + std::to_string(id) + (id % 7 ? "" : "#NL#second line");
}

const char* kLanguages[] = {"English", "Russian", "German"};

void benchLookups(const std::string& work) {
  std::string text;
  std::unordered_map<std::string, std::string> memory;
  for (const char* language : kLanguages) {
    text += std::string("[") + language + "]\r\n";
    for (int id = 1; id <= 450; ++id) {
      text += std::to_string(id) + "=" + textOf(id, language) + "\r\n";
      // The map key joins language and id with a newline, for example German, newline, 12, so keys
      // of different languages never collide.
      memory[std::string(language) + "\n" + std::to_string(id)] = textOf(id, language);
    }
  }
  std::string file = work + "/Languages.ini";
  writeText(file, text);
  SetLanguageFile(file);
  usleep(100000);  // the file is settled: its parsed form is kept

  const int rounds = 200;
  // 200 rounds over 3 languages of 450 ids give 270,000 lookups, which is the divisor for the
  // times per lookup.
  const int lookups = rounds * 3 * 450;
  // Summing the result sizes and printing them keeps the compiler from dropping the timed loops.
  size_t sink = 0;
  double ours = best(5, [&] {
    for (int r = 0; r < rounds; ++r)
      for (const char* language : kLanguages)
        for (int id = 1; id <= 450; ++id) sink += GetLangLine(language, id, "default").size();
  });
  double reference = best(5, [&] {
    for (int r = 0; r < rounds; ++r)
      for (const char* language : kLanguages)
        for (int id = 1; id <= 450; ++id) {
          auto it = memory.find(std::string(language) + "\n" + std::to_string(id));
          std::string value = it == memory.end() ? "default" : it->second;
          // The reference copies each value out of the map and replaces #NL# with CRLF, so its
          // time includes that work.
          sink += replaceSub(value, "#NL#", "\r\n").size();
        }
  });
  std::printf("GetLangLine, 3 x 450 texts: %.3f us per lookup; in-memory map: %.3f us; ratio %.1f  (%zu)\n",
              ours * 1e6 / lookups, reference * 1e6 / lookups, ours / reference, sink % 10);
}

void benchLargeSettings(const std::string& work) {
  std::string file = work + "/vks.ini";
  std::string text = "[Main]\r\nLanguage=German\r\n";
  // 50u << 20 is 52,428,800 bytes. Sections of 1000 keys are added until the text reaches that
  // size.
  for (int section = 0; text.size() < 50u << 20; ++section) {
    text += "[Section" + std::to_string(section) + "]\r\n";
    for (int k = 0; k < 1000; ++k)
      text += "key" + std::to_string(k) + "=some value of a setting " + std::to_string(section * 1000 + k) + "\r\n";
  }
  // The key looked up in the first-read timing sits after every generated section.
  text += "[PatchSettings]\r\nPatch=/games/orvex/Orvex.exe\r\n";
  writeText(file, text);
  usleep(100000);

  double rawRead = best(3, [&] {
    int fd = ::open(file.c_str(), O_RDONLY);
    std::string data(text.size(), '\0');
    size_t done = 0;
    // Reads until read returns 0 at end of file or -1 on error, each call continuing where the
    // last one stopped.
    for (ssize_t n; (n = ::read(fd, data.data() + done, data.size() - done)) > 0;) done += size_t(n);
    ::close(fd);
  });
  vks::ini::IniFile ini(file);
  double first = best(3, [&] {
    // Clearing the cache in every repeat makes each timed read a first read.
    vks::ini::clearCache();
    if (ini.readString("PatchSettings", "Patch", "") != "/games/orvex/Orvex.exe") std::exit(2);
  });
  const int reads = 10000;
  // Runs after the first-read timing, which ended with a read, so all of these are later reads.
  double later = seconds([&] {
    for (int i = 0; i < reads; ++i)
      if (ini.readString("Main", "Language", "") != "German") std::exit(2);
  });
  std::printf("%.0f MB settings file: first read %.3f s (reading its bytes %.3f s, ratio %.1f); later reads %.2f us each\n",
              text.size() / 1048576.0, first, rawRead, first / rawRead, later * 1e6 / reads);

  // Times a single key write to the 50 MB file, and the printed ratio sets it against reading the
  // raw bytes.
  double oneWrite = seconds([&] { ini.writeString("Main", "TestAccess", "1"); });
  std::printf("one write of it (whole file, flushed): %.3f s (ratio %.1f to reading its bytes)\n", oneWrite,
              oneWrite / rawRead);
}

void benchHeldWrites(const std::string& work) {
  std::string byKey = work + "/one.ini", held = work + "/held.ini";
  const int keys = 300;
  writeText(byKey, "[English]\r\n");
  writeText(held, "[English]\r\n");
  vks::ini::IniFile a(byKey), b(held);
  double oneByOne = seconds([&] {
    for (int k = 0; k < keys; ++k) a.writeString("English", std::to_string(k), "\ttext " + std::to_string(k));
  });
  double batched = seconds([&] {
    // Writes made while the batch is held reach the file once, at commit.
    vks::ini::IniBatch batch = b.holdWrites();
    for (int k = 0; k < keys; ++k) b.writeString("English", std::to_string(k), "\ttext " + std::to_string(k));
    batch.commit();
  });
  std::printf("%d writes one by one: %.3f s; held and written once: %.4f s; ratio %.0f\n", keys, oneByOne, batched,
              oneByOne / batched);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vks-bench-ini-XXXXXX";
  const char* work = ::mkdtemp(pattern);
  if (!work) return 1;
  benchLookups(work);
  benchLargeSettings(work);
  benchHeldWrites(work);
  // Removes the work folder and every file the three benchmarks left in it.
  std::system((std::string("rm -rf '") + work + "'").c_str());
  return 0;
}
