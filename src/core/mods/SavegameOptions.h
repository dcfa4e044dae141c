#pragma once
// The two savegame options of [Main] in vks.ini (SavWorker, ChangeSav) and
// the savegame folder the savegame manager chooses when they change.
#include <string>

namespace vks::mods {

// True when a box's tick differs from the stored value: ticked counts as
// changed unless the value is "On", unticked unless it is "Off" (a missing
// key reads as "Off").
bool SavegameOptionChanged(bool ticked, const std::string& stored);

// The folder (trailing '/') the savegame manager sets: with ChangeSav on
// <GameDir>Saves/Orvex/SaveGames/; else Orvex/SaveGames/ below "Saved Games"
// beside the documents folder when that already holds "Orvex", otherwise
// below the documents folder. Each missing folder is created in that order;
// one that cannot be throws EInOutError.
std::string SaveManagerFolder(bool ChangeSav, const std::string& GameDir, const std::string& DocumentsDir);

}  // namespace vks::mods
