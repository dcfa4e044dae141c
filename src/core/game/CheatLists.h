#pragma once
// The cheat and hot-key lists of the cheat panel: mods' *.chx and *.hotkey
// files (folders directly below FanMods) first, then the launcher's base
// lists. Every list file is parsed once per fill; there is no cap on rows.
#include <string>
#include <vector>

namespace vks::game {

// A separator row between mod entries and base entries.
inline const std::string CheatSeparatorRow = " ++++++++++++++++++++";
inline const std::string CheatFilterAll = "All/Все";

struct CheatRow {
  std::string text;         // " " + name, or the separator row
  std::string description;  // as stored ("#NL#" kept); empty for the separator
  bool separator() const { return text == CheatSeparatorRow; }
  std::string value() const { return text.empty() ? text : text.substr(1); }
};

struct CheatListSources {
  std::string fanModsDir;      // trailing '/'
  std::string baseCheats;      // VKS_BASECheats_List.ini
  std::string baseHotKeys;     // VKS_BASEHotKeys_List.ini
};

// The filter's items after "All/Все": " " + type of every mod cheat and base
// cheat, sorted without regard to case, no two equal without regard to case.
std::vector<std::string> cheatTypeItems(const CheatListSources& sources);

// Cheats whose type equals chosenType (case-sensitive); allTypes lists every cheat.
std::vector<CheatRow> fillCheatRows(const CheatListSources& sources, bool allTypes, const std::string& chosenType);
std::vector<CheatRow> fillHotKeyRows(const CheatListSources& sources);

// A description as shown: "#NL#" becomes CR LF.
std::string cheatDescriptionText(const std::string& stored);

}  // namespace vks::game
