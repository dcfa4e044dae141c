/*
 * Finds the game folder and build from the launcher's settings file and the registry, and reads a
 * build number from a version text.
 */
#include "launcher/GameLocation.h"

#include "common/FileRoutines.h"
#include "launcher/LauncherGlobals.h"
#include "platform/fs.h"
#include "platform/registry.h"

namespace fs = vks::fs;

std::string GameDirFromExePath(const std::string& exePath) {
  std::string exeFolder = fs::extractFilePath(exePath);
  if (exeFolder.empty()) return {};
  // Dropping the trailing separator lets extractFilePath climb one more level: "/g/bin/x.exe"
  // gives "/g/bin/", then "/g/".
  std::string withoutSlash = exeFolder.substr(0, exeFolder.size() - 1);
  return fs::extractFilePath(withoutSlash);
}

std::string BuildTextOf(const std::string& fileVersion) {
  // "2.1.3.95642" gives "95642", five characters from index 6.
  return fileVersion.size() > 6 ? fileVersion.substr(6, 5) : std::string();
}

int BuildNumberOf(const std::string& buildText) {
  // Nine digits at most keep the value within int: 999999999 fits.
  if (buildText.empty() || buildText.size() > 9) return 0;
  int value = 0;
  for (char c : buildText) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string GameExeFromRegistry() {
  static const char* keys[] = {"\\SOFTWARE\\Wow6432Node\\Brakmoor\\Orvex", "\\SOFTWARE\\Brakmoor\\Orvex"};
  std::string path;
  vks::registry::Registry reg(vks::registry::Hive::LocalMachine);
  for (const char* key : keys) {
    // Each key found overwrites path, so the later key wins.
    if (!reg.keyExists(key)) continue;
    std::string installDir = reg.openKey(key, false) ? reg.readString("INSTALL_DIR") : std::string();
    path = installDir + "/Orvex.exe";
    reg.closeKey();
  }
  return path;
}

void LoadPatchSettings() {
  LauncherIni = std::make_shared<vks::ini::IniFile>(AppDir + "vks.ini");
  GameDir = GameDirFromExePath(LauncherIni->readString("PatchSettings", "Patch", "no"));
}

void ReadGameVersion() {
  GameFileVersion = GetFileVersion(LauncherIni->readString("PatchSettings", "Patch", ""));
  GameBuildText = BuildTextOf(GameFileVersion);
}
