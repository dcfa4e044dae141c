#pragma once
// Merging mods' world-data scripts into the game's. The game's scripts come
// out of projects.pak and its patches into <GameDir>Data/common/projects/;
// each mod file <prefix>Mod.wrldatasc is merged into the game's
// <prefix>.wrldatasc found anywhere below that folder (key by key, or, for a
// file without sections, appended line by line), held in memory. At the end
// every changed file is written once, every other file removed, and the rest
// packed as the next Projects.pNN, recorded in fdm.dat before it is written.
//
// One WorldDataMerge lives for one integration run. A mod file without a
// game file to go into, or one that cannot be read, is left out and named in
// an error message; the others are merged and packed. An extraction that
// fails makes the run pack nothing.
#include <map>
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/mods/HeldIniFile.h"
#include "core/mods/StringTableMerge.h"

namespace vks::mods {

class TModRecordWriter;

// <prefix> + ".wrldatasc" (prefix: the name before the first "Mod").
std::string WrldTargetName(const std::string& fileName);
// The last file named exactly name (with letter case) met in a depth-first
// walk of folder in folder order; empty when there is none. Links are not
// followed.
std::string FindTargetFile(const std::string& folder, const std::string& name);
// Merges source into target: every key of every section with its value
// ("Off" when its line has no value), or, when source has no section, its
// lines appended (readKeyList: without a leading byte-order mark). Names an ini file cannot hold are skipped with a warning.
void mergeWorldData(const HeldIniFile& source, const std::vector<std::string>& sourceLines, HeldIniFile& target,
                    RunReport& report);
// Deletes every file below folder whose name is none of names (with letter
// case); links are deleted, never followed. Returns the number deleted.
int DeleteUnlistedFiles(const std::string& folder, const std::vector<std::string>& names, RunReport& report);
// Deletes every empty folder below folder, deepest first; folder stays.
void RemoveEmptyDirs(const std::string& folder);

class WorldDataMerge {
public:
  WorldDataMerge(std::string gameDir, RunReport& report);
  ~WorldDataMerge();
  WorldDataMerge(const WorldDataMerge&) = delete;
  WorldDataMerge& operator=(const WorldDataMerge&) = delete;

  MergeStatusTexts texts;

  // Incomplete: some of the mod's files were left out (reported), also all
  // of them when its folder cannot be listed; Failed:
  // the game's world data is not there to merge into.
  enum class Outcome { NothingToMerge, Merged, Incomplete, Failed };
  // modName is the report's subject while each of the mod's files is merged.
  Outcome mergeMod(const std::string& modDir, const std::string& modName = {});

  bool extracted() const { return extracted_; }
  bool failed() const { return failed_; }
  // Paths of the game files merged into, one per mod file, in merge order.
  const std::vector<std::string>& TargetFiles() const { return targetFiles_; }
  std::string extractionFolder() const;

  // Writes the merged files, keeps only them and packs the next
  // Projects.pNN, its path recorded first. Returns the patch's path; empty
  // when nothing was packed (nothing merged, or an error). The extraction
  // folder is deleted in every case.
  std::string pack(TModRecordWriter& records);
  void discard();

private:
  bool ensureExtracted();
  bool mergeFile(const std::string& modDir, const std::string& name, const std::string& modName);
  void error(const std::string& text);
  void leftOut(const std::string& text, const std::string& file, const std::string& modName);

  std::string gameDir_;
  std::string commonDir_;
  RunReport& report_;
  bool extracted_ = false;
  bool failed_ = false;
  std::vector<std::string> targetFiles_;
  std::map<std::string, HeldIniFile> held_;
};

}  // namespace vks::mods
