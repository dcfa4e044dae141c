// The stand-in Windows runner (see StandInRunner.h), started through a small
// script in its state folder: standin_runner <state folder> <arguments...>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FileTree.h"

namespace {

using vks::test::readAll;

// The state folder from argv[1], set by main before any path() call.
std::string dir;

std::string path(const std::string& name) { return dir + "/" + name; }

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Written beside the target and renamed over it, so a reader sees the old or the new content,
// never a partial one.
void writeAll(const std::string& file, const std::string& text) {
  std::ofstream(file + ".tmp", std::ios::binary) << text;
  std::filesystem::rename(file + ".tmp", file);
}

struct Entry {
  std::string key, name, type, data;
};
using Registry = std::map<std::pair<std::string, std::string>, Entry>;

// Each line is key, name, type and data split by tabs; entries are keyed by upper-cased key and
// name, so lookups ignore case while output keeps the stored case, and a later duplicate line
// replaces an earlier one.
Registry load() {
  Registry reg;
  std::istringstream in(readAll(path("registry.txt")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Entry e;
    std::istringstream fields(line);
    std::getline(fields, e.key, '\t');
    std::getline(fields, e.name, '\t');
    std::getline(fields, e.type, '\t');
    std::getline(fields, e.data);
    reg[{upper(e.key), upper(e.name)}] = e;
  }
  return reg;
}

void save(const Registry& reg) {
  std::string text;
  for (const auto& [id, e] : reg) text += e.key + "\t" + e.name + "\t" + e.type + "\t" + e.data + "\n";
  writeAll(path("registry.txt"), text);
}

// True for the key itself or a subkey: "A\B" is below "A", but "AB" is not.
bool below(const std::string& keyUpper, const std::string& parentUpper) {
  return keyUpper == parentUpper || keyUpper.rfind(parentUpper + "\\", 0) == 0;
}

// Copies the launcher's hive file when the variable names a folder holding it, snapshots
// registry.txt into game-saw.txt, then sleeps game_ms milliseconds (0 when that file holds no
// number).
int game() {
  if (const char* hiveDir = std::getenv("VKS_REGISTRY_DIR")) {
    const std::string hive = std::string(hiveDir) + "/HKEY_CURRENT_USER.reg";
    if (std::filesystem::exists(hive)) writeAll(path("game-saw-launcher.reg"), readAll(hive));
  }
  writeAll(path("game-saw.txt"), readAll(path("registry.txt")));
  const int ms = std::atoi(readAll(path("game_ms")).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

int reg(const std::vector<std::string>& args) {
  if (args.size() < 3) return 1;
  const std::string op = upper(args[1]), key = args[2], K = upper(key);
  std::map<std::string, std::string> opts;
  for (size_t i = 3; i < args.size(); ++i) {
    const std::string o = upper(args[i]);
    // /V, /T and /D take the next argument; other switches such as /F, or one of these three at
    // the end, are kept with an empty value.
    if ((o == "/V" || o == "/T" || o == "/D") && i + 1 < args.size())
      opts[o] = args[++i];
    else
      opts[o] = "";
  }
  Registry r = load();
  if (op == "QUERY") {
    if (opts.count("/V")) {
      auto it = r.find({K, upper(opts["/V"])});
      if (it == r.end()) return 1;
      const Entry& e = it->second;
      std::printf("\r\n%s\r\n    %s    %s    %s\r\n\r\n", e.key.c_str(), e.name.c_str(), e.type.c_str(), e.data.c_str());
      return 0;
    }
    // Without /V, the query succeeds when any value sits at or below the key.
    for (const auto& [id, e] : r)
      if (below(id.first, K)) return 0;
    return 1;
  }
  if (op == "ADD") {
    const std::string name = opts["/V"];
    // Without /V the value name is empty; /T defaults to REG_SZ, and an existing value is
    // replaced.
    r[{K, upper(name)}] = {key, name, opts.count("/T") ? opts["/T"] : "REG_SZ", opts["/D"]};
    save(r);
    return 0;
  }
  if (op == "DELETE") {
    size_t before = r.size();
    if (opts.count("/V"))
      r.erase({K, upper(opts["/V"])});
    else
      std::erase_if(r, [&](const auto& item) { return below(item.first.first, K); });
    // Exit 1 when nothing matched, and the file is then left untouched.
    if (r.size() == before) return 1;
    save(r);
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dir = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  {
    std::string line;
    // Each call appends its arguments, each ended by the 0x1f unit separator, then its working
    // folder.
    for (const auto& a : args) line += a + '\x1f';
    char cwd[4096] = "";
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    std::ofstream(path("calls.log"), std::ios::app) << line << "cwd=" << cwd << "\n";
  }
  // Counts every run; a count file holding no number reads as 0, so the first call is 1.
  const int count = std::atoi(readAll(path("count")).c_str()) + 1;
  writeAll(path("count"), std::to_string(count));
  const bool isReg = !args.empty() && upper(args[0]) == "REG";

  // "<call> before|after": kill the caller at that call (only the registry
  // tool's caller; the game's parent is not the launcher).
  std::istringstream kill(readAll(path("kill_at")));
  int killCall = 0;
  std::string when;
  // For "3 before", killCall is 3 and when is "before".
  kill >> killCall >> when;
  auto killNow = [&](const char* moment) {
    // A parent id of 1 means the caller is already gone, so no signal is sent.
    if (isReg && killCall == count && when == moment && getppid() > 1) ::kill(getppid(), SIGKILL);
  };
  killNow("before");
  // "before" kills the caller and leaves the registry unchanged; "after" saves the change first.
  if (isReg && killCall == count && when == "before") return 1;
  const int code = isReg ? reg(args) : game();
  killNow("after");
  return code;
}
