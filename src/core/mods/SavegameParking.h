#pragma once
// Savegames kept apart by mod combination. While a mod set is installed the
// savegames made without mods wait in <SaveGamesDir>NoModsSaves/; when a set
// is removed its savegames wait in Mods<N>/ beside the list of its mods
// (Modslist.txt) until exactly that set comes back.
//
// Moves never replace: a savegame whose name is already taken at the target
// stays where it is and is reported. A folder is removed only when it is
// empty, and a list is written (atomically) before any file is moved under it,
// so that every parked set stays reachable whatever moment a run ends at.
#include <string>
#include <vector>

#include "core/RunReport.h"

namespace vks::mods {

inline constexpr const char* NoModsFolder = "NoModsSaves";
inline constexpr const char* ParkedListFile = "Modslist.txt";
inline constexpr const char* GameOptionsFile = "UserOptions.ini";
// Lies in <SaveGamesDir>sys/ while the savegames without mods are being
// parked; a fresh start finishes that parking when it finds it.
inline constexpr const char* ParkingMarkFile = "parking.dat";

struct ParkingResult {
  int Moved = 0;
  // Full paths of savegames left where they were, and "<folder>: <reason>"
  // for a folder that could not be read (its savegames stay in it).
  std::vector<std::string> NotMoved;
  void Add(const ParkingResult& other);
};

// When "Saved Games" beside the documents folder is the base of the savegame folder.
enum class SavedGamesBase {
  WhenPresent,       // whenever that folder exists
  WhenHoldingOrvex,  // only when it holds "Orvex" already
};
// The savegame folder (trailing '/'): with ChangeSav on <GameDir>Saves/Orvex/SaveGames/,
// else Orvex/SaveGames/ below "Saved Games" beside the documents folder (as
// savedGames says), or below the documents folder itself. Missing folders are
// created; one that cannot be throws EInOutError.
std::string SaveGamesFolder(bool ChangeSav, const std::string& GameDir, const std::string& DocumentsDir,
                            SavedGamesBase savedGames = SavedGamesBase::WhenPresent);

// Throws std::invalid_argument unless SaveGamesDir is an absolute folder path
// with a trailing '/' (a start-up cut short leaves it empty).
void RequireSaveGamesDir(const std::string& SaveGamesDir);

// Live savegames: every file directly in SaveGamesDir except UserOptions.ini.
std::vector<std::string> LiveSaveGames(const std::string& SaveGamesDir);

// The existing Mods<N> folders, by ascending N.
std::vector<int> ParkedSetNumbers(const std::string& SaveGamesDir);

// Removal of a set: parks the live savegames in the first free Mods<N> with
// ModList as its Modslist.txt (no folder stays behind when nothing moved).
ParkingResult ParkModSetSaves(const std::string& SaveGamesDir, const std::vector<std::string>& ModList,
                              RunReport& report);

// Brings the savegames without mods back and removes NoModsSaves once empty.
ParkingResult BringBackNoModsSaves(const std::string& SaveGamesDir, RunReport& report);

// End of an integration run: parks the live savegames in NoModsSaves (unless
// the run removed a set first, which left them parked), then brings back the
// savegames of every Mods<N> whose list equals ModList line by line.
ParkingResult ParkAfterIntegration(const std::string& SaveGamesDir, const std::vector<std::string>& ModList,
                                   bool IntegrationRunning, RunReport& report);

// An integration run calls this before it writes the records: from then on the
// live savegames count as savegames without mods until they are parked, so a
// run cut off before its parking leaves them recognisable.
void MarkSavegamesWithoutMods(const std::string& SaveGamesDir);

// Start-up and removal: finishes a parking into NoModsSaves that was cut off
// while a set is (partly) installed; with nothing installed the savegames are
// where they belong and only the mark goes.
ParkingResult RecoverInterruptedParking(const std::string& SaveGamesDir, bool SetInstalled, RunReport& report);

}  // namespace vks::mods
