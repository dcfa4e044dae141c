#pragma once
// Where the game is and whether its build is recent enough.
#include <string>

constexpr int MinimumGameBuild = 95642;

// The game's root folder for the path of its executable: the parent of the
// executable's folder, with a trailing '/'; empty for a path without a folder.
std::string GameDirFromExePath(const std::string& exePath);

// Characters 7 to 11 (counted from 1) of a FileVersion text.
std::string BuildTextOf(const std::string& fileVersion);

// The integer value of a build text; texts that are not a decimal number
// count as 0, so the gate refuses them.
int BuildNumberOf(const std::string& buildText);

// The executable path that the registry's install keys give, or empty when
// neither key exists. When both exist, the second key's value wins.
std::string GameExeFromRegistry();

// Re-opens LauncherIni and sets GameDir from [PatchSettings] Patch.
void LoadPatchSettings();
// Sets GameFileVersion and GameBuildText from the game executable.
void ReadGameVersion();
