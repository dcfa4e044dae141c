// Fills the cheat and hot-key lists (all types) from a base cheat list and a
// base hot-key list, and reads the same two files with Python's configparser
// (every section's Name, Type and Description) in the same run. Prints both
// times (best of several rounds) and their ratio; the goal is a ratio <= 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/game/CheatLists.h"
#include "platform/ini.h"

namespace {

using Clock = std::chrono::steady_clock;

void writeList(const std::string& path, const char* prefix, int count, bool withType) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < count; ++i) {
    out << "[" << prefix << i << "]\r\nName=" << prefix << "_name_" << i << "\r\n";
    if (withType) out << "Type=Type" << (i % 12) << "\r\n";
    out << "Description=What " << prefix << " " << i << " does.#NL#A second line of text about it.\r\n\r\n";
  }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int cheats = argc > 1 ? std::atoi(argv[1]) : 800;
  const int hotKeys = argc > 2 ? std::atoi(argv[2]) : 600;
  const std::string dir = std::filesystem::temp_directory_path() / ("bench-cheats-" + std::to_string(getpid())) / "";
  std::filesystem::create_directories(dir + "FanMods");
  vks::game::CheatListSources sources{dir + "FanMods/", dir + "cheats.ini", dir + "hotkeys.ini"};
  writeList(sources.baseCheats, "cheat", cheats, true);
  writeList(sources.baseHotKeys, "hotkey", hotKeys, false);

  const std::string script = dir + "read.py";
  // The script times its own reading (best of five), so the interpreter's start is not counted.
  std::ofstream(script) << "import configparser, sys, time\n"
                           "best = 1e9\n"
                           "for _ in range(5):\n"
                           "    t0 = time.perf_counter()\n"
                           "    for path, keys in ((sys.argv[1], ('Name', 'Type', 'Description')),"
                           " (sys.argv[2], ('Name', 'Description'))):\n"
                           "        p = configparser.ConfigParser(interpolation=None, strict=False)\n"
                           "        p.read(path, encoding='utf-8')\n"
                           "        rows = [[p.get(s, k, fallback='') for k in keys] for s in p.sections()]\n"
                           "    best = min(best, time.perf_counter() - t0)\n"
                           "print(best)\n";
  const std::string python = "python3 '" + script + "' '" + sources.baseCheats + "' '" + sources.baseHotKeys + "'";

  double ours = 1e9, reference = 1e9;
  size_t rows = 0;
  for (int round = 0; round < 5; ++round) {
    vks::ini::clearCache();  // every fill parses the files afresh
    auto t0 = Clock::now();
    rows = vks::game::fillHotKeyRows(sources).size() + vks::game::fillCheatRows(sources, true, "").size();
    ours = std::min(ours, seconds(Clock::now() - t0));
  }
  FILE* pipe = popen(python.c_str(), "r");
  if (!pipe || std::fscanf(pipe, "%lf", &reference) != 1 || pclose(pipe) != 0) return 1;
  std::printf("rows %zu (cheats %d, hot keys %d)\n", rows, cheats, hotKeys);
  std::printf("fill lists           %.4f s\n", ours);
  std::printf("configparser reading %.4f s\n", reference);
  std::printf("ratio fill / configparser %.2f\n", ours / reference);
  std::filesystem::remove_all(dir);
  return 0;
}
