/*
 * Merges mods' CSV string tables into the game's string tables and packs the result as a new
 * Strings patch. The first mod with tables makes ensureExtracted empty Data/compiled/strings/ and
 * extract strings.pak, its patches and modPatches_ into it. It then turns each .tab there into an
 * .ini with Pellwick.exe. Each chosen CSV goes through OrvexCSV.exe and Pellwick.exe to an .ini
 * and is merged into the matching target ini, which held_ keeps in memory across mods. pack,
 * called after all mergeMod calls, saves those targets, turns each .ini back into a .tab with
 * Quarnel.exe, packs the folder and then deletes it.
 */
#include "core/mods/StringTableMerge.h"

#include <QScopeGuard>

#include "core/game/XmlSettings.h"
#include "core/mods/ModRecords.h"
#include "core/mods/PatchNames.h"
#include "core/pak/OrvexPak.h"
#include "core/pak/PakWriter.h"
#include "core/pak/PakExtract.h"
#include "platform/fs.h"
#include "platform/texts.h"

#include <cstdio>
#include <system_error>

namespace vks::mods {

namespace {

// Languages for which a plain *Mod.csv counts as written in that language (see chooseModCsvFiles).
const char* const kModCsvLanguages[] = {"English", "French", "Italian", "German", "Spanish"};

std::vector<std::string> fileNames(const std::string& pattern) {
  std::vector<std::string> names;
  for (const auto& entry : fs::find(pattern))
    if (!entry.isDirectory()) names.push_back(entry.name);
  return names;
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string withoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// Text before the first "Mod" in the file name, with letter case kept: "stringtableMod_French.csv"
// gives "stringtable". A name without "Mod" gives an empty prefix, and mergeCsvFile then has no
// target for it.
std::string modFilePrefix(const std::string& fileName) {
  std::string name = fs::extractFileName(fileName);
  size_t at = name.find("Mod");
  return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string IniTargetName(const std::string& fileName) { return modFilePrefix(fileName) + ".ini"; }

// Only std::system_error is caught, so a missing settings file gives an empty language while other
// exceptions reach the caller.
std::string readSubtitleLanguage(const std::string& gameDir) {
  std::string language;
  try {
    game::OXMLReadValue(fs::includeTrailingSlash(gameDir) + "data/ini/ConfigDefault.xml", "Language",
                        "SubtitleLanguage", language);
  } catch (const std::system_error&) {
    // A missing settings file gives no language.
  }
  return language;
}

// Candidates are tried in order and the first non-empty one wins: *Mod_<language>.csv, then
// *Mod.csv (only for the five languages above), then *Mod_Unknown.csv. Example: "German" with only
// stringtableMod.csv takes that file, while "Polish" with the same files gets NoLanguage. Without
// any *Mod*.csv, the choice comes back untouched.
CsvChoice chooseModCsvFiles(const std::string& modDir, const std::string& language) {
  const std::string dir = fs::includeTrailingSlash(modDir);
  CsvChoice choice;
  if (fileNames(dir + "*Mod*.csv").empty()) return choice;
  bool servedByModCsv = false;
  for (const char* l : kModCsvLanguages) servedByModCsv = servedByModCsv || language == l;
  std::vector<std::vector<std::string>> candidates;
  if (!language.empty()) candidates.push_back(fileNames(dir + "*Mod_" + language + ".csv"));
  if (servedByModCsv) candidates.push_back(fileNames(dir + "*Mod.csv"));
  candidates.push_back(fileNames(dir + "*Mod_Unknown.csv"));
  for (auto& files : candidates)
    if (!files.empty()) {
      choice.kind = CsvChoiceKind::Chosen;
      choice.files = std::move(files);
      return choice;
    }
  choice.kind = CsvChoiceKind::NoLanguage;
  return choice;
}

std::string noLanguageMessage(const NoLanguageTexts& texts, const std::string& modName) {
  return texts.mod + " - \"" + modName + "\", " + texts.missing;
}

std::vector<std::string> ownStringsPatches(const std::string& modDir) {
  std::vector<std::string> patches;
  const std::string compiled = fs::includeTrailingSlash(modDir) + "compiled/";
  for (const std::string& name : fileNames(compiled + "*.p0x"))
    if (lowerAscii(PatchBaseOf(name)) == "strings") patches.push_back(compiled + name);
  return patches;
}

// Lines end at CR, LF or CR LF. A trailing line break adds no empty key, but an empty line inside
// the file does, and a missing file gives no keys. The three bytes tested at the start are skipped
// when present.
std::vector<std::string> readKeyList(const std::string& path) {
  std::vector<std::string> keys;
  auto text = fs::readFile(path);
  if (!text) return keys;
  size_t pos = text->starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (pos < text->size()) {
    size_t end = text->find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      keys.push_back(text->substr(pos));
      break;
    }
    keys.push_back(text->substr(pos, end - pos));
    pos = end + 1;
    if ((*text)[end] == '\r' && pos < text->size() && (*text)[pos] == '\n') ++pos;
  }
  return keys;
}

// In section LocAdmin_Strings, a key list, when given, replaces the source's own keys, and a
// listed key the source lacks is written as "Off". Each value is written with a leading tab. A
// write the target refuses is a warning and is not counted in the returned number.
size_t mergeStringTable(const HeldIniFile& source, HeldIniFile& target, const std::vector<std::string>* lasKeys,
                        RunReport& report) {
  size_t written = 0;
  for (const std::string& section : source.sectionNames()) {
    const bool keyList = lasKeys && section == "LocAdmin_Strings";
    const std::vector<std::string> keys = keyList ? *lasKeys : source.sectionKeys(section);
    report.begin(keys.size());
    for (const std::string& key : keys) {
      if (target.writeString(section, key, "\t" + source.readString(section, key, "Off")))
        ++written;
      else
        report.message(MessageLevel::Warning, fillText(lang(774, "Skipped a name that an ini file cannot hold: [%s] \"%s\""), {section, key}));
      report.step();
    }
  }
  return written;
}

// Lists the archive, then its patches from .p00 up to the highest number found. Example:
// strings.pak, strings.p00 and strings.p02 give .pak, .p00, .p01 and .p02, and extractVolumes
// later skips the missing .p01. A next name of .pak or .p00 means no patch exists, so only the
// base archive is listed.
std::vector<std::string> gameVolumes(const std::string& folder, const std::string& baseArchive) {
  const std::string dir = fs::includeTrailingSlash(folder);
  PatchNameResult names = FindNextPatchName(baseArchive, dir);
  std::vector<std::string> volumes{dir + baseArchive};
  if (lowerAscii(names.NextPatchName) == lowerAscii(names.PatchBaseName + ".pak") ||
      lowerAscii(names.NextPatchName) == lowerAscii(names.PatchBaseName + ".p00"))
    return volumes;
  for (int n = 0; n <= names.LastPatchNumber; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".p%02d", n);
    volumes.push_back(dir + names.PatchBaseName + suffix);
  }
  return volumes;
}

// Extracts each existing volume into folder in list order. A missing volume is only hinted at and
// is not counted. An open or extraction error marks its volume failed and makes the result false,
// and so does having no volume present at all.
bool extractVolumes(const std::vector<std::string>& volumes, const std::string& folder, RunReport& report,
                    const MergeStatusTexts& texts) {
  bool ok = true;
  int extracted = 0;
  for (const std::string& volume : volumes) {
    if (!fs::fileExists(volume)) {
      report.message(MessageLevel::Hint, fillText(lang(775, "Archive not found, skipped: %s"), {volume}));
      continue;
    }
    report.status(texts.extracting + " \"" + fs::extractFileName(volume) + texts.into + " \"" + folder + "\"");
    bool volumeOk = true;
    auto onMessage = [&](int level, const std::string& text) {
      if (level == vks::pak::OrvexPak::MessageError) volumeOk = false;
      report.message(level == vks::pak::OrvexPak::MessageError ? MessageLevel::Error : MessageLevel::Warning,
                     fs::extractFileName(volume) + ": " + text);
    };
    vks::pak::OrvexPak::TOrvexPakVolume reader;
    reader.OnMessage = onMessage;
    reader.Open(fs::resolve(volume));
    if (reader.Handle >= 0 && volumeOk) {
      try {
        pak::TPakExtractor extractor(fs::resolve(volume), folder);
        // Routes the extractor's messages through onMessage, so its errors also mark the volume
        // failed.
        ForwardedReport forwarded(report, [&](MessageLevel level, const std::string& text) {
          onMessage(level == MessageLevel::Error ? vks::pak::OrvexPak::MessageError : vks::pak::OrvexPak::MessageWarning, text);
        });
        extractor.ExtractEntry(reader.Root.get(), forwarded);
      } catch (const std::exception& e) {
        onMessage(vks::pak::OrvexPak::MessageError, e.what());
      }
    } else {
      volumeOk = false;
    }
    reader.Close();
    ok = ok && volumeOk;
    ++extracted;
  }
  if (extracted == 0) {
    report.message(MessageLevel::Error, fillText(lang(776, "No archive to extract into %s"), {folder}));
    return false;
  }
  return ok;
}

StringTableMerge::StringTableMerge(std::string appDir, std::string gameDir, RunReport& report)
    : appDir_(fs::includeTrailingSlash(appDir)),
      gameDir_(fs::includeTrailingSlash(gameDir)),
      compiledDir_(gameDir_ + "Data/compiled/"),
      report_(report) {}

StringTableMerge::~StringTableMerge() = default;

std::string StringTableMerge::extractionFolder() const { return compiledDir_ + "strings/"; }

// Marks the whole run failed: ensureExtracted then returns false on later calls, and pack refuses
// to pack.
void StringTableMerge::error(const std::string& text) {
  failed_ = true;
  report_.message(MessageLevel::Error, text);
}

// One table of a mod stays out; the rest of the run goes on.
void StringTableMerge::leftOut(const std::string& text, const std::string& csv, const std::string& modName) {
  // Reported as an error but failed_ stays unset, so the other tables and pack go on.
  const std::string line = fillText(lang(778, "%s; the texts of %s were left out"), {text, csv});
  report_.message(MessageLevel::Error, modName.empty() ? line : fillText(lang(777, "Mod \"%s\": %s"), {modName, line}));
}

StringTableMerge::Outcome StringTableMerge::mergeMod(const std::string& modDir, const std::string& modName) {
  const std::string dir = fs::includeTrailingSlash(modDir);
  // The subtitle language is read once per object, on the first mod.
  if (!languageRead_) {
    language_ = readSubtitleLanguage(gameDir_);
    languageRead_ = true;
  }
  CsvChoice choice = chooseModCsvFiles(dir, language_);
  if (choice.kind == CsvChoiceKind::NoTables) return Outcome::NothingToMerge;
  if (choice.kind == CsvChoiceKind::NoLanguage) return Outcome::NoLanguage;
  // Extraction happens only for the first mod that has tables to merge.
  if (!ensureExtracted()) return Outcome::Failed;
  bool ok = true;
  for (const std::string& csv : choice.files) {
    if (report_.cancelled()) {
      error(fillText(lang(780, "Cancelled before %s was merged"), {dir + csv}));
      return Outcome::Failed;
    }
    if (!modName.empty()) report_.subject(modName);
    // mergeCsvFile comes first so that every CSV is tried even after one has failed; any failure
    // makes the outcome Incomplete.
    ok = mergeCsvFile(dir, csv, modName) && ok;
    if (!modName.empty()) report_.subject({});
  }
  return ok ? Outcome::Merged : Outcome::Incomplete;
}

bool StringTableMerge::ensureExtracted() {
  // A later call reports whether anything has failed so far, not only extraction.
  if (extracted_) return !failed_;
  const std::string folder = extractionFolder();
  if (!deleteFolder(folder)) {
    error(fillText(lang(781, "Cannot delete the old folder %s"), {folder}));
    return false;
  }
  std::vector<std::string> volumes = gameVolumes(compiledDir_, "strings.pak");
  // The mod patches come after the game's volumes, so they are extracted last.
  volumes.insert(volumes.end(), modPatches_.begin(), modPatches_.end());
  extracted_ = true;  // the folder exists from here on and must be packed or deleted
  if (!fs::forceDirectories(folder)) {
    error(fillText(lang(782, "Cannot create the folder %s"), {folder}));
    return false;
  }
  if (!extractVolumes(volumes, folder, report_, texts)) {
    error(fillText(lang(783, "The game's string tables could not be extracted into %s"), {folder}));
    return false;
  }
  return convertExtractedTables();
}

// A table Pellwick refuses stays as it came out of the archives, and no mod
// text goes into it; without any table in ini form there is nothing to merge.
bool StringTableMerge::convertExtractedTables() {
  const std::string folder = extractionFolder();
  const std::vector<std::string> tables = fileNames(folder + "*.tab");
  size_t converted = 0;
  for (const std::string& name : tables) {
    const std::string table = folder + name;
    const std::string ini = fs::changeFileExt(table, ".ini");
    // A leftover .ini is removed first so that it cannot be taken for Pellwick.exe's output.
    deletePlainFile(ini);
    ToolRun run = runMergeTool(appDir_, "Pellwick.exe", table, toolTimeoutSeconds);
    if (!run.succeeded() || !fs::fileExists(ini)) {
      deletePlainFile(ini);
      report_.message(MessageLevel::Error,
                      (run.succeeded() ? fillText(lang(786, "%s left no %s"), {"Pellwick.exe", ini}) : describeToolFailure("Pellwick.exe", table, run)) +
                          "; no mod texts go into " + name);
      continue;
    }
    // A converted table keeps only its .ini form. A refused table keeps its .tab and gets no .ini,
    // so heldTarget finds no target for it.
    deletePlainFile(table);
    ++converted;
  }
  // When no tables were extracted at all, this still succeeds, and the mods then find no target.
  if (!tables.empty() && converted == 0) {
    error(fillText(lang(784, "None of the game's string tables in %s could be read"), {folder}));
    return false;
  }
  return true;
}

// Each target ini is loaded once, keyed by its resolved path, and edited in memory across all mods
// until saveHeldTargets. A path with no file gives null.
HeldIniFile* StringTableMerge::heldTarget(const std::string& path) {
  const std::string resolved = fs::resolve(path);
  auto it = held_.find(resolved);
  if (it != held_.end()) return &it->second;
  if (!fs::fileExists(resolved)) return nullptr;
  return &held_.emplace(resolved, HeldIniFile::load(resolved)).first->second;
}

bool StringTableMerge::mergeCsvFile(const std::string& modDir, const std::string& csvName,
                                    const std::string& modName) {
  const std::string csv = modDir + csvName;
  const std::string targetName = IniTargetName(csvName);
  report_.status(texts.integrating + csv + texts.into + " " + targetName);
  HeldIniFile* target = modFilePrefix(csvName).empty() ? nullptr : heldTarget(extractionFolder() + targetName);
  if (!target) {
    leftOut(fillText(lang(785, "the game has no string table %s to merge into"), {targetName}), csv, modName);
    return false;
  }
  // OrvexCSV.exe must leave <name>.tab0 beside the CSV, and Pellwick.exe must then leave
  // <name>.ini; the guard deletes both on every way out.
  const std::string tab0 = modDir + withoutExtension(csvName) + ".tab0";
  const std::string ini = modDir + withoutExtension(csvName) + ".ini";
  const auto cleanup = qScopeGuard([&tab0, &ini] {
    deletePlainFile(tab0);
    deletePlainFile(ini);
  });

  ToolRun run = runMergeTool(appDir_, "OrvexCSV.exe", csv, toolTimeoutSeconds);
  if (!run.succeeded() || !fs::fileExists(tab0)) {
    leftOut(run.succeeded() ? fillText(lang(786, "%s left no %s"), {"OrvexCSV.exe", tab0}) : describeToolFailure("OrvexCSV.exe", csv, run), csv,
            modName);
    return false;
  }
  // A stale .ini is deleted first so that the check below sees only Pellwick.exe's output.
  deletePlainFile(ini);
  run = runMergeTool(appDir_, "Pellwick.exe", tab0, toolTimeoutSeconds);
  if (!run.succeeded() || !fs::fileExists(ini)) {
    leftOut(run.succeeded() ? fillText(lang(786, "%s left no %s"), {"Pellwick.exe", ini}) : describeToolFailure("Pellwick.exe", tab0, run), csv,
            modName);
    return false;
  }
  try {
    HeldIniFile source = HeldIniFile::load(ini);
    // A stringtableLASSection.txt in the mod folder decides which LocAdmin_Strings keys are taken.
    const std::string keyListFile = modDir + "stringtableLASSection.txt";
    std::vector<std::string> lasKeys;
    const bool hasKeyList = fs::fileExists(keyListFile);
    if (hasKeyList) lasKeys = readKeyList(keyListFile);
    mergeStringTable(source, *target, hasKeyList ? &lasKeys : nullptr, report_);
  } catch (const std::system_error& e) {
    leftOut(fillText(lang(787, "cannot read %s: %s"), {ini, e.what()}), csv, modName);
    return false;
  }
  // Counts only tables merged in full; pack packs nothing while this count is zero.
  ++mergedFiles_;
  return true;
}

// Stops at the first save that fails, and held_ is cleared only after every target has been saved.
bool StringTableMerge::saveHeldTargets() {
  for (const auto& [path, table] : held_) {
    try {
      table.save(path, files::Durability::Order);  // a scratch file: only the packed patch must last
    } catch (const std::system_error& e) {
      error(fillText(lang(702, "Can not write %s: %s"), {path, e.what()}));
      return false;
    }
  }
  held_.clear();
  return true;
}

bool StringTableMerge::convertBack() {
  const std::string folder = extractionFolder();
  const std::vector<std::string> inis = fileNames(folder + "*.ini");
  report_.status(texts.converting);
  report_.begin(inis.size());
  size_t converted = 0;
  for (const std::string& name : inis) {
    const std::string ini = folder + name;
    const std::string table = fs::changeFileExt(ini, ".tab");
    report_.subject(ini);
    ToolRun run = runMergeTool(appDir_, "Quarnel.exe", ini, toolTimeoutSeconds);
    if (!run.succeeded() || !fs::fileExists(table)) {
      // The game keeps its own version of this table.
      deletePlainFile(table);
      report_.message(MessageLevel::Error,
                      fillText(lang(788, "%s; %s was left out of the patch"),
                               {run.succeeded() ? fillText(lang(786, "%s left no %s"), {"Quarnel.exe", table})
                                                : describeToolFailure("Quarnel.exe", ini, run),
                                fs::extractFileName(table)}));
    } else {
      ++converted;
    }
    deletePlainFile(ini);
    report_.step();
  }
  report_.subject({});
  if (!inis.empty() && converted == 0) {
    error(lang(789, "None of the merged string tables could be converted back"));
    return false;
  }
  return true;
}

std::string StringTableMerge::pack(TModRecordWriter& records) {
  // The guard below deletes the extraction folder on every later return, whether packing succeeds
  // or not.
  if (!extracted_) return {};
  const auto removeFolder = qScopeGuard([this] { discard(); });
  // A cancelled run counts as failed, so nothing is packed.
  if (report_.cancelled()) failed_ = true;
  if (failed_) {
    report_.message(MessageLevel::Error, lang(790, "The merged string tables were not packed"));
    return {};
  }
  if (mergedFiles_ == 0) return {};  // every mod table was left out: nothing changed
  if (!saveHeldTargets() || !convertBack()) return {};
  // packNextPatch gets the base "Strings" and compiledDir_, and an empty result counts as failure.
  const std::string patch =
      packNextPatch("Strings", compiledDir_, extractionFolder(), records, report_,
                    [&](const std::string& base, const std::string& name) {
                      return texts.compressing + " \"" + base + texts.into + " \"" + name + "\"";
                    });
  if (patch.empty()) failed_ = true;
  return patch;
}

// Drops the held targets without saving them and deletes the extraction folder only when it was
// made; a folder that cannot be deleted only gives a warning.
void StringTableMerge::discard() {
  held_.clear();
  if (extracted_ && !deleteFolder(extractionFolder()))
    report_.message(MessageLevel::Warning, fillText(lang(791, "Cannot delete %s"), {extractionFolder()}));
  extracted_ = false;
}

}  // namespace vks::mods
