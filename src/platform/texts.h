#pragma once
// Texts the logic puts into messages a player sees. Each has an id of the
// language file and its English default; a program installs the lookup that
// reads them in the player's language, until then the defaults stand.
#include <functional>
#include <initializer_list>
#include <string>

namespace vks {

using TextSource = std::function<std::string(int id, const std::string& def)>;

// Installs the lookup (empty: the English defaults).
void setTextSource(TextSource source);

// The text of id through the installed lookup.
std::string lang(int id, const std::string& def);

// text with each "%s" replaced by the next of values, left to right; a value
// is not scanned again.
std::string fillText(const std::string& text, std::initializer_list<std::string> values);

}  // namespace vks
