/*
 * Builds the cheat panel's type filter and its cheat and hot-key rows from mods' list files below
 * FanMods and from the base list files. modFiles collects the mod files, modEntry reads one fixed
 * section of a mod file, and baseEntries reads every section of a base list. The fill functions
 * put mod rows first, then a separator row when there were any, then base rows. Each row's text is
 * the name after one space.
 */
#include "core/game/CheatLists.h"

#include "platform/fs.h"
#include "platform/ini.h"

#include <algorithm>
#include <functional>

namespace vks::game {

namespace {

struct ListEntry {
  std::string name;
  std::string type;
  std::string description;
};

// Files matching pattern ("*.chx") in each folder directly below FanMods, in
// search order. Only plain folders count: none marked hidden, system or
// read-only, and no links.
std::vector<std::string> modFiles(const std::string& fanModsDir, const std::string& pattern) {
  std::vector<std::string> files;
  if (fanModsDir.empty() || !fs::directoryExists(fanModsDir)) return files;
  for (const fs::FindEntry& folder : fs::find(fanModsDir + "*")) {
    // The attributes must equal AttrDirectory exactly, so a folder with any further attribute bit
    // is skipped.
    if (folder.attributes != fs::AttrDirectory || folder.symbolicLink || folder.name == "." || folder.name == "..")
      continue;
    const std::string dir = fanModsDir + folder.name + "/";
    for (const fs::FindEntry& file : fs::find(dir + pattern))
      if (!file.isDirectory() && !file.symbolicLink) files.push_back(dir + file.name);
  }
  return files;
}

// One entry of a mod file (section `section`), parsed once.
ListEntry modEntry(const std::string& file, const std::string& section, bool withType) {
  ini::IniFile ini(file);
  ListEntry e;
  e.name = ini.readString(section, "Name", "");
  // A cheat with no Type gets "notype", so it matches a chosenType of "notype" in fillCheatRows;
  // cheatTypeItems reads Type with an empty default and skips it.
  if (withType) e.type = ini.readString(section, "Type", "notype");
  e.description = ini.readString(section, "Description", "");
  return e;
}

// Every section of a base list in file order; a missing file gives none.
std::vector<ListEntry> baseEntries(const std::string& file, bool withType) {
  std::vector<ListEntry> entries;
  if (file.empty() || !fs::fileExists(file)) return entries;
  ini::IniFile ini(file);
  for (const std::string& section : ini.readSections()) {
    ListEntry e;
    e.name = ini.readString(section, "Name", "");
    if (withType) e.type = ini.readString(section, "Type", "notype");
    e.description = ini.readString(section, "Description", "");
    entries.push_back(std::move(e));
  }
  return entries;
}

void addRow(std::vector<CheatRow>& rows, const ListEntry& e) { rows.push_back({" " + e.name, e.description}); }

}  // namespace

std::vector<std::string> cheatTypeItems(const CheatListSources& sources) {
  std::vector<std::string> types;
  // Keeps types sorted by fs::nameLess and inserts at the lower bound. A type equal, ignoring
  // case, to the entry at that point or just before it is dropped, so the first spelling seen
  // stays: with " Money" present, "money" adds nothing. Mod files are read before the base list,
  // so their spelling wins.
  auto add = [&types](const std::string& type) {
    if (type.empty()) return;
    const std::string item = " " + type;
    auto at = std::lower_bound(types.begin(), types.end(), item,
                               [](const std::string& a, const std::string& b) { return fs::nameLess(a, b); });
    if (at != types.end() && fs::sameNameIgnoringCase(*at, item)) return;
    if (at != types.begin() && fs::sameNameIgnoringCase(*(at - 1), item)) return;
    types.insert(at, item);
  };
  for (const std::string& file : modFiles(sources.fanModsDir, "*.chx"))
    add(ini::IniFile(file).readString("Cheat", "Type", ""));
  if (!sources.baseCheats.empty() && fs::fileExists(sources.baseCheats)) {
    ini::IniFile base(sources.baseCheats);
    for (const std::string& section : base.readSections()) add(base.readString(section, "Type", ""));
  }
  return types;
}

std::vector<CheatRow> fillCheatRows(const CheatListSources& sources, bool allTypes, const std::string& chosenType) {
  std::vector<CheatRow> rows;
  // Entries without a name never become rows, and the type comparison is case-sensitive.
  auto wanted = [&](const ListEntry& e) { return !e.name.empty() && (allTypes || e.type == chosenType); };
  for (const std::string& file : modFiles(sources.fanModsDir, "*.chx")) {
    ListEntry e = modEntry(file, "Cheat", true);
    if (wanted(e)) addRow(rows, e);
  }
  if (!rows.empty()) rows.push_back({CheatSeparatorRow, ""});
  for (const ListEntry& e : baseEntries(sources.baseCheats, true))
    if (wanted(e)) addRow(rows, e);
  // When no base cheat matched, the separator would end the list and is removed; with no mod rows,
  // none was added.
  if (!rows.empty() && rows.back().separator()) rows.pop_back();
  return rows;
}

std::vector<CheatRow> fillHotKeyRows(const CheatListSources& sources) {
  std::vector<CheatRow> rows;
  for (const std::string& file : modFiles(sources.fanModsDir, "*.hotkey")) {
    ListEntry e = modEntry(file, "HotKey", false);
    if (!e.name.empty()) addRow(rows, e);
  }
  if (!rows.empty()) rows.push_back({CheatSeparatorRow, ""});
  for (const ListEntry& e : baseEntries(sources.baseHotKeys, false))
    if (!e.name.empty()) addRow(rows, e);
  return rows;
}

std::string cheatDescriptionText(const std::string& stored) {
  std::string out;
  for (size_t i = 0; i < stored.size();) {
    // compare clamps its count at the end of the text, so a trailing "#NL" stays as text; "a#NL#b"
    // becomes "a", CR LF, "b".
    if (stored.compare(i, 4, "#NL#") == 0) {
      out += "\r\n";
      i += 4;
    } else {
      out += stored[i++];
    }
  }
  return out;
}

}  // namespace vks::game
