#include "core/mods/SavegameOptions.h"

#include "core/mods/SavegameParking.h"

namespace vks::mods {

bool SavegameOptionChanged(bool ticked, const std::string& stored) {
  return ticked ? stored != "On" : stored != "Off";
}

std::string SaveManagerFolder(bool ChangeSav, const std::string& GameDir, const std::string& DocumentsDir) {
  // The manager sets the folder the game will use: a launch redirects the
  // "Saved Games" folder only when it holds "Orvex" (see GameLaunch.h), so
  // the manager takes it only then. Start-up keeps taking it whenever it exists.
  return SaveGamesFolder(ChangeSav, GameDir, DocumentsDir, SavedGamesBase::WhenHoldingOrvex);
}

}  // namespace vks::mods
