/*
 * Turns the shell's "Local AppData" folder into a path on this host and adds the game's folder to
 * it; a path with a drive letter is moved into the runner prefix's drive_<letter> tree, and any
 * other path is used as it stands.
 */
#include "core/game/GameConfigDir.h"

#include "platform/fs.h"
#include "platform/shell.h"

#include <cctype>
#include <cstdlib>

namespace vks::game {

namespace {

// The prefix is $WINEPREFIX when it is set and non-empty, else $HOME/.wine/, and "/.wine/" when
// HOME is unset or empty.
std::string runnerPrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return fs::includeTrailingSlash(prefix);
  const char* home = std::getenv("HOME");
  return fs::includeTrailingSlash(home && *home ? home : "/") + ".wine/";
}

bool hasDriveLetter(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

}  // namespace

std::string hostPathOf(const std::string& path) {
  if (!hasDriveLetter(path)) return path;
  std::string rest = path.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  const char drive = char(std::tolower(static_cast<unsigned char>(path[0])));
  return runnerPrefix() + "drive_" + drive + "/" + rest;
}

std::string GameConfigDir() {
  return fs::includeTrailingSlash(hostPathOf(shell::localAppDataFolder())) + "Orvex/";
}

std::string configUserXml(const std::string& configDir) { return configDir + "configuser.xml"; }

std::string configBackupXml(const std::string& configDir) { return configDir + "configusr_backup.xml"; }

}  // namespace vks::game
