// Speed of the savegame parking and of the mod scan, each against a reference
// run on the same files in the same process:
//   parking: park N savegames in Mods1 and bring them back, against
//            `mv` moving the same files out and back;
//   scan:    ScanModFolders over M mod folders, against `find` listing them.
// Each pair runs three times; the medians and their ratio are printed.
//
//   modsbench [savegames, default 20000] [mod folders, default 1000] [scratch folder]
//
// integrate: "Prepare game" of N and of 10N mods with one patch archive each
//            into one game folder, with the folder cache's inotify watches on
//            and off (as where the per-user watch limit is 0); the growth
//            from N to 10N is printed for each (linear: 10x).
//
//   modsbench integrate [N, default 1000] [scratch folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/mods/IntegrationRun.h"
#include "core/mods/ModList.h"
#include "core/mods/SavegameParking.h"
#include "platform/foldercache.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Rounds = 3;
const std::vector<std::string> Set = {"Bench Mod A", "Bench Mod B"};

void writeFile(const stdfs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Runs a program with its arguments (no shell); false unless it exits with 0.
bool run(const std::vector<std::string>& args, bool quiet = false) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (quiet) {
      FILE* devNull = std::fopen("/dev/null", "w");
      if (devNull) ::dup2(fileno(devNull), 1);
    }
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

// mv of every file of from into to, in argument lists of a bounded size.
void moveAllWithMv(const std::string& from, const std::string& to, const std::vector<std::string>& names) {
  const size_t perCall = 4000;
  for (size_t i = 0; i < names.size(); i += perCall) {
    std::vector<std::string> args = {"mv", "-n", "-t", to};
    for (size_t j = i; j < std::min(names.size(), i + perCall); ++j) args.push_back(from + names[j]);
    if (!run(args)) throw std::runtime_error("mv failed");
  }
}

double timed(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* what, double ours, double reference, const char* referenceName, double goal) {
  double ratio = ours / reference;
  std::printf("%-8s ours %8.3f s   %-5s %8.3f s   ratio %6.2f (goal at most %.0fx) %s\n", what, ours, referenceName,
              reference, ratio, goal, ratio <= goal ? "ok" : "MISSED");
}

void benchParking(const std::string& root, int count) {
  const std::string saves = root + "/saves/";
  stdfs::create_directories(saves);
  writeFile(saves + "UserOptions.ini", "options");
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("save" + std::to_string(i) + ".sav");
    writeFile(saves + names.back(), "savegame " + std::to_string(i));
  }
  std::vector<double> ours, reference;
  for (int r = 0; r < Rounds; ++r) {
    vks::RunReport quiet;
    ours.push_back(timed([&] {
      auto parked = vks::mods::ParkModSetSaves(saves, Set, quiet);
      auto back = vks::mods::ParkAfterIntegration(saves, Set, true, quiet);
      if (parked.Moved != count || back.Moved != count) throw std::runtime_error("parking moved too few");
    }));
    const std::string target = saves + "Ref/";
    reference.push_back(timed([&] {
      stdfs::create_directory(target);
      writeFile(target + "Modslist.txt", "Bench Mod A\r\nBench Mod B\r\n");
      moveAllWithMv(saves, target, names);
      moveAllWithMv(target, saves, names);
      stdfs::remove(target + "Modslist.txt");
      stdfs::remove(target);
    }));
  }
  std::printf("parking: %d savegames, park and bring back\n", count);
  report("parking", median(ours), median(reference), "mv", 2);
}

void benchScan(const std::string& root, int count) {
  const std::string app = root + "/launcher/";
  for (int i = 0; i < count; ++i) {
    stdfs::path mod = stdfs::path(app) / "FanMods" / ("Mod" + std::to_string(i));
    stdfs::create_directories(mod / "common");
    writeFile(mod / "common" / ("Mod" + std::to_string(i) + ".p0x"), "patch");
    writeFile(mod / "example.jpg", "jpeg");
    writeFile(mod / "readme.txt", "description");
    writeFile(mod / "ModName.ini", "[Name]\r\nCaption=Mod number " + std::to_string(i) + "\r\n");
  }
  std::vector<double> ours, reference;
  for (int r = 0; r < Rounds; ++r) {
    ours.push_back(timed([&] {
      if (vks::mods::ScanModFolders(app).Mods.size() != size_t(count)) throw std::runtime_error("scan missed mods");
    }));
    reference.push_back(timed([&] {
      if (!run({"find", app + "FanMods"}, true)) throw std::runtime_error("find failed");
    }));
  }
  std::printf("scan: %d mod folders (patch, picture, readme, ModName.ini each)\n", count);
  report("scan", median(ours), median(reference), "find", 3);
}

// One integration of the first count mods of root's launcher folder into an
// empty game folder; its time.
double integrateOnce(const std::string& root, int count) {
  const std::string app = root + "/launcher/", game = root + "/game/", saves = root + "/saves/";
  stdfs::remove_all(game);
  stdfs::create_directories(game + "Data/common");
  stdfs::create_directories(game + "Data/compiled");
  stdfs::create_directories(saves);
  for (const char* record : {"fdm.dat", "flm.dat"}) stdfs::remove(app + record);
  run({"sync", "-f", root});
  vks::fs::FolderCache::instance().clear();
  vks::mods::IntegrationSettings settings;
  settings.AppDir = app;
  settings.GameDir = game;
  settings.SaveGamesDir = saves;
  for (int i = 0; i < count; ++i)
    settings.Mods.push_back({"Mod " + std::to_string(i), app + "FanMods/Mod" + std::to_string(i) + "/"});
  vks::RunReport quiet;
  vks::mods::IntegrationResult result;
  const double seconds = timed([&] { result = vks::mods::RunIntegration(settings, quiet); });
  if (!result.Complete() || result.PatchesAdded.size() != size_t(count))
    throw std::runtime_error("the integration left mods out: " + result.Error +
                             (result.Problems.empty() ? "" : result.Problems[0]));
  return seconds;
}

void benchIntegrate(const std::string& root, int count) {
  for (int i = 0; i < 10 * count; ++i) {
    const stdfs::path mod = stdfs::path(root) / "launcher/FanMods" / ("Mod" + std::to_string(i));
    stdfs::create_directories(mod / "common");
    writeFile(mod / "common" / ("mod" + std::to_string(i) + ".p0x"), "patch " + std::to_string(i));
  }
  std::printf("integrate: %d and %d mods, one patch archive each\n", count, 10 * count);
  double largeWithWatches = 0;
  for (const bool watches : {true, false}) {
    vks::fs::FolderCache::instance().setWatching(watches);
    std::vector<double> small, large;
    for (int r = 0; r < Rounds; ++r) {
      small.push_back(integrateOnce(root, count));
      large.push_back(integrateOnce(root, 10 * count));
    }
    const double s = median(small), l = median(large);
    if (watches) largeWithWatches = l;
    std::printf("%-12s %6d mods %8.3f s   %6d mods %8.3f s   growth %6.2fx (linear 10x) %s\n",
                watches ? "watches on" : "watches off", count, s, 10 * count, l, l / s, l / s <= 15 ? "ok" : "MISSED");
    if (!watches) std::printf("watches off/on at %d mods: %.2f\n", 10 * count, l / largeWithWatches);
  }
  vks::fs::FolderCache::instance().setWatching(true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "integrate") {
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    char templ[] = "/tmp/modsbench.XXXXXX";
    const std::string root = argc > 3 ? std::string(argv[3]) : (::mkdtemp(templ) ? templ : "");
    if (root.empty() || count <= 0) return 1;
    int status = 0;
    try {
      benchIntegrate(root, count);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "modsbench: %s\n", e.what());
      status = 1;
    }
    if (argc <= 3) stdfs::remove_all(root);
    return status;
  }
  int savegames = argc > 1 ? std::atoi(argv[1]) : 20000;
  int modFolders = argc > 2 ? std::atoi(argv[2]) : 1000;
  std::string root = argc > 3 ? argv[3] : "";
  bool ownRoot = root.empty();
  if (ownRoot) {
    char templ[] = "/tmp/modsbench.XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    root = templ;
  }
  try {
    benchParking(root, savegames);
    benchScan(root, modFolders);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "modsbench: %s\n", e.what());
    if (ownRoot) stdfs::remove_all(root);
    return 1;
  }
  if (ownRoot) stdfs::remove_all(root);
  return 0;
}
