#pragma once
// A launcher folder as a player has it (programs, Tools/, Languages.ini,
// the other files the build lays out in its launcher folder such as Skins/,
// FontLibrary.b1s and none.png, vks.ini, FanMods/) and the registry keys of a
// game installation.
#include <string>

namespace vks::test {

struct LauncherFolderOptions {
  // Copy the built programs (VKS.exe and Tools/*.exe) instead of placing
  // empty files with their names.
  bool realPrograms = false;
  bool tools = true;                 // the four tools in Tools/
  bool languagesFile = true;         // the shipped Languages.ini
  bool shippedFiles = true;          // Skins/, lists, font template, none.png
  std::string vksIni;                // content of vks.ini; empty: no file
};

struct LauncherFolder {
  std::string dir;  // trailing '/'
  std::string exe;  // dir + "VKS.exe"
};

LauncherFolder buildLauncherFolder(const std::string& dir, const LauncherFolderOptions& options = {});

// The text of a vks.ini whose [PatchSettings] Patch names exePath, with
// English as the language and no update check.
std::string vksIniFor(const std::string& exePath, const std::string& extraMainKeys = "");

// Writes the game's install key(s) into the local-machine hive of the
// registry folder in use (VKS_REGISTRY_DIR).
void writeInstallKey(const std::string& key, const std::string& installDir);

}  // namespace vks::test
