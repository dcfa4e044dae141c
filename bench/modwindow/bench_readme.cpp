// The launcher's start-up with one mod whose readme.txt is a megabyte of
// hostile bytes (control bytes, NUL, random bytes, UTF-16, brackets after an
// address, only line breaks of every kind, tabs, short links, long clusters,
// noncharacters, long addresses, ...), against the same start-up with a megabyte
// of plain prose. Each figure is the window made and shown with the readme
// laid out, plus a scroll to the end of the description painted; the best of
// the rounds is reported as a ratio against the plain readme of the same run.
// Then the mods are selected and the readme scrolled step by step: the
// longest step, painted, is how long the window was blocked.
//
//   bench_readme [bytes=1048576] [rounds=2] [kind ...]
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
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
#include "common/RtfReader.h"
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
  const char* file = "readme.txt";
};

// Appends whole units until the size is reached, then cuts back to exactly size bytes, so the last
// unit may be partial: unit "\r\n" at size 5 gives "\r\n\r\n\r". The reserve covers the overshoot,
// which is less than one unit.
std::string repeated(const std::string& unit, size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

// Starts from head and adds the low byte of each draw of a Mersenne twister seeded with a fixed
// value, so every round and every run gets the same bytes; the result is never shorter than head.
std::string randomBytes(size_t size, unsigned seed, const std::string& head = "") {
  std::mt19937 random(seed);
  std::string text = head;
  while (text.size() < size) text += static_cast<char>(random() & 0xFF);
  return text;
}

// A character as UTF-8 or as UTF-16 little-endian code units.
std::string utf8(char32_t c) {
  std::string out;
  // The UTF-8 encoding comes from the RTF reader's own helper.
  vks::rtf::appendUtf8(out, c);
  return out;
}

// Each 16-bit unit is written low byte first. Above 0xFFFF the character becomes a surrogate pair:
// 0x1F468 minus 0x10000 is 0xF468, whose top ten bits 0x3D give 0xD83D and whose low ten bits
// 0x068 give 0xDC68.
std::string utf16(char32_t c) {
  auto unit = [](char32_t u) { return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)}; };
  if (c < 0x10000) return unit(c);
  c -= 0x10000;
  return unit(0xD800 + (c >> 10)) + unit(0xDC00 + (c & 0x3FF));
}

// UTF-16 with its byte-order mark.
std::string utf16Text(const std::string& units, size_t size) { return "\xFF\xFE" + repeated(units, size - 2); }

// Random characters out of a set.
std::string randomText(size_t size, unsigned seed, const std::string& set) {
  // Fills the text byte by byte with a member of set chosen by a draw modulo its size; the fixed
  // seed makes it repeatable.
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = set[random() % set.size()];
  return text;
}

// Built once, on the first call. "plain" has to stay first: main always runs it and takes the
// first result as the baseline for every ratio.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"plain", [](size_t n) {
         // The baseline prose also carries an address, so link handling runs on the plain readme
         // too.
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
      {"cluster", [](size_t n) { return "a" + repeated(utf8(0x301), n - 1); }},
      {"clusters", [](size_t n) { return repeated("a" + repeated(utf8(0x301), 200) + " ", n); }},
      {"zwjchain", [](size_t n) { return repeated(utf8(0x1F468) + utf8(0x200D), n); }},
      {"u2028", [](size_t n) { return repeated(utf8(0x2028), n); }},
      {"u2029", [](size_t n) { return repeated(utf8(0x2029), n); }},
      {"u2029utf16", [](size_t n) { return utf16Text(utf16(0x2029), n); }},
      {"u2028utf16", [](size_t n) { return utf16Text(utf16(0x2028), n); }},
      {"breakmix", [](size_t n) { return repeated("a\n\r" + utf8(0x2028) + "b" + utf8(0x2029) + "\r\n", n); }},
      {"vtff", [](size_t n) { return repeated("\v\f", n); }},
      {"nel", [](size_t n) { return repeated(utf8(0x85), n); }},
      {"nonchars", [](size_t n) { return utf16Text(utf16(0xFDD0), n); }},
      {"nonchars8", [](size_t n) { return repeated(utf8(0xFFFF), n); }},
      {"longaddress", [](size_t n) { return "http://a.org/" + std::string(n - 13, 'a'); }},
      {"zwspaddress", [](size_t n) { return "See http://a.org/" + std::string(n / 2, 'a') + std::string(n / 2 - 17, ')'); }},
      {"proseline", [](size_t n) { return repeated("The lanterns of the old harbour burn brighter now, see www.a.org. ", n); }},
      {"cjkline", [](size_t n) { return repeated(utf8(0x8A73) + utf8(0x7D30) + utf8(0x306F) + utf8(0x3053) + utf8(0x3061) + utf8(0x3089) + utf8(0x3002), n); }},
      {"thailine", [](size_t n) { return repeated(utf8(0x0E20) + utf8(0x0E32) + utf8(0x0E29) + utf8(0x0E32) + utf8(0x0E44) + utf8(0x0E17) + utf8(0x0E22) + utf8(0x0E48), n); }},
      {"emojiline", [](size_t n) { return repeated(utf8(0x1F468) + utf8(0x200D) + utf8(0x1F469) + utf8(0x200D) + utf8(0x1F467) + utf8(0x1F1EF) + utf8(0x1F1F5), n); }},
      {"styles", [](size_t n) { return "{\\rtf1 " + repeated("{\\b a}{\\i b}{\\ul c}d", n - 8) + "}"; }, "readme.rtf"},
      {"nestedstyles", [](size_t n) { return "{\\rtf1 " + repeated("{\\b x{\\b0 y", n - 8) + "}"; }, "readme.rtf"},
  };
  return all;
}

// A failed check throws, which ends the whole run through main's catch with exit status 1.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("check failed: " + what);
}

// Parent folders are made first, so a mod's folders come into being with its first file.
void writeFile(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// startup starts high and longestBlock at zero, so the first round's figures win the minimum and
// maximum that main keeps over the rounds.
struct Figures {
  double startup = 1e9;  // seconds from making the main window to its readme painted at the end
  double longestBlock = 0;  // the longest step of selecting and scrolling the readme, painted
};

// The grab renders the readme view, so the time includes the layout and painting the step caused,
// not only the step's own call.
double secondsOf(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  ReadmeView->viewport()->grab();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// sendEvent delivers both events synchronously, so the key is fully handled inside the timed step.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(ReadmeView, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(ReadmeView, &up);
}

// The launcher with the readme's mod listed first and a plain mod after it:
// its start-up, then selecting the mods and scrolling the readme step by step.
Figures startWithReadme(const std::string& readme, const std::string& file, const std::string& root) {
  // Every round starts from an empty folder; the registry, runtime and documents variables point
  // into it, so nothing outside the scratch folder is read or written.
  stdfs::remove_all(root);
  setenv("VKS_REGISTRY_DIR", (root + "registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "runtime").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (root + "docs").c_str(), 1);
  stdfs::create_directories(root + "runtime");
  // The runtime folder gets owner-only rights, as the XDG base directory rules ask of it.
  stdfs::permissions(root + "runtime", stdfs::perms::owner_all);

  const vks::test::FakeGame game = vks::test::buildFakeGame(root + "game/");
  vks::test::LauncherFolderOptions options;
  options.vksIni = vks::test::vksIniFor(game.exe);
  const vks::test::LauncherFolder launcher = vks::test::buildLauncherFolder(root + "launcher/", options);
  // Two mods: "Broken" carries the readme under test, "Plain" a one-line one; the check after
  // start-up expects Broken in the first row and selected.
  writeFile(launcher.dir + "FanMods/Broken/common/broken.p0x", "patch");
  writeFile(launcher.dir + "FanMods/Broken/" + file, readme);
  writeFile(launcher.dir + "FanMods/Plain/common/plain.p0x", "patch");
  writeFile(launcher.dir + "FanMods/Plain/readme.txt", "A plain mod.\n");

  // Dialogs go to a scripted provider and shell actions to a recording one for this function's
  // scope, so start-up shows no real message box and the check below can read what would have been
  // shown.
  Application->Reset();
  Application->SetTitle("Orvex - Zandrel");
  Application->SetExeName(launcher.exe);
  vks::dialogs::ScriptedProvider dialogs;
  vks::dialogs::ScopedProvider dialogScope(&dialogs);
  vks::shell::RecordingActions shell;
  vks::shell::ScopedActions shellScope(&shell);

  Figures figures;
  std::unique_ptr<TVKS_Main_Form> form;
  // The clock spans making the window, showing it, the queued events, the scroll to the end and
  // the painting grab, so start-up includes laying out the readme to its last line.
  const auto start = Clock::now();
  form = std::make_unique<TVKS_Main_Form>();
  form->show();
  QApplication::processEvents();
  ReadmeView->verticalScrollBar()->setValue(ReadmeView->verticalScrollBar()->maximum());
  ReadmeView->viewport()->grab();
  figures.startup = std::chrono::duration<double>(Clock::now() - start).count();
  // The view has to hold more than 60 characters, so a readme that was dropped or shown empty
  // fails the round instead of timing fast.
  check(ReadmeView->document()->characterCount() > 60, "the readme shown");
  check(dialogs.messages.empty(), "no message at start-up");

  auto& list = *form->CheckListBox1;
  check(list.count() == 2 && list.currentRow() == 0, "the readme's mod listed first and selected");
  // Switching to Plain and back reloads the readme, then keys and a jump of the scroll bar to half
  // its range move through it; each step is timed on its own and only the longest is kept.
  const std::vector<std::function<void()>> steps = {
      [&] { list.setCurrentRow(1); },
      [&] { list.setCurrentRow(0); },
      [&] { press(Qt::Key_End, Qt::ControlModifier); },
      [&] { press(Qt::Key_PageUp); },
      [&] { press(Qt::Key_Up); },
      [&] { ReadmeView->verticalScrollBar()->setValue(ReadmeView->verticalScrollBar()->maximum() / 2); },
      [&] { press(Qt::Key_PageDown); },
      [&] { press(Qt::Key_Home, Qt::ControlModifier); },
      [&] { press(Qt::Key_End); },
  };
  for (const auto& step : steps) figures.longestBlock = std::max(figures.longestBlock, secondsOf(step));

  // Events are processed after the window is destroyed, so its deferred work runs before the
  // scratch folder is removed and the next round reuses it.
  form.reset();
  QApplication::processEvents();
  stdfs::remove_all(root);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vks::GuardedApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  // The readme size defaults to the rich edit's MaxDescriptionBytes.
  const size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : TRichEditURL::MaxDescriptionBytes;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  // Kind names start at the third argument; the minimum with argc keeps the range empty when fewer
  // arguments are given, and an empty choice runs every kind.
  std::vector<std::string> chosen(argv + std::min(argc, 3), argv + argc);
  // One scratch folder per process, reused by every round because startWithReadme empties it
  // first.
  const std::string scratch =
      (stdfs::temp_directory_path() / ("vks-bench-readme-" + std::to_string(getpid()))).string() + "/";
  try {
    std::vector<std::pair<std::string, Figures>> best;
    for (const Kind& kind : kinds()) {
      // "plain" always runs, since every ratio is taken against it.
      const bool wanted = std::string(kind.name) == "plain" || chosen.empty() ||
                          std::find(chosen.begin(), chosen.end(), kind.name) != chosen.end();
      if (!wanted) continue;
      // The readme is made once per kind, so every round lays out the same bytes.
      const std::string readme = kind.bytes(bytes);
      Figures figures;
      for (int round = 0; round < rounds; ++round) {
        const Figures now = startWithReadme(readme, kind.file, scratch);
        // Start-up keeps the best round and the longest block the worst, as the printout below
        // says.
        figures.startup = std::min(figures.startup, now.startup);
        figures.longestBlock = std::max(figures.longestBlock, now.longestBlock);
      }
      std::printf("%-12s %8.3f s  longest block %6.3f s\n", kind.name, figures.startup, figures.longestBlock);
      best.emplace_back(kind.name, figures);
    }
    // best.front() is plain, because plain comes first in kinds() and is never skipped.
    const double plain = best.front().second.startup;
    bool ok = true;
    std::printf("start-up with a readme of %zu bytes against a plain one (%.3f s), best of %d rounds; the longest "
                "block of selecting and scrolling, worst of the rounds:\n",
                bytes, plain, rounds);
    for (const auto& [name, figures] : best) {
      // Plain at 0.200 s and a kind at 0.500 s give a ratio of 2.50, within the goal of 3; the
      // kind still misses if any step blocked longer than 0.5 s.
      const double ratio = figures.startup / plain;
      const bool kindOk = ratio <= 3 && figures.longestBlock <= 0.5;
      std::printf("%-12s %8.3f s  ratio %6.2f (goal at most 3)  longest block %6.3f s (goal at most 0.5) %s\n",
                  name.c_str(), figures.startup, ratio, figures.longestBlock, kindOk ? "ok" : "MISSED");
      ok = ok && kindOk;
    }
    // Exit status 2 means some goal was missed; a failed check or other exception gives 1 through
    // the catch below.
    return ok ? 0 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
