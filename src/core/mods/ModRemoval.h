#pragma once
// Takes the integrated mods out of the game again: parks the savegames made
// with them, brings back the savegames without mods, deletes the files that
// fdm.dat records and then the records.
//
// fdm.dat is outside input: a line is acted on only when it names a patch
// the launcher could have put there (PatchPathCheck). Files that could not be
// deleted keep their lines, so that the next removal finds them again.
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/mods/SavegameParking.h"

namespace vks::mods {

// Base names under which the launcher writes patches: the game's strings and
// world-data bases and the base of every patch archive of the given mod
// folders (common/*.p0x, compiled/*.p0x).
std::vector<std::string> LauncherPatchBases(const std::vector<std::string>& ModDirs);

enum class PatchPathCheck {
  Patch,        // a launcher patch in Data/common or Data/compiled
  OtherName,    // in those folders, but not named as the launcher names patches
  Outside,      // anywhere else, or not a plain path
};
// <GameDir>Data/common/<name> or Data/compiled/<name> (letter case aside,
// no "." or ".." components, no link leading elsewhere), name being
// <base>.p00 .. <base>.p99, or <base>.pak for a base that is not the game's
// own strings or projects archive.
PatchPathCheck CheckPatchPath(const std::string& Line, const std::string& GameDir,
                              const std::vector<std::string>& Bases);

struct RemovalSettings {
  std::string AppDir;        // trailing '/'
  std::string GameDir;       // trailing '/'
  std::string SaveGamesDir;  // trailing '/'
  bool SavWorker = false;    // [Main] SavWorker is "On"
  bool IntegrationRunning = false;
  std::vector<std::string> PatchBases;
};

struct RemovalResult {
  bool NothingInstalled = false;       // no fdm.dat: nothing was changed
  int Deleted = 0;
  std::vector<std::string> FilesKept;  // still in the game, still recorded
  std::vector<std::string> Refused;    // lines naming no launcher patch, left alone
  ParkingResult Parking;
  bool Complete() const { return FilesKept.empty() && Refused.empty() && Parking.NotMoved.empty(); }
};

RemovalResult RemoveIntegratedMods(const RemovalSettings& Settings, RunReport& Report);

}  // namespace vks::mods
