// Speed and memory of "Prepare game" on mods that carry only patch archives,
// against `cp` of the same files to the same disk, in the same run:
//   reference: cp of every patch archive into one folder (and cp followed by
//              `sync -f`, since the run flushes its copies once at the end);
//   run:       RunIntegration of the mods into a fake game folder.
// Each runs in a child process (peak memory from wait4) three times,
// alternating; the medians and their ratios are printed.
//
//   runbench [mods, default 20] [MB per mod, default 100] [scratch folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/mods/IntegrationRun.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Rounds = 3;

struct Measure {
  double seconds = 0;
  long peakKb = 0;
  bool ok = false;
};

// Runs op in a child; its time and peak resident memory.
Measure inChild(const std::function<bool()>& op) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(op() ? 0 : 1);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.peakKb = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

bool run(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writePatch(const std::string& path, size_t megabytes, int seed) {
  std::string block(1 << 20, '\0');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t mb = 0; mb < megabytes; ++mb) {
    for (size_t i = 0; i < block.size(); i += 8) block[i] = char(seed * 131 + mb * 17 + i / 8);
    out.write(block.data(), std::streamsize(block.size()));
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int modCount = argc > 1 ? std::atoi(argv[1]) : 20;
  const size_t megabytes = argc > 2 ? size_t(std::atol(argv[2])) : 100;
  const std::string scratch = (argc > 3 ? std::string(argv[3]) : stdfs::temp_directory_path().string()) +
                              "/vks-runbench-" + std::to_string(::getpid()) + "/";
  const std::string app = scratch + "launcher/", game = scratch + "Orvex/", saves = scratch + "saves/",
                    reference = scratch + "cp/";
  stdfs::create_directories(game + "Data/common");
  stdfs::create_directories(saves);
  vks::mods::IntegrationSettings settings;
  settings.AppDir = app;
  settings.GameDir = game;
  settings.SaveGamesDir = saves;
  std::vector<std::string> sources;
  for (int i = 0; i < modCount; ++i) {
    const std::string dir = app + "FanMods/Mod" + std::to_string(i) + "/";
    stdfs::create_directories(dir + "compiled");
    sources.push_back(dir + "compiled/mod" + std::to_string(i) + ".p0x");
    writePatch(sources.back(), megabytes, i);
    settings.Mods.push_back({"Mod" + std::to_string(i), dir});
  }
  std::printf("%d mods, %zu MB each, %zu MB in all, in %s\n", modCount, megabytes, megabytes * modCount,
              scratch.c_str());

  auto cleanUp = [&] {
    stdfs::remove_all(reference);
    stdfs::remove_all(game + "Data/compiled");
    stdfs::create_directories(game + "Data/compiled");
    for (const char* record : {"fdm.dat", "flm.dat"}) stdfs::remove(app + record);
    run({"sync", "-f", scratch});
  };
  auto cp = [&](bool flush) {
    stdfs::create_directories(reference);
    std::vector<std::string> args = {"cp"};
    args.insert(args.end(), sources.begin(), sources.end());
    args.push_back(reference);
    return run(args) && (!flush || run({"sync", "-f", reference}));
  };
  auto integrate = [&] {
    vks::RunReport quiet;
    auto result = vks::mods::RunIntegration(settings, quiet);
    return result.Complete();
  };

  std::vector<double> cpTimes, cpSyncTimes, runTimes;
  long cpPeak = 0, runPeak = 0;
  for (int round = 0; round < Rounds; ++round) {
    cleanUp();
    Measure c = inChild([&] { return cp(false); });
    cleanUp();
    Measure cs = inChild([&] { return cp(true); });
    cleanUp();
    Measure r = inChild(integrate);
    if (!c.ok || !cs.ok || !r.ok) {
      std::fprintf(stderr, "a run failed (cp %d, cp+sync %d, integration %d)\n", c.ok, cs.ok, r.ok);
      stdfs::remove_all(scratch);
      return 1;
    }
    cpTimes.push_back(c.seconds);
    cpSyncTimes.push_back(cs.seconds);
    runTimes.push_back(r.seconds);
    cpPeak = std::max(cpPeak, c.peakKb);
    runPeak = std::max(runPeak, r.peakKb);
    std::printf("round %d: cp %.2f s, cp+sync %.2f s, integration %.2f s\n", round + 1, c.seconds, cs.seconds,
                r.seconds);
  }
  cleanUp();
  stdfs::remove_all(scratch);
  const double cpMedian = median(cpTimes), cpSyncMedian = median(cpSyncTimes), runMedian = median(runTimes);
  std::printf("median: cp %.2f s, cp+sync %.2f s, integration %.2f s\n", cpMedian, cpSyncMedian, runMedian);
  std::printf("ratio integration/cp: %.2f, integration/(cp+sync): %.2f (goal <= 1.2)\n", runMedian / cpMedian,
              runMedian / cpSyncMedian);
  std::printf("peak memory: integration %ld KB, cp %ld KB (the benchmark's own process before the fork included)\n",
              runPeak, cpPeak);
  return 0;
}
