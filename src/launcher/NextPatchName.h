#pragma once
// checkp0x's work on the main unit's globals.
#include <string>

#include "core/mods/PatchNames.h"

namespace vks::launcher {

// checkp0x without reloading the game location: a blank Folder means
// GameDir + "Data/"; sets NextPatchName and PatchBaseName. Returns the
// whole outcome.
vks::mods::PatchNameResult ApplyNextPatchName(const std::string& FileName, const std::string& Folder);

}  // namespace vks::launcher
