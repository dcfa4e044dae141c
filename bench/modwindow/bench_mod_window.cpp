// The main window with N mod folders of one small patch each, driven offscreen
// as a player drives it:
//   start-up:  the window made and shown, the mods listed and marked;
//   Integrate: "Prepare game" with every mod ticked (copies every patch);
//   Delete:    "Delete mods from game" (deletes every patch again);
//   Uncheck:   "Uncheck All" with every mod ticked.
// Each runs at a small and a large mod count; the large run is reported
// against the small one scaled by the ratio of the counts (linear growth gives
// 1.0). "Prepare game" at the large count is also reported against `cp` of
// the same patch files plus `sync -d` (fdatasync of each), measured in the
// same round. Every round checks its results (every patch in the game byte
// for byte, the game's Data as before after the removal); the best time of
// each figure over the rounds is reported.
//
//   bench_mod_window [small=1000] [large=10000] [rounds=2] [scratch folder]
#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/Application.h"
#include "common/GuardedApplication.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "support/FakeGame.h"
#include "support/LauncherFolder.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t PatchBytes = 2048;

struct Figures {
  double startUp = 0, integrate = 0, remove = 0, uncheck = 0, copy = 0;
};

double timed(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("check failed: " + what);
}

void writeFile(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string patchContent(size_t n) {
  std::string text = "patch of mod " + std::to_string(n) + "\n";
  while (text.size() < PatchBytes) text += text;
  return text.substr(0, PatchBytes);
}

std::string modName(size_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "Mod%05zu", n);
  return name;
}

// Every file below folder with its content.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : stdfs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().string()] = readFile(e.path().string());
  return files;
}

// Runs a program with its arguments (no shell); false unless it exits with 0.
bool run(const std::vector<std::string>& args) {
  return vks::process::runHiddenAndWait(args.front(), {args.begin() + 1, args.end()}) == 0;
}

// One program per bounded slice of the files: head + slice + tail.
void runInSlices(const std::vector<std::string>& head, const std::vector<std::string>& files,
                 const std::vector<std::string>& tail) {
  const size_t perCall = 4000;
  for (size_t i = 0; i < files.size(); i += perCall) {
    std::vector<std::string> args = head;
    args.insert(args.end(), files.begin() + long(i), files.begin() + long(std::min(files.size(), i + perCall)));
    args.insert(args.end(), tail.begin(), tail.end());
    check(run(args), args.front() + " failed");
  }
}

// The reference: cp of the patch files into one folder, then fdatasync of each copy and of the folder.
double copyReference(const std::vector<std::string>& sources, const std::string& target) {
  stdfs::create_directories(target);
  std::vector<std::string> copies;
  for (const auto& s : sources) copies.push_back(target + stdfs::path(s).filename().string());
  const double seconds = timed([&] {
    runInSlices({"cp"}, sources, {target});
    runInSlices({"sync", "-d"}, copies, {});
    check(run({"sync", "-d", target}), "sync of the folder");
  });
  stdfs::remove_all(target);
  return seconds;
}

Figures runAt(size_t mods, const std::string& root) {
  stdfs::remove_all(root);
  setenv("VKS_REGISTRY_DIR", (root + "registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "runtime").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (root + "docs").c_str(), 1);
  stdfs::create_directories(root + "runtime");
  ::chmod((root + "runtime").c_str(), 0700);

  const vks::test::FakeGame game = vks::test::buildFakeGame(root + "game/");
  vks::test::LauncherFolderOptions options;
  options.vksIni = vks::test::vksIniFor(game.exe);
  const vks::test::LauncherFolder launcher = vks::test::buildLauncherFolder(root + "launcher/", options);
  std::vector<std::string> patches;
  for (size_t n = 0; n < mods; ++n) {
    const std::string patch = launcher.dir + "FanMods/" + modName(n) + "/common/" + "mod" + modName(n).substr(3) + ".p0x";
    writeFile(patch, patchContent(n));
    patches.push_back(patch);
  }
  const auto dataBefore = snapshot(game.root + "Data");

  Application->Reset();
  Application->SetTitle("Orvex - Zandrel");
  Application->SetExeName(launcher.exe);
  vks::dialogs::ScriptedProvider dialogs;
  vks::dialogs::ScopedProvider dialogScope(&dialogs);
  vks::shell::RecordingActions shell;
  vks::shell::ScopedActions shellScope(&shell);

  Figures f;
  std::unique_ptr<TVKS_Main_Form> form;
  f.startUp = timed([&] {
    form = std::make_unique<TVKS_Main_Form>();
    form->show();
    QApplication::processEvents();
  });
  check(form->CheckListBox1->count() == int(mods), "every mod listed");
  check(!form->Button1->isEnabled(), "nothing ticked after start-up");
  form->Button4Click();
  check(form->Button1->isEnabled(), "Check All enables Prepare game");

  dialogs.clear();
  f.integrate = timed([&] { form->Button1Click(); });
  check(dialogs.texts() == std::vector<std::string>{"Mods integrated seccussfully, you can run the game !"},
        "Prepare game confirms");
  size_t copied = 0;
  for (const auto& e : stdfs::directory_iterator(game.root + "Data/common")) {
    const std::string name = e.path().filename().string();
    if (dataBefore.count(e.path().string()) || !e.is_regular_file()) continue;  // the game's own
    const size_t n = std::stoul(name.substr(3, 5));
    check(readFile(e.path().string()) == patchContent(n), "patch " + name + " copied byte for byte");
    ++copied;
  }
  check(copied == mods, "every patch in the game");

  dialogs.clear();
  f.remove = timed([&] { form->Button2Click(); });
  check(dialogs.texts() == std::vector<std::string>{"Old mods were deleted !"}, "the removal confirms");
  check(snapshot(game.root + "Data") == dataBefore, "Data as before the run");

  f.uncheck = timed([&] { form->Button3Click(); });
  check(!form->Button1->isEnabled(), "Uncheck All disables Prepare game");
  for (int i = 0; i < form->CheckListBox1->count(); ++i) check(!form->CheckListBox1->checked(i), "every item unticked");

  f.copy = copyReference(patches, root + "cp/");
  form.reset();
  QApplication::processEvents();
  stdfs::remove_all(root);
  return f;
}

Figures best(const std::vector<Figures>& rounds) {
  Figures b = rounds.front();
  for (const auto& r : rounds) {
    b.startUp = std::min(b.startUp, r.startUp);
    b.integrate = std::min(b.integrate, r.integrate);
    b.remove = std::min(b.remove, r.remove);
    b.uncheck = std::min(b.uncheck, r.uncheck);
    b.copy = std::min(b.copy, r.copy);
  }
  return b;
}

void printRound(size_t mods, const Figures& f) {
  std::printf("  %6zu mods: start-up %8.3f s  integrate %8.3f s  delete %8.3f s  uncheck all %8.3f s  "
              "cp+fdatasync %8.3f s\n",
              mods, f.startUp, f.integrate, f.remove, f.uncheck, f.copy);
}

bool report(const char* what, double small, double large, double scale, double goal) {
  const double ratio = large / (small * scale);
  std::printf("%-12s %8.3f s -> %8.3f s   against linear %6.2f (goal at most %.1f) %s\n", what, small, large, ratio,
              goal, ratio <= goal ? "ok" : "MISSED");
  return ratio <= goal;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vks::GuardedApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  const size_t small = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const size_t large = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const std::string scratch =
      (argc > 4 ? stdfs::absolute(argv[4]) : stdfs::temp_directory_path() / ("vks-bench-modwindow-" + std::to_string(getpid())))
          .string() + "/";
  try {
    std::vector<Figures> smallRuns, largeRuns;
    for (int round = 0; round < rounds; ++round) {
      std::printf("round %d\n", round + 1);
      smallRuns.push_back(runAt(small, scratch + "small/"));
      printRound(small, smallRuns.back());
      largeRuns.push_back(runAt(large, scratch + "large/"));
      printRound(large, largeRuns.back());
    }
    stdfs::remove_all(scratch);
    const Figures s = best(smallRuns), l = best(largeRuns);
    const double scale = double(large) / double(small);
    std::printf("best of %d rounds, %zu mods -> %zu mods, against the smaller run scaled by %.0f:\n", rounds, small,
                large, scale);
    bool ok = report("start-up", s.startUp, l.startUp, scale, 1.5);
    ok = report("integrate", s.integrate, l.integrate, scale, 1.5) && ok;
    ok = report("delete", s.remove, l.remove, scale, 1.5) && ok;
    ok = report("uncheck all", s.uncheck, l.uncheck, scale, 1.5) && ok;
    const double againstCopy = l.integrate / l.copy;
    std::printf("integrate at %zu mods %.3f s, cp+fdatasync of the same files %.3f s: ratio %.2f (goal at most 3) %s\n",
                large, l.integrate, l.copy, againstCopy, againstCopy <= 3 ? "ok" : "MISSED");
    return ok && againstCopy <= 3 ? 0 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
