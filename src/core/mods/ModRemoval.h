#pragma once
// Takes the integrated mods out of the game again: parks the savegames made
// with them, brings back the savegames without mods, deletes the files that
// fdm.dat records and then the records.
//
// fdm.dat is outside input: a line is acted on only when it names a file
// where the launcher puts patches (PatchPathCheck), whatever mod it came
// from. Every line the removal could not act on (refused, or a file that
// could not be deleted) stays in fdm.dat, so the next removal sees it again.
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/mods/SavegameParking.h"

namespace vks::mods {

enum class PatchPathCheck {
  Patch,        // <base>.pak or <base>.p00 .. .p99 in Data/common or Data/compiled
  OtherName,    // in those folders, but not such a name, or an archive the game reads by name
  Outside,      // anywhere else, or not a plain path
};
// The one rule of which paths a patch of the launcher may have, from the text
// alone: <GameDir>Data/common/<name> or Data/compiled/<name> (letter case
// aside; an absolute path without empty, "." or ".." component, backslash or
// control character), name being <base>.pak or <base>.p00 .. <base>.p99 for
// any base that is not empty, except compiled/strings.pak and
// common/projects.pak. The copy makes no patch under another path, and the
// removal deletes nothing else.
PatchPathCheck PatchPathByName(const std::string& Line, const std::string& GameDir);

// PatchPathByName, and the folder being the game's own, not reached through a
// link. Whether the file is there and is a plain file is the removal's to check.
class PatchPathRule {
public:
  explicit PatchPathRule(const std::string& GameDir);
  PatchPathCheck check(const std::string& Line) const;

private:
  std::string game_;
  std::string folders_[2];  // the patch folders as they resolve on disk
};
PatchPathCheck CheckPatchPath(const std::string& Line, const std::string& GameDir);

struct RemovalSettings {
  std::string AppDir;        // trailing '/'
  std::string GameDir;       // trailing '/'
  std::string SaveGamesDir;  // trailing '/'
  bool SavWorker = false;    // [Main] SavWorker is "On"
  bool IntegrationRunning = false;
};

struct RemovalResult {
  bool NothingInstalled = false;       // no fdm.dat: nothing was changed
  int Deleted = 0;
  std::vector<std::string> FilesKept;  // still in the game, still recorded
  std::vector<std::string> Refused;    // lines not acted on, left alone and still recorded
  ParkingResult Parking;
  bool Complete() const { return FilesKept.empty() && Refused.empty() && Parking.NotMoved.empty(); }
  // Nothing is left that a later removal could do: refused lines stay
  // recorded, but no removal acts on them.
  bool Finished() const { return FilesKept.empty() && Parking.NotMoved.empty(); }
};

RemovalResult RemoveIntegratedMods(const RemovalSettings& Settings, RunReport& Report);

}  // namespace vks::mods
