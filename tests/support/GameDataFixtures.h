#pragma once
// The game's data for the merges: strings.pak holding TAB0 string tables at
// its top level (one more in a subfolder), projects.pak holding world-data
// scripts in nested folders, and sample mods of each kind.
#include <map>
#include <string>
#include <vector>

namespace vks::test {

// A string table as text: headings, then rows of the same width (UTF-8).
struct TextTable {
  std::vector<std::string> headings;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const TextTable&) const = default;
  // The row whose first value is key; empty when none.
  std::vector<std::string> row(const std::string& key) const;
};

// TAB0 bytes of a table (UTF-16 strings) and back.
std::string tab0Bytes(const TextTable& table);
TextTable tableFromTab0(const std::string& bytes);
// A mod's text table: UTF-8, TAB-separated, CR LF.
std::string csvText(const TextTable& table);

// The game's tables: "text.tab" (ID, English, German, Russian),
// "items.tab" (ID, English, German) and "quests/journal.tab".
TextTable gameTextTable();
TextTable gameItemsTable();
TextTable gameJournalTable();
// The world-data scripts: path inside projects.pak -> text.
std::map<std::string, std::string> gameWorldData();

// Packs files (path inside the volume -> bytes) as a volume.
void writeVolume(const std::string& volume, const std::map<std::string, std::string>& files);
// Every file of a volume (path with '/' -> bytes), extracted through the core extractor.
std::map<std::string, std::string> readVolume(const std::string& volume);

// Data/compiled/strings.pak and Data/common/projects.pak of a game folder (trailing '/').
void writeGameStrings(const std::string& gameDir);
void writeGameWorldData(const std::string& gameDir);
// Sets the game's subtitle language in data/ini/ConfigDefault.xml.
void setGameLanguage(const std::string& gameDir, const std::string& language);

// Sample mods (folder with trailing '/'): German and default texts for
// text.tab; a change to quest.wrldatasc.
void writeStringsMod(const std::string& modDir);
void writeWorldDataMod(const std::string& modDir);

}  // namespace vks::test
