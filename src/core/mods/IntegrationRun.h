#pragma once
// "Prepare game": puts the ticked mods into the game. The previous set goes
// first, then the string-table and world-data merges run per mod, each mod's
// patch archives are copied in under the next free names, the merged data
// is packed, the records are closed and copied beside the savegames, and the
// savegames are parked.
//
// Crash safety: a copy is made complete in a staging folder beside its
// target (StagedPathOf), then its fdm.dat line is written and flushed, then
// it is moved into place, never over an existing file. The line of a copy
// that could not move (another program may have taken the name meanwhile)
// leaves fdm.dat before the next copy moves; while a line is recorded and
// its copy still staged, the staged copy tells that whatever has its name is
// not the run's. A journal in the launcher folder lives from the first change
// of the game folder to the end of the run and says, before a group of
// copies moves, whose copies they are and which merges each mod went into;
// RecoverInterruptedIntegration() takes the lines of copies still staged out
// of fdm.dat, names in flm.dat the mods with something in the game, and
// clears what a run that was cut off left outside the records (staging and
// extraction folders, temporary copies).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/mods/ModRemoval.h"
#include "core/mods/StringTableMerge.h"

namespace vks::mods {

inline constexpr const char* IntegrationJournalName = "Integration.journal";

struct IntegrationMod {
  std::string Name;  // the list text without its leading blank
  std::string Dir;   // the mod's folder, trailing '/'
};

struct IntegrationTexts {
  MergeStatusTexts merge;
  std::string pleaseWait = "Please wait...";  // id 306
  NoLanguageTexts noLanguage;
};

struct IntegrationSettings {
  std::string AppDir;        // trailing '/'
  std::string GameDir;       // trailing '/'
  std::string SaveGamesDir;  // trailing '/'
  std::string GameExe;       // [PatchSettings] Patch: a run is refused while it runs
  bool SavWorker = false;    // [Main] SavWorker is "On"
  std::vector<IntegrationMod> Mods;        // the ticked mods, in list order
  int toolTimeoutSeconds = DefaultToolTimeoutSeconds;
  IntegrationTexts texts;
};

// What a window shows while the run goes. The run takes every step itself;
// each hook is optional and only shows (or asks): a run without hooks is the
// run the window makes.
struct IntegrationHooks {
  // The removal of the previous set starts, and its outcome. Only when there
  // is a previous set (fdm.dat exists).
  std::function<void()> Removing;
  std::function<void(const RemovalResult&)> Removed;
  // A mod without texts for the game's language: the window shows the
  // message and unticks item `index` of Settings.Mods.
  std::function<void(size_t index, const std::string& message)> NoLanguage;
  // The savegame parking starts, after the records were written, and its
  // outcome (nothing moved when SavWorker is off).
  std::function<void()> Parking;
  std::function<void(const ParkingResult&)> Parked;
};

// A process of the game's program.
struct RunningGame {
  int Pid = 0;
  std::string Program;  // as the process names it
};

struct IntegrationResult {
  bool GameRunning = false;          // refused: nothing was changed
  RunningGame Game;                  // the process found when GameRunning
  bool SomethingIntegrated = false;  // at least one mod reached the copy pass
  std::vector<std::string> Integrated;         // mod names, in list order
  std::vector<std::string> SkippedNoLanguage;  // mod names
  std::vector<std::string> PatchesAdded;       // full paths, as recorded
  // Everything that did not go in: failed copies, refused names, failed
  // merges and tools, one line each.
  std::vector<std::string> Problems;
  std::string Error;  // what ended the run early, empty when it ran through
  bool Complete() const { return SomethingIntegrated && Problems.empty() && Error.empty(); }
};

// A process of the current user, other than this one, running the game's
// program (by file name). Other users' games do not touch this game folder.
std::optional<RunningGame> FindRunningGame(const std::string& gameExe);
inline bool GameIsRunning(const std::string& gameExe) { return FindRunningGame(gameExe).has_value(); }

// Clears what an integration run that was cut off left: the lines of fdm.dat
// whose copy never left its staging folder, the staging folders, the merges'
// extraction folders and temporary copies in the game's data folders; flm.dat
// then names, in list order, the run's mods with a copy or a merged patch in
// the game. Does nothing unless the run's journal is in appDir. True when it
// found one.
bool RecoverInterruptedIntegration(const std::string& appDir, const std::string& gameDir);

// Copies a mod's patch archive to target through a temporary file beside it,
// put into place without replacing anything. False (and no target, no
// temporary file) on any failure or when target exists.
bool copyPatchArchive(const std::string& source, const std::string& target);

// The whole run. The removal of the previous set runs as during an
// integration (the savegames without mods stay parked), and the parking
// knows whether it ran. Their messages go to Report alone, not to Problems:
// the removal's and the parking's outcomes are the hooks' to show.
// Exceptions inside the run are caught: the extraction folders are removed,
// the records closed, and the text is in Error.
IntegrationResult RunIntegration(const IntegrationSettings& Settings, RunReport& Report,
                                 const IntegrationHooks& Hooks = {});

}  // namespace vks::mods
