// Times the world-data stage (extract projects.pak, merge one mod file,
// delete the unchanged files, pack the patch) on a generated body of
// world-data scripts against extracting the same files from a zip with
// `7z x` (or `unzip` where 7z is missing), measured in the same run.
//   bench_worlddata [MiB=500] [files=5000]
#include "core/RunReport.h"
#include "core/mods/ModRecords.h"
#include "core/mods/WorldDataMerge.h"
#include "core/pak/PakWriter.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that children inherit this program's environment and PATH.
extern char** environ;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double millis(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns the child's exit status, or -1 when the child could not start or did not exit normally.
// Its standard output and error go to /dev/null.
int runQuietly(const std::vector<std::string>& command, const std::string& folder = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string cwd = stdfs::current_path();
  // The child takes its working folder from this process, so the process changes into folder for
  // the spawn and changes back right after.
  if (!folder.empty()) stdfs::current_path(folder);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (!folder.empty()) stdfs::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// command -v exits 0 only when the shell finds the program, so this tells whether the program is
// on PATH.
bool have(const char* program) { return runQuietly({"sh", "-c", std::string("command -v ") + program}) == 0; }

// Script text of about size bytes: sections of keys with varied values.
std::string scriptText(std::mt19937& random, size_t size) {
  static const char* words[] = {"lantern", "harbour", "road", "smith", "quest", "stage", "reward", "gate",
                                "north", "karth", "zandrel", "vessin", "bell", "torch", "river", "stone"};
  std::string text;
  // Keys are appended until the text reaches size, and the size is checked before each key. A file
  // can therefore end up to one key line or section header past size.
  for (int section = 0; text.size() < size; ++section) {
    text += "[Section" + std::to_string(section) + "]\r\n";
    for (int k = 0; k < 12 && text.size() < size; ++k) {
      text += std::string(words[random() % 16]) + std::to_string(k) + "=";
      // Each key holds six pairs of a word and a number, with each number below 1000.
      for (int w = 0; w < 6; ++w) text += std::string(words[random() % 16]) + " " + std::to_string(random() % 1000) + " ";
      text += "\r\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
  const size_t files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5000;
  const stdfs::path dir = stdfs::temp_directory_path() / ("vks-bench-worlddata-" + std::to_string(getpid()));
  const std::string d = dir.string() + "/";
  const std::string corpus = d + "corpus/";
  std::mt19937 random(42);
  // Integer division: the default 500 MiB over 5000 files gives 104,857 bytes per file.
  const size_t fileSize = mib * 1048576 / files;
  for (size_t i = 0; i < files; ++i) {
    // Files are spread by i % 20 and i % 7: file 17 goes to region17/area3, and file 20 goes to
    // region0/area6.
    const std::string folder = corpus + "region" + std::to_string(i % 20) + "/area" + std::to_string(i % 7) + "/";
    stdfs::create_directories(folder);
    std::ofstream(folder + "script" + std::to_string(i) + ".wrldatasc", std::ios::binary) << scriptText(random, fileSize);
  }
  const std::string game = d + "game/";
  stdfs::create_directories(game + "Data/common");
  vks::pak::PakWriter::PackFolder(corpus, game + "Data/common/projects.pak");
  // Prefers 7z, then 7zz. With neither, zip builds the archive and unzip extracts it.
  const std::string sevenZipProgram = have("7z") ? "7z" : have("7zz") ? "7zz" : "";
  const bool sevenZip = !sevenZipProgram.empty();
  const std::string zip = d + "corpus.zip";
  if (sevenZip)
    runQuietly({sevenZipProgram, "a", "-tzip", "-mx5", "-mmt=on", zip, "."}, corpus);
  else
    runQuietly({"zip", "-r", "-6", "-q", zip, "."}, corpus);
  stdfs::create_directories(d + "mod");
  std::ofstream(d + "mod/script17Mod.wrldatasc", std::ios::binary) << "[Section0]\r\nlantern0=bright\r\n[New]\r\nkey=1\r\n";
  stdfs::create_directories(d + "app");
  std::printf("world data: %zu files, %.0f MiB; projects.pak %.0f MiB\n", files, double(mib),
              stdfs::file_size(game + "Data/common/projects.pak") / 1048576.0);

  int pipeFd[2];
  if (pipe(pipeFd) != 0) return 1;
  // The stage runs in a forked child, which sends three longs back through the pipe: the time in
  // microseconds, its peak resident size in KiB, and whether it succeeded.
  pid_t pid = fork();
  if (pid == 0) {
    vks::RunReport quiet;
    bool ok = true;
    double ms = millis([&] {
      vks::mods::TModRecordWriter records(d + "app/", d + "app/saves/");
      records.Open();
      vks::mods::WorldDataMerge merge(game, quiet);
      ok = merge.mergeMod(d + "mod/") == vks::mods::WorldDataMerge::Outcome::Merged && !merge.pack(records).empty();
      records.Close();
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The time goes over as whole microseconds, since the pipe carries only longs.
    long values[3] = {long(ms * 1000), usage.ru_maxrss, ok};
    if (write(pipeFd[1], values, sizeof values) != sizeof values) std::_Exit(3);
    // _Exit ends the child without running destructors or atexit handlers, so objects copied from
    // the parent are not cleaned up in the child.
    std::_Exit(0);
  }
  long values[3] = {};
  // A short read or a false success flag ends the benchmark.
  if (read(pipeFd[0], values, sizeof values) != sizeof values || !values[2]) {
    std::fprintf(stderr, "world-data stage failed\n");
    return 1;
  }
  // Reaps the child once its values have been read.
  waitpid(pid, nullptr, 0);
  const double stage = double(values[0]) / 1000.0;
  // The reference extracts every corpus file into d/x, overwriting without prompts (-y for 7z, -o
  // for unzip).
  const double reference = millis([&] {
    if (sevenZip)
      runQuietly({sevenZipProgram, "x", "-y", "-o" + d + "x", zip});
    else
      runQuietly({"unzip", "-q", "-o", zip, "-d", d + "x"});
  });
  std::printf("world-data stage (extract, merge, delete, pack): %9.1f ms, peak %.1f MiB\n", stage, values[1] / 1024.0);
  std::printf("%-47s %9.1f ms   ratio %.2f\n", sevenZip ? "7z x of the same files (reference):" : "unzip of the same files (reference, no 7z):",
              reference, stage / reference);
  // Removes the corpus, archive, game, mod, app and extraction folders together.
  stdfs::remove_all(dir);
  return 0;
}
