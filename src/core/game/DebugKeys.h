#pragma once
// The game's debug keys: a fixed set of bindings in section DebugKeys (below
// Controls) of configuser.xml. Switching rewrites the file once, atomically.
#include <string>
#include <utility>
#include <vector>

namespace vks::game {

// The bindings (key, value) in the order they are written.
const std::vector<std::pair<std::string, std::string>>& debugKeyBindings();

// True when section DebugKeys holds a non-empty OnDebugActionDefeat.
// Throws std::system_error when the file cannot be read.
bool debugKeysEnabled(const std::string& configUserXml);

// On: writes every binding (creating the section below Controls, and
// Controls below options when it is missing too); off: removes the whole
// section. False when the file could not be changed, *why (when given)
// saying why. Throws std::system_error when the file cannot be read.
bool switchDebugKeys(const std::string& configUserXml, bool on, std::string* why = nullptr);

}  // namespace vks::game
