// The launcher's start-up with one mod whose readme.txt is a megabyte of
// hostile bytes (control bytes, NUL, random bytes, UTF-16, brackets after an
// address, only line breaks, tabs, short links, ...), against the same start-up with a megabyte
// of plain prose. Each figure is the window made and shown with the readme
// laid out, plus a scroll to the end of the description painted; the best of
// the rounds is reported as a ratio against the plain readme of the same run.
//
//   bench_readme [bytes=1048576] [rounds=2] [kind ...]
#include <QApplication>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Application.h"
#include "common/GuardedApplication.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/RichEditURL.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/FakeGame.h"
#include "support/LauncherFolder.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Kind {
  const char* name;
  std::function<std::string(size_t)> bytes;
};

std::string repeated(const std::string& unit, size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

std::string randomBytes(size_t size, unsigned seed, const std::string& head = "") {
  std::mt19937 random(seed);
  std::string text = head;
  while (text.size() < size) text += static_cast<char>(random() & 0xFF);
  return text;
}

// Random characters out of a set.
std::string randomText(size_t size, unsigned seed, const std::string& set) {
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = set[random() % set.size()];
  return text;
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"plain", [](size_t n) {
         return repeated("The lanterns of the old harbour burn brighter now, and the roads to the north are "
                         "safe again.\nSee http://mods.example.invalid/lanterns for the details.\n\n", n);
       }},
      {"bytes00-07", [](size_t n) { return repeated(std::string("\0\1\2\3\4\5\6\7", 8), n); }},
      {"nul", [](size_t n) { return std::string(n, '\0'); }},
      {"bytes01", [](size_t n) { return std::string(n, '\1'); }},
      {"random", [](size_t n) { return randomBytes(n, 27); }},
      {"utf16random", [](size_t n) { return randomBytes(n, 28, "\xFF\xFE"); }},
      {"c1bytes", [](size_t n) { return std::string(n, '\x85'); }},
      {"oneword", [](size_t n) { return std::string(n, 'a'); }},
      {"brackets", [](size_t n) { return "http://a.org/" + std::string(n - 13, ')'); }},
      {"links", [](size_t n) { return repeated("www.a.org ", n); }},
      {"newlines", [](size_t n) { return std::string(n, '\n'); }},
      {"crs", [](size_t n) { return std::string(n, '\r'); }},
      {"tabs", [](size_t n) { return std::string(n, '\t'); }},
      {"blanks", [](size_t n) { return std::string(n, ' '); }},
      {"crlfs", [](size_t n) { return repeated("\r\n", n); }},
      {"tablines", [](size_t n) { return repeated("\t\n", n); }},
      {"charlines", [](size_t n) { return repeated("a\n", n); }},
      {"emptylines", [](size_t n) { return repeated("a\n\n\n\n\n\n\n", n); }},
      {"wordtabs", [](size_t n) { return repeated("a\t", n); }},
      {"linklines", [](size_t n) { return repeated("www.a.org\n", n); }},
      {"whitemix", [](size_t n) { return randomText(n, 29, " \t\r\n"); }},
      {"shortwords", [](size_t n) { return randomText(n, 30, "a \t\n"); }},
  };
  return all;
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("check failed: " + what);
}

void writeFile(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Seconds from making the main window to its readme view painted at the end of the description.
double startWithReadme(const std::string& readme, const std::string& root) {
  stdfs::remove_all(root);
  setenv("VKS_REGISTRY_DIR", (root + "registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "runtime").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (root + "docs").c_str(), 1);
  stdfs::create_directories(root + "runtime");
  stdfs::permissions(root + "runtime", stdfs::perms::owner_all);

  const vks::test::FakeGame game = vks::test::buildFakeGame(root + "game/");
  vks::test::LauncherFolderOptions options;
  options.vksIni = vks::test::vksIniFor(game.exe);
  const vks::test::LauncherFolder launcher = vks::test::buildLauncherFolder(root + "launcher/", options);
  writeFile(launcher.dir + "FanMods/Broken/common/broken.p0x", "patch");
  writeFile(launcher.dir + "FanMods/Broken/readme.txt", readme);

  Application->Reset();
  Application->SetTitle("Orvex - Zandrel");
  Application->SetExeName(launcher.exe);
  vks::dialogs::ScriptedProvider dialogs;
  vks::dialogs::ScopedProvider dialogScope(&dialogs);
  vks::shell::RecordingActions shell;
  vks::shell::ScopedActions shellScope(&shell);

  std::unique_ptr<TVKS_Main_Form> form;
  const auto start = Clock::now();
  form = std::make_unique<TVKS_Main_Form>();
  form->show();
  QApplication::processEvents();
  ReadmeView->verticalScrollBar()->setValue(ReadmeView->verticalScrollBar()->maximum());
  ReadmeView->viewport()->grab();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  check(ReadmeView->document()->characterCount() > 60, "the readme shown");
  check(dialogs.messages.empty(), "no message at start-up");
  form.reset();
  QApplication::processEvents();
  stdfs::remove_all(root);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vks::GuardedApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  const size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : TRichEditURL::MaxDescriptionBytes;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  std::vector<std::string> chosen(argv + std::min(argc, 3), argv + argc);
  const std::string scratch =
      (stdfs::temp_directory_path() / ("vks-bench-readme-" + std::to_string(getpid()))).string() + "/";
  try {
    std::vector<std::pair<std::string, double>> best;
    for (const Kind& kind : kinds()) {
      const bool wanted = std::string(kind.name) == "plain" || chosen.empty() ||
                          std::find(chosen.begin(), chosen.end(), kind.name) != chosen.end();
      if (!wanted) continue;
      const std::string readme = kind.bytes(bytes);
      double seconds = 1e9;
      for (int round = 0; round < rounds; ++round)
        seconds = std::min(seconds, startWithReadme(readme, scratch));
      std::printf("%-12s %8.3f s\n", kind.name, seconds);
      best.emplace_back(kind.name, seconds);
    }
    const double plain = best.front().second;
    bool ok = true;
    std::printf("start-up with a readme of %zu bytes against a plain one (%.3f s), best of %d rounds:\n", bytes,
                plain, rounds);
    for (const auto& [name, seconds] : best) {
      if (name == "plain") continue;
      const double ratio = seconds / plain;
      std::printf("%-12s %8.3f s  ratio %6.2f (goal at most 2) %s\n", name.c_str(), seconds, ratio,
                  ratio <= 2 ? "ok" : "MISSED");
      ok = ok && ratio <= 2;
    }
    return ok ? 0 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
