#pragma once
// Merging mods' texts into the game's string tables. The game's tables come
// out of strings.pak and its patches (and the ticked mods' own strings
// patches, after them) into <GameDir>Data/compiled/strings/, each turned into
// its ini form by Pellwick. Every mod text table (a TAB-separated CSV named
// <prefix>Mod*.csv) goes through OrvexCSV and Pellwick and is merged key by
// key into <prefix>.ini in memory; at the end every changed table is written
// once, turned back by Quarnel and the folder packed as the next
// Strings.pNN, recorded in fdm.dat before it is written.
//
// One StringTableMerge lives for one integration run. A mod table that
// cannot be merged (refused by a tool, no game table to go into) is left out
// and named in an error message; the others are merged and packed. Only an
// error that leaves no game table to merge into (the extraction failed, no
// table could be read) makes the run pack nothing.
#include <map>
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/mods/HeldIniFile.h"
#include "core/mods/MergeTools.h"

namespace vks::mods {

class TModRecordWriter;

// The name part of a mod file before the first "Mod" (with letter case),
// empty when the name holds no "Mod".
std::string modFilePrefix(const std::string& fileName);
// <prefix> + ".ini"
std::string IniTargetName(const std::string& fileName);

// The game's subtitle language (section Language, key SubtitleLanguage of
// <gameDir>data/ini/ConfigDefault.xml); empty when the file or key is missing.
std::string readSubtitleLanguage(const std::string& gameDir);

enum class CsvChoiceKind { NoTables, Chosen, NoLanguage };
struct CsvChoice {
  CsvChoiceKind kind = CsvChoiceKind::NoTables;
  std::vector<std::string> files;  // names in the mod folder, in folder order
};
// Which of the mod's CSV files carry the texts for language: <p>Mod_<L>.csv,
// else <p>Mod.csv for the five languages it serves, else <p>Mod_Unknown.csv.
CsvChoice chooseModCsvFiles(const std::string& modDir, const std::string& language);

// The message of a mod without texts for the game's language (ids 319 and 320).
struct NoLanguageTexts {
  std::string mod = "Mod";                                                      // id 319
  std::string missing = "does not have translated text for your game language !";  // id 320
};
std::string noLanguageMessage(const NoLanguageTexts& texts, const std::string& modName);

// The mod's own strings patches: compiled/strings.p0x (any letter case).
std::vector<std::string> ownStringsPatches(const std::string& modDir);

// Merges every section of source into target: each key K of a section S
// (for S exactly "LocAdmin_Strings" the keys of lasKeys when given) is
// written as K = TAB + value, "Off" for a key the source lacks. Names the
// ini form cannot hold are skipped with a warning. Returns the keys written.
size_t mergeStringTable(const HeldIniFile& source, HeldIniFile& target, const std::vector<std::string>* lasKeys,
                        RunReport& report);
// The lines of a stringtableLASSection.txt (CR LF, LF or CR).
std::vector<std::string> readKeyList(const std::string& path);

// Status texts of the run (ids 7, 8, 9, 307, 10, 64); English by default.
struct MergeStatusTexts {
  std::string integrating = "Integrating - \"";
  std::string into = "\", into";
  std::string extracting = "Extracting -";
  std::string converting = "Converting and packing csv files";
  std::string compressing = "Compressing -";
  std::string deleting = "Deleting temporary files";
};

class StringTableMerge {
public:
  // appDir: the launcher folder (Tools/ below it); gameDir: the game folder.
  StringTableMerge(std::string appDir, std::string gameDir, RunReport& report);
  ~StringTableMerge();
  StringTableMerge(const StringTableMerge&) = delete;
  StringTableMerge& operator=(const StringTableMerge&) = delete;

  MergeStatusTexts texts;
  int toolTimeoutSeconds = DefaultToolTimeoutSeconds;
  // Strings patches of the ticked mods, extracted after the game's in this order.
  void setModPatches(std::vector<std::string> patchFiles) { modPatches_ = std::move(patchFiles); }

  // Incomplete: some of the mod's tables were left out (reported); Failed:
  // the game's tables are not there to merge into.
  enum class Outcome { NothingToMerge, Merged, Incomplete, NoLanguage, Failed };
  // The stage for one ticked mod (folder with trailing '/'); modName is the
  // report's subject while each of its tables is merged.
  Outcome mergeMod(const std::string& modDir, const std::string& modName = {});

  bool extracted() const { return extracted_; }
  bool failed() const { return failed_; }
  std::string extractionFolder() const;

  // Writes the merged tables, converts them back and packs the next
  // Strings.pNN, its path recorded first. Returns the patch's path; empty
  // when nothing was packed (nothing extracted or merged, or an error,
  // reported). A table Quarnel refuses is left out of the patch.
  // The extraction folder is deleted in every case.
  std::string pack(TModRecordWriter& records);
  // Deletes the extraction folder without packing.
  void discard();

private:
  bool ensureExtracted();
  bool convertExtractedTables();
  bool mergeCsvFile(const std::string& modDir, const std::string& csvName, const std::string& modName);
  HeldIniFile* heldTarget(const std::string& path);
  bool saveHeldTargets();
  bool convertBack();
  void error(const std::string& text);
  void leftOut(const std::string& text, const std::string& csv, const std::string& modName);

  std::string appDir_;
  std::string gameDir_;
  std::string compiledDir_;
  RunReport& report_;
  std::vector<std::string> modPatches_;
  bool languageRead_ = false;
  std::string language_;
  bool extracted_ = false;
  bool failed_ = false;
  size_t mergedFiles_ = 0;
  std::map<std::string, HeldIniFile> held_;  // resolved path -> table being merged
};

// Extracts volumes one after another into folder (later ones overwrite
// earlier files). Missing volumes are skipped with a hint; problems inside
// a volume are errors. Returns false when a volume failed or none existed.
bool extractVolumes(const std::vector<std::string>& volumes, const std::string& folder, RunReport& report,
                    const MergeStatusTexts& texts = {});
// <base>.pak, then <base>.p00 up to the last patch number found in folder.
std::vector<std::string> gameVolumes(const std::string& folder, const std::string& baseArchive);

}  // namespace vks::mods
