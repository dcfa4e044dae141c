#include "support/StandInRunner.h"

#include "support/FileTree.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vks::test {

namespace {

// Truncates and writes in binary; a failure to open goes unreported.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// std::getline drops a trailing empty part, so "a\nb\n" gives a and b and empty text gives no
// parts; empty parts in between are kept.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, at)) parts.push_back(part);
  return parts;
}

std::string lookUp(const std::string& registry, const std::string& key, const std::string& name) {
  auto upper = [](std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& line : split(registry, '\n')) {
    // Short lines are padded to four fields so indexing is defined. Key and name compare
    // case-insensitively in ASCII, and the first matching line wins.
    auto f = split(line, '\t');
    while (f.size() < 4) f.push_back("");
    if (upper(f[0]) == upper(key) && upper(f[1]) == upper(name)) return f[2] + ":" + f[3];
  }
  return "<absent>";
}

}  // namespace

StandInRunner makeStandInRunner(const std::string& dir) {
  std::filesystem::create_directories(dir);
  // Guarantees the trailing '/' that every path concatenation below relies on.
  StandInRunner runner{dir.back() == '/' ? dir : dir + "/", ""};
  runner.program = runner.dir + "standin-runner";
  writeAll(runner.program, "#!/bin/sh\nexec '" + std::string(VKS_STANDIN_RUNNER) + "' '" + runner.dir + "' \"$@\"\n");
  // owner_all replaces the mode, so only the owner may read, write and run the wrapper.
  std::filesystem::permissions(runner.program, std::filesystem::perms::owner_all);
  return runner;
}

std::vector<std::vector<std::string>> StandInRunner::calls() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : split(readAll(dir + "calls.log"), '\n'))
    if (!line.empty()) out.push_back(split(line, '\x1f'));
  return out;
}

std::vector<std::vector<std::string>> StandInRunner::regCalls() const {
  std::vector<std::vector<std::string>> out;
  for (auto call : calls()) {
    if (call.empty() || call[0] != "reg") continue;
    // Drops the last field, the working folder the runner appends.
    call.pop_back();
    out.push_back(call);
  }
  return out;
}

std::string StandInRunner::value(const std::string& key, const std::string& name) const {
  return lookUp(readAll(dir + "registry.txt"), key, name);
}

std::string StandInRunner::valueSeenByGame(const std::string& key, const std::string& name) const {
  // The copy exists only after a non-reg call; clearLog removes it.
  if (!std::filesystem::exists(dir + "game-saw.txt")) return "<no game>";
  return lookUp(readAll(dir + "game-saw.txt"), key, name);
}

void StandInRunner::set(const std::string& key, const std::string& name, const std::string& type,
                        const std::string& data) const {
  std::string text = readAll(dir + "registry.txt");
  // Appends a line without looking for an existing entry with that key and name.
  text += key + "\t" + name + "\t" + type + "\t" + data + "\n";
  writeAll(dir + "registry.txt", text);
}

std::string StandInRunner::registryText() const { return readAll(dir + "registry.txt"); }

void StandInRunner::killParentAt(int call, bool before) const {
  // Written as, for example, "3 before".
  writeAll(dir + "kill_at", std::to_string(call) + (before ? " before" : " after"));
}

std::string StandInRunner::launcherHiveSeenByGame() const { return readAll(dir + "game-saw-launcher.reg"); }

void StandInRunner::setGameRunsMs(int ms) const { writeAll(dir + "game_ms", std::to_string(ms)); }

void StandInRunner::clearLog() const {
  // registry.txt and game_ms stay; removing a missing file is not an error.
  std::filesystem::remove(dir + "calls.log");
  std::filesystem::remove(dir + "count");
  std::filesystem::remove(dir + "kill_at");
  std::filesystem::remove(dir + "game-saw.txt");
  std::filesystem::remove(dir + "game-saw-launcher.reg");
}

}  // namespace vks::test
