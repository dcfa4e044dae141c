/*
 * Builds and reads the game's packed data for merge tests. String tables are held as UTF-8
 * TextTables and converted to and from TAB0 bytes with UTF-16 strings. Files are packed into a
 * volume by staging them in a hidden folder beside it and running the pak writer. Volumes are read
 * back by extracting them into a temporary folder. The sample tables, world scripts and mods have
 * fixed contents and are written into a game or mod folder whose path ends in '/'.
 */
#include "support/GameDataFixtures.h"

#include <QString>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "converters/TabFormat.h"
#include "core/game/XmlSettings.h"
#include "core/pak/OrvexPak.h"
#include "core/pak/PakWriter.h"
#include "core/RunReport.h"
#include "core/pak/PakExtract.h"
#include "support/FileTree.h"
#include "support/TempDir.h"

namespace vks::test {

namespace stdfs = std::filesystem;

namespace {

// The conversions go through QString, which turns UTF-8 into UTF-16 and back.
std::u16string utf16(const std::string& s) { return QString::fromUtf8(s).toStdU16String(); }
std::string utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

void writeBytes(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

std::vector<std::string> TextTable::row(const std::string& key) const {
  // A linear scan where the first matching row wins and empty rows are skipped.
  for (const auto& r : rows)
    if (!r.empty() && r[0] == key) return r;
  return {};
}

std::string tab0Bytes(const TextTable& table) {
  tables::TabTable tab;
  tab.stringFormat = tables::Utf16Strings;
  // A constant, so the header does not depend on when the table is written.
  tab.timeStamp = 133485120000000000ULL;
  for (size_t c = 0; c < table.headings.size(); ++c) {
    tables::TabColumn column;
    column.heading = utf16(table.headings[c]);
    // TAB0 is stored by column, so each heading gets one value per row. A short row gives "" for
    // its missing cells, and cells past the last heading are dropped.
    for (const auto& r : table.rows) column.values.push_back(utf16(c < r.size() ? r[c] : ""));
    tab.columns.push_back(std::move(column));
  }
  return tables::WriteTab0(tab);
}

TextTable tableFromTab0(const std::string& bytes) {
  tables::TabTable tab = tables::ReadTab0(bytes);
  TextTable table;
  // The first column's length sets the row count. A longer column is cut to it, and a shorter one
  // is padded with "".
  size_t rows = tab.columns.empty() ? 0 : tab.columns[0].values.size();
  table.rows.assign(rows, {});
  for (const auto& column : tab.columns) {
    table.headings.push_back(utf8(column.heading));
    for (size_t r = 0; r < rows; ++r)
      table.rows[r].push_back(r < column.values.size() ? utf8(column.values[r]) : "");
  }
  return table;
}

std::string csvText(const TextTable& table) {
  auto line = [](const std::vector<std::string>& values) {
    std::string out;
    // Values are joined with no quoting, so {"ID","German"} gives "ID\tGerman\r\n".
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "\t" : "") + values[i];
    return out + "\r\n";
  };
  std::string text = line(table.headings);
  for (const auto& r : table.rows) text += line(r);
  return text;
}

TextTable gameTextTable() {
  return {{"ID", "English", "German", "Russian"},
          {{"HELLO", "Hello", "Hallo", "Привет"},
           {"BYE", "Bye", "Tschüss", "Пока"},
           {"bye", "see you", "bis bald", "до встречи"},
           {"SWORD_DESC", "A plain sword.", "Ein einfaches Schwert.", "Простой меч."}}};
}

TextTable gameItemsTable() {
  return {{"ID", "English", "German"}, {{"ITEM_SWORD", "Sword", "Schwert"}, {"ITEM_SHIELD", "Shield", "Schild"}}};
}

TextTable gameJournalTable() { return {{"ID", "English"}, {{"QUEST_1", "The first quest"}}}; }

std::map<std::string, std::string> gameWorldData() {
  return {
      {"world/regions.wrldatasc", "[Region]\r\nName=Zandrel\r\nClimate=mild\r\n"},
      {"quests/main/quest.wrldatasc", "[Quest]\r\nTitle=The Lantern\r\nReward=100\r\n\r\n[Stage1]\r\nGoal=Find the lantern\r\n"},
      {"quests/side/notes.txt", "not a script\r\n"},
      {"npc/people.wrldatasc", "[Smith]\r\nName=Harl\r\n"},
  };
}

void writeVolume(const std::string& volume, const std::map<std::string, std::string>& files) {
  // The staging folder is named ".src-" plus the volume's file name, so two volumes in one folder
  // stage apart. Leftovers from an earlier call are removed first.
  stdfs::path source = stdfs::path(volume).parent_path() / (".src-" + stdfs::path(volume).filename().string());
  stdfs::remove_all(source);
  stdfs::create_directories(source);
  for (const auto& [name, bytes] : files) writeBytes(source / name, bytes);
  vks::pak::PakWriter::PackFolder(source.string() + "/", volume, 1);
  // The staging folder is gone again once the volume is packed.
  stdfs::remove_all(source);
}

std::map<std::string, std::string> readVolume(const std::string& volume) {
  // The folder name holds the pid and a hash of the volume path, so different processes and
  // volumes extract into different folders.
  stdfs::path out = stdfs::path(memoryTempBase()) / ("vks-read-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(std::hash<std::string>{}(volume)));
  stdfs::remove_all(out);
  stdfs::create_directories(out);
  vks::pak::OrvexPak::TOrvexPakVolume reader;
  std::string problems;
  // Only error-level messages are collected, and any one of them makes the check below throw.
  reader.OnMessage = [&problems](int level, const std::string& text) {
    if (level == vks::pak::OrvexPak::MessageError) problems += text + "\n";
  };
  reader.Open(volume);
  // A negative Handle means the volume did not open.
  if (reader.Handle < 0 || !problems.empty()) throw std::runtime_error("Cannot read " + volume + ": " + problems);
  pak::TPakExtractor extractor(volume, out.string());
  extractor.Threads = 1;
  vks::RecordedRunReport report;
  extractor.ExtractEntry(reader.Root.get(), report);
  // The reader is closed before the report is checked, so it is also closed when extraction
  // reported errors.
  reader.Close();
  if (report.count(vks::MessageLevel::Error) > 0) throw std::runtime_error("Cannot extract " + volume);
  std::map<std::string, std::string> files;
  for (const auto& e : stdfs::recursive_directory_iterator(out))
    if (e.is_regular_file()) files[stdfs::relative(e.path(), out).generic_string()] = readAll(e.path());
  stdfs::remove_all(out);
  return files;
}

void writeGameStrings(const std::string& gameDir) {
  // gameDir must end in '/', because the paths are joined by plain concatenation.
  writeVolume(gameDir + "Data/compiled/strings.pak", {{"text.tab", tab0Bytes(gameTextTable())},
                                                      {"items.tab", tab0Bytes(gameItemsTable())},
                                                      {"quests/journal.tab", tab0Bytes(gameJournalTable())}});
}

void writeGameWorldData(const std::string& gameDir) {
  writeVolume(gameDir + "Data/common/projects.pak", gameWorldData());
}

void setGameLanguage(const std::string& gameDir, const std::string& language) {
  // OXMLWriteValue reports failure as false, which is turned into an exception here.
  if (!game::OXMLWriteValue(gameDir + "data/ini/ConfigDefault.xml", "Game", "Language", "SubtitleLanguage", language))
    throw std::runtime_error("Cannot set the game's language");
}

void writeStringsMod(const std::string& modDir) {
  // HELLO overrides a row of the game's text table, and LANTERN is an ID the table does not have.
  writeBytes(modDir + "textMod_German.csv",
             csvText({{"ID", "German"}, {{"HELLO", "Guten Tag"}, {"LANTERN", "Laterne"}}}));
  // The file name has no language suffix, and its column is English.
  writeBytes(modDir + "textMod.csv", csvText({{"ID", "English"}, {{"HELLO", "Good day"}, {"LANTERN", "Lantern"}}}));
}

void writeWorldDataMod(const std::string& modDir) {
  // Changes Reward in [Quest] from the script's 100, and adds a [Stage2] section the script lacks.
  writeBytes(modDir + "questMod.wrldatasc", "[Quest]\r\nReward=250\r\n[Stage2]\r\nGoal=Light the lantern\r\n");
}

}  // namespace vks::test
