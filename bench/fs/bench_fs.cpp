// Times FileAccess over a tree of many files against `chmod -R u+w` on the
// same tree, and moving N files into one folder with moveNoReplace against
// one `mv` of the same files (at N and 4N, to show that the cost per file
// does not grow with the folder). Prints times and ratios.
#include "common/FileRoutines.h"
#include "platform/fs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void writeSmall(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, "x", 1) != 1) std::exit(1);
  ::close(fd);
}

// folders of 100 files each, two levels deep.
void makeTree(const std::string& root, int files) {
  ::mkdir(root.c_str(), 0755);
  for (int i = 0; i < files; ++i) {
    std::string a = root + "/d" + std::to_string(i / 10000);
    std::string b = a + "/s" + std::to_string(i / 100 % 100);
    if (i % 10000 == 0) ::mkdir(a.c_str(), 0755);
    if (i % 100 == 0) ::mkdir(b.c_str(), 0755);
    writeSmall(b + "/File" + std::to_string(i) + ".dat");
  }
}

// Every file of the tree read-only again (not timed).
void makeReadOnly(const std::string& root) { shell("find '" + root + "' -type f -exec chmod a-w {} +"); }

void benchFileAccess(const std::string& work, int files) {
  std::string root = work + "/tree";
  makeTree(root, files);
  double ours = 1e300, reference = 1e300;
  for (int round = 0; round < 3; ++round) {
    makeReadOnly(root);
    shell("sync");
    ours = std::min(ours, seconds([&] { FileAccess(root + "/"); }));
    makeReadOnly(root);
    shell("sync");
    reference = std::min(reference, seconds([&] { shell("chmod -R u+w '" + root + "'"); }));
  }
  struct stat st;
  std::string probe = root + "/d0/s0/File0.dat";
  bool writable = ::stat(probe.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
  std::printf("FileAccess over %d files: %.3f s; chmod -R: %.3f s; ratio %.2f (goal <= 1.5)%s\n", files, ours,
              reference, ours / reference, writable ? "" : "  [files left read-only!]");
  shell("rm -rf '" + root + "'");
}

// Moves n files from one folder into another, named in another letter case
// than the caller spells them; returns our time and mv's.
std::pair<double, double> timeMoves(const std::string& work, int n) {
  std::string from = work + "/from", to = work + "/to";
  shell("rm -rf '" + from + "' '" + to + "'");
  ::mkdir(from.c_str(), 0755);
  ::mkdir(to.c_str(), 0755);
  for (int i = 0; i < n; ++i) writeSmall(from + "/Save" + std::to_string(i) + ".sav");
  double ours = seconds([&] {
    for (int i = 0; i < n; ++i) {
      std::string name = "/save" + std::to_string(i) + ".SAV";
      if (vks::fs::moveNoReplace(from + name, to + name) != vks::fs::MoveResult::Moved) std::exit(2);
    }
  });
  double reference = seconds([&] { shell("cd '" + to + "' && find . -maxdepth 1 -type f -exec mv -n -t ../from {} +"); });
  return {ours, reference};
}

void benchMoves(const std::string& work, int n) {
  auto [small, smallRef] = timeMoves(work, n);
  auto [large, largeRef] = timeMoves(work, 4 * n);
  std::printf("moveNoReplace of %d files: %.3f s (mv %.3f s, ratio %.1f)\n", n, small, smallRef, small / smallRef);
  std::printf("moveNoReplace of %d files: %.3f s (mv %.3f s, ratio %.1f)\n", 4 * n, large, largeRef, large / largeRef);
  std::printf("growth for 4x the files: ours %.2fx, mv %.2fx (linear: 4x)\n", large / small, largeRef / smallRef);
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  int moves = argc > 2 ? std::atoi(argv[2]) : 2000;
  char pattern[] = "/tmp/vks-bench-fs-XXXXXX";
  const char* work = ::mkdtemp(pattern);
  if (!work) return 1;
  benchFileAccess(work, files);
  benchMoves(work, moves);
  shell(std::string("rm -rf '") + work + "'");
  return 0;
}
