/*
 * Merges mods' *Mod.wrldatasc files into the game's world data. The game's projects volumes are
 * extracted once, on the first mod that has such files, after leftovers are cleared. Each mod
 * file's target is found by name anywhere below that folder, loaded once into held_ and merged in
 * memory. pack saves every held file, deletes every extracted file whose name is not a merged
 * target, removes empty folders and packs the rest through packNextPatch. error() sets failed_,
 * which blocks packing, while leftOut only reports.
 */
#include "core/mods/WorldDataMerge.h"

#include <QScopeGuard>

#include "core/mods/MergeTools.h"
#include "core/mods/ModRecords.h"
#include "core/mods/PatchNames.h"
#include "core/mods/StringTableMerge.h"
#include "core/pak/PakWriter.h"
#include "platform/fs.h"
#include "platform/texts.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vks::mods {

namespace {

namespace stdfs = std::filesystem;

// Entries of a folder in the order the launcher lists folders.
std::vector<fs::FindEntry> folderEntries(const std::string& folder) {
  std::vector<fs::FindEntry> entries;
  // The "." and ".." entries are dropped so the recursive walks never revisit a folder or its
  // parent.
  for (auto& e : fs::find(fs::includeTrailingSlash(folder) + "*.*"))
    if (e.name != "." && e.name != "..") entries.push_back(e);
  return entries;
}

bool isLink(const std::string& path) {
  std::error_code ec;
  // The error_code form makes a path whose status cannot be read count as no link instead of
  // throwing.
  return stdfs::is_symlink(stdfs::symlink_status(path, ec));
}

void findIn(const std::string& folder, const std::string& name, std::string& found) {
  for (const auto& e : folderEntries(folder)) {
    const std::string path = folder + e.name;
    if (isLink(path)) continue;
    if (e.isDirectory()) {
      findIn(path + "/", name, found);
    } else if (e.name == name) {
      // found is overwritten at each match, so the last file of that name met in the walk is the
      // one returned.
      found = path;
      fs::setAttributes(path, fs::AttrArchive);  // every file of that name stays writable
    }
  }
}

}  // namespace

// For "CityMod.wrldatasc" the prefix is "City", giving "City.wrldatasc".
std::string WrldTargetName(const std::string& fileName) { return modFilePrefix(fileName) + ".wrldatasc"; }

std::string FindTargetFile(const std::string& folder, const std::string& name) {
  std::string found;
  // The folder gets its trailing slash here because findIn appends names directly.
  findIn(fs::includeTrailingSlash(fs::resolve(folder)), name, found);
  return found;
}

void mergeWorldData(const HeldIniFile& source, const std::vector<std::string>& sourceLines, HeldIniFile& target,
                    RunReport& report) {
  const std::vector<std::string> sections = source.sectionNames();
  // A source without sections is appended whole, with its raw lines counted as progress steps.
  if (sections.empty()) {
    report.begin(sourceLines.size());
    target.appendLines(sourceLines);
    report.step(sourceLines.size());
    return;
  }
  for (const std::string& section : sections) {
    const std::vector<std::string> keys = source.sectionKeys(section);
    report.begin(keys.size());
    for (const std::string& key : keys) {
      // A key without a value is written as "Off"; a false return means the target cannot store
      // that name.
      if (!target.writeString(section, key, source.readString(section, key, "Off")))
        report.message(MessageLevel::Warning, fillText(lang(774, "Skipped a name that an ini file cannot hold: [%s] \"%s\""), {section, key}));
      report.step();
    }
  }
}

int DeleteUnlistedFiles(const std::string& folder, const std::vector<std::string>& names, RunReport& report) {
  int deleted = 0;
  const std::string dir = fs::includeTrailingSlash(fs::resolve(folder));
  for (const auto& e : folderEntries(dir)) {
    const std::string path = dir + e.name;
    // A link to a folder is treated as a file: it is deleted, not walked.
    if (e.isDirectory() && !isLink(path)) {
      deleted += DeleteUnlistedFiles(path, names, report);
      continue;
    }
    if (std::find(names.begin(), names.end(), e.name) != names.end()) continue;
    if (deletePlainFile(path)) ++deleted;
    // Only files that are not kept count as a progress step, whether or not the delete succeeded.
    report.step();
  }
  return deleted;
}

void RemoveEmptyDirs(const std::string& folder) {
  const std::string dir = fs::includeTrailingSlash(fs::resolve(folder));
  for (const auto& e : folderEntries(dir)) {
    const std::string path = dir + e.name;
    if (!e.isDirectory() || isLink(path)) continue;
    // Children are emptied first, so a folder holding only empty folders is removed too.
    RemoveEmptyDirs(path);
    if (fs::isDirectoryEmpty(path)) fs::removeDirectory(path);
  }
}

WorldDataMerge::WorldDataMerge(std::string gameDir, RunReport& report)
    : gameDir_(fs::includeTrailingSlash(gameDir)), commonDir_(gameDir_ + "Data/common/"), report_(report) {}

WorldDataMerge::~WorldDataMerge() = default;

std::string WorldDataMerge::extractionFolder() const { return commonDir_ + "projects/"; }

void WorldDataMerge::error(const std::string& text) {
  failed_ = true;
  report_.message(MessageLevel::Error, text);
}

void WorldDataMerge::leftOut(const std::string& text, const std::string& file, const std::string& modName) {
  const std::string line = fillText(lang(779, "%s; %s was left out"), {text, file});
  report_.message(MessageLevel::Error, modName.empty() ? line : fillText(lang(777, "Mod \"%s\": %s"), {modName, line}));
}

WorldDataMerge::Outcome WorldDataMerge::mergeMod(const std::string& modDir, const std::string& modName) {
  const std::string dir = fs::includeTrailingSlash(modDir);
  std::vector<std::string> files;
  int unreadable = 0;
  for (const auto& e : fs::find(dir + "*Mod.wrldatasc", unreadable))
    if (!e.isDirectory()) files.push_back(e.name);
  // A folder that cannot be listed leaves the whole mod out before anything is extracted.
  if (unreadable) {
    leftOut(fillText(lang(620, "Can not read the folder \"%s\": %s"), {dir, std::strerror(unreadable)}), "its world data", modName);
    return Outcome::Incomplete;
  }
  // Extraction waits for the first mod that has files, so a run with none never extracts.
  if (files.empty()) return Outcome::NothingToMerge;
  if (!ensureExtracted()) return Outcome::Failed;
  bool ok = true;
  for (const std::string& name : files) {
    if (report_.cancelled()) {
      error(fillText(lang(780, "Cancelled before %s was merged"), {dir + name}));
      return Outcome::Failed;
    }
    if (!modName.empty()) report_.subject(modName);
    // mergeFile is called first, so the remaining files are still merged after one fails.
    ok = mergeFile(dir, name, modName) && ok;
    if (!modName.empty()) report_.subject({});
  }
  return ok ? Outcome::Merged : Outcome::Incomplete;
}

bool WorldDataMerge::ensureExtracted() {
  // Extraction happens once; later calls only report whether the run has failed since.
  if (extracted_) return !failed_;
  const std::string folder = extractionFolder();
  // Leftovers of a run that was cut off would end up in the patch.
  if (!deleteFolder(folder)) {
    error(fillText(lang(781, "Cannot delete the old folder %s"), {folder}));
    return false;
  }
  // This is set once the old folder is gone, so pack and discard also clean up a folder that was
  // only partly created or extracted.
  extracted_ = true;
  if (!fs::forceDirectories(folder)) {
    error(fillText(lang(782, "Cannot create the folder %s"), {folder}));
    return false;
  }
  if (!extractVolumes(gameVolumes(commonDir_, "projects.pak"), folder, report_, texts)) {
    error(fillText(lang(797, "The game's world data could not be extracted into %s"), {folder}));
    return false;
  }
  return true;
}

bool WorldDataMerge::mergeFile(const std::string& modDir, const std::string& name, const std::string& modName) {
  const std::string source = modDir + name;
  const std::string targetName = WrldTargetName(name);
  // A name whose prefix is empty is not searched for and is left out below.
  const std::string targetPath = modFilePrefix(name).empty() ? std::string()
                                                             : FindTargetFile(extractionFolder(), targetName);
  report_.status(texts.integrating + source + texts.into + " " + (targetPath.empty() ? targetName : targetPath));
  if (targetPath.empty()) {
    leftOut(fillText(lang(798, "the game has no world-data file %s to merge into"), {targetName}), source, modName);
    return false;
  }
  try {
    const HeldIniFile sourceFile = HeldIniFile::load(source);
    auto it = held_.find(targetPath);
    // held_ is keyed by path, so mod files sharing a target are merged into one copy that is
    // loaded once.
    if (it == held_.end()) it = held_.emplace(targetPath, HeldIniFile::load(targetPath)).first;
    // The source's raw lines are used only when it has no sections.
    mergeWorldData(sourceFile, readKeyList(source), it->second, report_);
  } catch (const std::system_error& e) {
    leftOut("cannot read " + source + " or " + targetPath + ": " + e.what(), source, modName);
    return false;
  }
  // A path is appended for each mod file, so a target shared by two files appears twice.
  targetFiles_.push_back(targetPath);
  return true;
}

std::string WorldDataMerge::pack(TModRecordWriter& records) {
  if (!extracted_) return {};
  // The guard runs discard on every return below, deleting the extraction folder.
  const auto removeFolder = qScopeGuard([this] { discard(); });
  if (report_.cancelled()) failed_ = true;
  if (failed_) {
    report_.message(MessageLevel::Error, lang(799, "The merged world data was not packed"));
    return {};
  }
  if (targetFiles_.empty()) return {};  // every mod file was left out: nothing changed
  for (const auto& [path, file] : held_) {
    try {
      // A single write failure stops the whole patch.
      file.save(path);
    } catch (const std::system_error& e) {
      error(fillText(lang(702, "Can not write %s: %s"), {path, e.what()}));
      return {};
    }
  }
  held_.clear();
  report_.status(texts.deleting + " (Projects)");
  std::vector<std::string> keep;
  // Only bare names are kept, so any extracted file sharing a target's name stays in the patch,
  // even one in another folder.
  for (const std::string& path : targetFiles_) keep.push_back(fs::extractFileName(path));
  report_.begin(0);
  DeleteUnlistedFiles(extractionFolder(), keep, report_);
  RemoveEmptyDirs(extractionFolder());

  const std::string patch =
      packNextPatch("Projects", commonDir_, extractionFolder(), records, report_,
                    [&](const std::string& base, const std::string& name) {
                      return texts.compressing + " \"" + base + texts.into + " - \"" + name + "\".";
                    });
  // An empty result from packNextPatch marks the run as failed.
  if (patch.empty()) failed_ = true;
  return patch;
}

void WorldDataMerge::discard() {
  held_.clear();
  if (extracted_ && !deleteFolder(extractionFolder()))
    report_.message(MessageLevel::Warning, fillText(lang(791, "Cannot delete %s"), {extractionFolder()}));
  // Reset so that a later pack returns at once.
  extracted_ = false;
}

}  // namespace vks::mods
