#include "core/mods/IntegrationRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "core/mods/ModRecords.h"
#include "core/mods/ModRemoval.h"
#include "core/mods/PatchNames.h"
#include "core/mods/SavegameParking.h"
#include "core/mods/WorldDataMerge.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

const char* const PatchFolders[] = {"common/", "compiled/"};
// Journal lines: how many lines fdm.dat carried over; a mod of the copy
// pass, the merges it went into (strings, world data) and the files of it
// the run places.
constexpr char JournalCarried = 'C', JournalMod = 'M', JournalStrings = 'S', JournalWorld = 'W', JournalFile = 'F';
// Patches whose record lines share one flush.
constexpr size_t CopiesPerFlush = 256;

// The path with its control characters written out (\n, \r, \xHH), for a message.
std::string visibleText(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (c >= 0x20) {
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      const char* hex = "0123456789ABCDEF";
      out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    }
  }
  return out;
}

// A link in a mod folder counts only when it stays inside that folder.
bool insideFolder(const std::string& path, const std::string& folder) {
  std::error_code e1, e2;
  auto target = std::filesystem::canonical(path, e1);
  auto root = std::filesystem::canonical(folder, e2);
  if (e1 || e2) return false;
  auto rel = target.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Why the mod's folder, or its common/ or compiled/ folder where there is
// one, cannot be listed ("<folder>: <reason>"); empty when all can. Merges and
// copies would otherwise pass over what it holds without a word.
std::string unreadableModFolder(const std::string& modDir) {
  const std::string dir = fs::includeTrailingSlash(modDir);
  for (const std::string& folder : {dir, dir + PatchFolders[0], dir + PatchFolders[1]}) {
    int error = 0;
    fs::find(folder + "*", error);
    const bool absent = error == ENOENT || error == ENOTDIR;
    if (error && !(absent && folder != dir)) return folder + ": " + std::strerror(error);
  }
  return {};
}

class IntegrationRunner {
public:
  IntegrationRunner(const IntegrationSettings& settings, RunReport& outer, const IntegrationHooks& hooks,
                    IntegrationResult& result)
      : s_(settings),
        hooks_(hooks),
        outer_(outer),
        result_(result),
        report_(outer, [this, &outer](MessageLevel level, const std::string& text) {
          if (level == MessageLevel::Error) result_.Problems.push_back(text);
          outer.message(level, text);
        }) {}

  void run() {
    RequireSaveGamesDir(s_.SaveGamesDir);
    RecoverInterruptedIntegration(s_.AppDir, s_.GameDir);
    vks::files::writeFileAtomically(s_.AppDir + IntegrationJournalName, "");
    journal_.reset(::open(fs::resolve(s_.AppDir + IntegrationJournalName).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!journal_) throw std::system_error(errno, std::generic_category(), "Cannot open the run's journal");

    const bool removedPrevious = removePrevious();
    // Lines the removal kept name files still in the game: they stay recorded.
    const auto carried = ReadRecordLines(s_.AppDir + FileListRecord);
    if (s_.SavWorker && !removedPrevious) MarkSavegamesWithoutMods(s_.SaveGamesDir);
    records_ = std::make_unique<TModRecordWriter>(s_.AppDir, s_.SaveGamesDir);
    records_->Open(carried);
    journal(JournalCarried + std::to_string(carried.size()) + "\n");

    strings_ = std::make_unique<StringTableMerge>(s_.AppDir, s_.GameDir, report_);
    strings_->texts = s_.texts.merge;
    strings_->toolTimeoutSeconds = s_.toolTimeoutSeconds;
    world_ = std::make_unique<WorldDataMerge>(s_.GameDir, report_);
    world_->texts = s_.texts.merge;

    mergePass();
    copyPass();
    packMerged();
    records_->Close();
    for (const auto& failure : records_->CopyToSaveGames()) report_.message(MessageLevel::Error, failure);
    parkSavegames(removedPrevious);
    fs::deleteFile(s_.AppDir + IntegrationJournalName);
  }

  // After an exception: nothing half-made stays behind, the records are closed.
  void cleanUp() noexcept {
    try {
      if (strings_) strings_->discard();
      if (world_) world_->discard();
      records_.reset();
      journal_.close();
      RecoverInterruptedIntegration(s_.AppDir, s_.GameDir);
    } catch (...) {
      // Nothing more can be done: the journal stays, so the next start clears what is left.
    }
  }

private:
  // The removal's messages are its own: the Removed hook shows its outcome.
  bool removePrevious() {
    if (!fs::fileExists(s_.AppDir + FileListRecord)) return false;
    if (hooks_.Removing) hooks_.Removing();
    RemovalSettings removal;
    removal.AppDir = s_.AppDir;
    removal.GameDir = s_.GameDir;
    removal.SaveGamesDir = s_.SaveGamesDir;
    removal.SavWorker = s_.SavWorker;
    removal.IntegrationRunning = true;
    const RemovalResult removed = RemoveIntegratedMods(removal, outer_);
    if (hooks_.Removed) hooks_.Removed(removed);
    return true;
  }

  void mergePass() {
    merged_.assign(s_.Mods.size(), false);
    active_.assign(s_.Mods.size(), true);
    stringsMerged_.assign(s_.Mods.size(), false);
    worldMerged_.assign(s_.Mods.size(), false);
    std::vector<std::string> ownPatches;
    for (size_t i = 0; i < s_.Mods.size(); ++i) {
      const auto& mod = s_.Mods[i];
      if (const std::string unreadable = unreadableModFolder(mod.Dir); !unreadable.empty()) {
        active_[i] = false;
        report_.message(MessageLevel::Error,
                        "Mod \"" + mod.Name + "\": cannot read " + unreadable + "; the mod was left out");
        continue;
      }
      for (const auto& patch : ownStringsPatches(mod.Dir)) ownPatches.push_back(patch);
    }
    strings_->setModPatches(ownPatches);

    for (size_t i = 0; i < s_.Mods.size(); ++i) {
      if (!active_[i]) continue;
      const auto& mod = s_.Mods[i];
      const auto strings = strings_->mergeMod(mod.Dir, mod.Name);
      if (strings == StringTableMerge::Outcome::NoLanguage) {
        active_[i] = false;
        result_.SkippedNoLanguage.push_back(mod.Name);
        const std::string text = noLanguageMessage(s_.texts.noLanguage, mod.Name);
        report_.message(MessageLevel::Warning, text);
        if (hooks_.NoLanguage) hooks_.NoLanguage(i, text);
        continue;
      }
      const auto world = world_->mergeMod(mod.Dir, mod.Name);
      stringsMerged_[i] =
          strings == StringTableMerge::Outcome::Merged || strings == StringTableMerge::Outcome::Incomplete;
      worldMerged_[i] = world == WorldDataMerge::Outcome::Merged || world == WorldDataMerge::Outcome::Incomplete;
      merged_[i] = stringsMerged_[i] || worldMerged_[i];
    }
  }

  // Mods go in by groups: the names of a group's patches are worked out,
  // the patches copied complete into the staging folders, their lines
  // recorded with one flush for all, then the copies moved into place; so
  // every line is on disk before its file exists, and a line whose copy
  // still waits in staging names no file of the run. A mod is recorded once
  // something of it is in the game.
  void copyPass() {
    std::vector<PlannedCopy> group;
    placed_.assign(s_.Mods.size(), false);
    hadPatches_.assign(s_.Mods.size(), false);
    for (size_t i = 0; i < s_.Mods.size(); ++i) {
      if (!active_[i]) continue;
      const auto& mod = s_.Mods[i];
      report_.status(s_.texts.merge.integrating + mod.Name + "\". " + s_.texts.pleaseWait);
      groupMods_.push_back(i);
      for (const char* folder : PatchFolders) planModPatches(i, folder, group);
      result_.SomethingIntegrated = true;
      if (group.size() >= CopiesPerFlush) copyGroup(group);
    }
    copyGroup(group);
    removeStagingFolders();
    flushCopies();
  }

  // Each copy started its write-back when it was done; waiting for all of
  // them at the end lets the disk work while the next file is copied.
  void flushCopies() {
    for (const auto& path : result_.PatchesAdded) {
      vks::files::FileDescriptor file(::open(fs::resolve(path).c_str(), O_RDONLY | O_CLOEXEC));
      if (!file || ::fdatasync(file.get()) != 0)
        report_.message(MessageLevel::Error, "Cannot flush " + path + ": " + std::strerror(errno));
    }
    for (const char* folder : PatchFolders) {
      const std::string path = fs::resolve(s_.GameDir + "Data/" + folder);
      if (fs::directoryExists(path)) vks::files::syncFolder(path);
    }
  }

  struct PlannedCopy {
    size_t mod;  // index in Settings.Mods
    std::string from, to;
  };

  void planModPatches(size_t modIndex, const std::string& folder, std::vector<PlannedCopy>& group) {
    const IntegrationMod& mod = s_.Mods[modIndex];
    const std::string source = mod.Dir + folder;
    const std::string target = s_.GameDir + "Data/" + folder;
    const auto entries = fs::find(source + "*.p0x");
    if (entries.empty()) return;  // a bar of no steps would only flicker
    report_.begin(entries.size());
    for (const auto& entry : entries) {
      report_.step(1);
      if (entry.isDirectory()) continue;
      hadPatches_[modIndex] = true;
      const std::string from = fs::resolve(source + entry.name);
      if (entry.symbolicLink && !insideFolder(from, mod.Dir)) {
        report_.message(MessageLevel::Error, from + " leads out of the mod folder; it was not copied");
        continue;
      }
      // Names of this group not copied yet count as taken.
      std::vector<std::string>& planned = planned_[target + fs::foldCase(PatchBaseOf(entry.name))];
      PatchNameResult next = FindNextPatchName(entry.name, target, planned);
      if (next.Exhausted) {
        report_.message(MessageLevel::Error, "No free patch name for " + next.PatchBaseName + " in " + target +
                                                 " (" + next.PatchBaseName + ".p99 is taken): " + from +
                                                 " was not copied");
        continue;
      }
      const std::string to = target + next.NextPatchName;
      // A line break would split its fdm.dat line; an empty base or a
      // backslash would make a file the removal does not take out.
      if (PatchPathByName(to, s_.GameDir) != PatchPathCheck::Patch) {
        report_.message(MessageLevel::Error, visibleText(from) + " would go into the game as " + visibleText(to) +
                                                 ", a name \"Delete mods from game\" could not take out again; it "
                                                 "was not copied");
        continue;
      }
      planned.push_back(next.NextPatchName);
      group.push_back({modIndex, from, to});
    }
  }

  void copyGroup(std::vector<PlannedCopy>& group) {
    std::vector<const PlannedCopy*> staged;
    for (const auto& copy : group) {
      if (stage(copy))
        staged.push_back(&copy);
      else
        copyFailed(copy, errno);
    }
    std::vector<std::string> lines;
    for (const auto* copy : staged) lines.push_back(copy->to);
    journalGroup(staged);
    const std::vector<bool> placed =
        PlaceStagedFiles(*records_, lines, [&](size_t at, int error) { copyFailed(*staged[at], error); });
    for (size_t i = 0; i < staged.size(); ++i) {
      if (!placed[i]) continue;
      result_.PatchesAdded.push_back(staged[i]->to);
      placed_[staged[i]->mod] = true;
    }
    for (size_t mod : groupMods_) {
      if (!placed_[mod] && hadPatches_[mod] && !merged_[mod]) continue;  // nothing of it went in
      records_->AddMod(s_.Mods[mod].Name);
      result_.Integrated.push_back(s_.Mods[mod].Name);
    }
    groupMods_.clear();
    group.clear();
    planned_.clear();
  }

  // Before any copy of the group moves into place, the journal says whose
  // it is and which merges each mod went into: a run cut off later gets its
  // mods named in flm.dat by what of theirs is in the game.
  void journalGroup(const std::vector<const PlannedCopy*>& staged) {
    std::string text;
    size_t next = 0;
    for (size_t mod : groupMods_) {
      text += JournalMod + s_.Mods[mod].Name + "\n";
      if (stringsMerged_[mod]) text += std::string(1, JournalStrings) + "\n";
      if (worldMerged_[mod]) text += std::string(1, JournalWorld) + "\n";
      for (; next < staged.size() && staged[next]->mod == mod; ++next) text += JournalFile + staged[next]->to + "\n";
    }
    journal(text);
  }

  void journal(const std::string& text) {
    if (!vks::files::writeAll(journal_.get(), text.data(), text.size()) || ::fdatasync(journal_.get()) != 0)
      throw std::system_error(errno, std::generic_category(), "Cannot write the run's journal");
  }

  bool stage(const PlannedCopy& copy) {
    const std::string folder = fs::extractFilePath(StagedPathOf(copy.to));
    // A staging folder that could not be made fails every copy through it, each with why.
    auto [made, first] = stagingFolders_.emplace(folder, 0);
    if (first && !fs::directoryExists(folder) && !fs::createDirectory(folder)) made->second = errno ? errno : EIO;
    if (made->second) {
      errno = made->second;
      return false;
    }
    deletePlainFile(StagedPathOf(copy.to));  // left by a run that was cut off
    return copyPatchArchive(copy.from, StagedPathOf(copy.to));
  }

  void copyFailed(const PlannedCopy& copy, int error) {
    report_.message(MessageLevel::Error, "Cannot copy " + copy.from + " to " + copy.to + ": " + std::strerror(error));
  }

  void removeStagingFolders() {
    for (const auto& [folder, error] : stagingFolders_)
      if (!error && fs::directoryExists(folder) && !fs::removeDirectory(folder)) deleteFolder(folder);
    stagingFolders_.clear();
  }

  void packMerged() {
    if (strings_->extracted()) {
      std::string patch = strings_->pack(*records_);
      if (!patch.empty()) result_.PatchesAdded.push_back(patch);
    }
    if (world_->extracted()) {
      std::string patch = world_->pack(*records_);
      if (!patch.empty()) result_.PatchesAdded.push_back(patch);
    }
  }

  // As with the removal, the Parked hook shows what was not moved.
  void parkSavegames(bool removedPrevious) {
    if (hooks_.Parking) hooks_.Parking();
    ParkingResult parked;
    if (s_.SavWorker)
      parked = ParkAfterIntegration(s_.SaveGamesDir, ReadRecordLines(s_.AppDir + ModListRecord), removedPrevious,
                                    outer_);
    if (hooks_.Parked) hooks_.Parked(parked);
  }

  const IntegrationSettings& s_;
  const IntegrationHooks& hooks_;
  RunReport& outer_;  // the caller's report, for the removal and the parking
  IntegrationResult& result_;
  ForwardedReport report_;
  std::unique_ptr<TModRecordWriter> records_;
  vks::files::FileDescriptor journal_;
  std::unique_ptr<StringTableMerge> strings_;
  std::unique_ptr<WorldDataMerge> world_;
  std::vector<bool> active_;
  std::vector<bool> merged_;      // by mod: something of it went into a merge
  std::vector<bool> stringsMerged_, worldMerged_;  // by mod: which merge
  std::vector<bool> hadPatches_;  // by mod: it has patch archives
  std::vector<bool> placed_;      // by mod: one of them went into the game
  std::vector<size_t> groupMods_;  // the mods of the group being copied, in list order
  std::map<std::string, int> stagingFolders_;  // with the error that kept it from being made
  std::unordered_map<std::string, std::vector<std::string>> planned_;  // by target folder and folded base
};

struct JournaledMod {
  std::string name;
  bool strings = false, world = false;
  std::vector<std::string> files;
};

struct Journal {
  size_t carried = 0;
  std::vector<JournaledMod> mods;
};

// What the journal says; a last line cut off by a kill is left out.
Journal readJournal(const std::string& text) {
  Journal journal;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    if (end == at) continue;
    const std::string rest = text.substr(at + 1, end - at - 1);
    const char kind = text[at];
    if (kind == JournalCarried)
      journal.carried = size_t(std::strtoull(rest.c_str(), nullptr, 10));
    else if (kind == JournalMod)
      journal.mods.push_back({rest, false, false, {}});
    else if (journal.mods.empty())
      continue;
    else if (kind == JournalStrings)
      journal.mods.back().strings = true;
    else if (kind == JournalWorld)
      journal.mods.back().world = true;
    else if (kind == JournalFile)
      journal.mods.back().files.push_back(rest);
  }
  return journal;
}

// flm.dat of a run that was cut off names, in list order, the mods with
// something in the game: one of their copies (a line of fdm.dat once the
// staged copies' lines are gone) or the merged patch of a merge they went
// into (a line the run added that is no copy: compiled/ for the texts,
// common/ for world data). A mod that brings nothing stays as the run left it.
void nameModsInTheGame(const std::string& appDir, const std::string& journalText) {
  const Journal journal = readJournal(journalText);
  const auto& mods = journal.mods;
  const std::string record = appDir + ModListRecord;
  if (mods.empty() || !fs::fileExists(record)) return;
  const auto named = ReadRecordLines(record);
  const auto recorded = ReadRecordLines(appDir + FileListRecord);
  const std::set<std::string> inGame(recorded.begin() + std::min(journal.carried, recorded.size()), recorded.end());
  std::set<std::string> copies;
  for (const auto& mod : mods) copies.insert(mod.files.begin(), mod.files.end());
  bool stringsIn = false, worldIn = false;
  for (const auto& line : inGame) {
    if (copies.count(line)) continue;
    const std::string folder = fs::extractFilePath(line);
    stringsIn = stringsIn || folder.ends_with("compiled/");
    worldIn = worldIn || folder.ends_with("common/");
  }
  const std::set<std::string> wasNamed(named.begin(), named.end());
  std::set<std::string> ofRun;
  for (const auto& mod : mods) ofRun.insert(mod.name);
  std::vector<std::string> lines;
  for (const auto& name : named)
    if (!ofRun.count(name)) lines.push_back(name);
  std::set<std::string> added;
  for (const auto& mod : mods) {
    bool in = (mod.strings && stringsIn) || (mod.world && worldIn);
    for (const auto& file : mod.files) in = in || inGame.count(file) > 0;
    if (mod.files.empty() && !mod.strings && !mod.world) in = wasNamed.count(mod.name) > 0;
    if (in && added.insert(mod.name).second) lines.push_back(mod.name);
  }
  if (lines == named) return;
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  vks::files::writeFileAtomically(fs::resolve(record), text);
}

}  // namespace

std::optional<RunningGame> FindRunningGame(const std::string& gameExe) {
  const std::string name = fs::extractFileName(gameExe);
  if (name.empty() || !fs::isPlainName(name)) return std::nullopt;
  const int self = int(::getpid());
  for (int pid : vks::process::findProcessesByName(name, unsigned(::getuid())))
    if (pid != self) {
      std::string program = vks::process::processProgram(pid);
      return RunningGame{pid, program.empty() ? name : program};
    }
  return std::nullopt;
}

bool RecoverInterruptedIntegration(const std::string& appDir, const std::string& gameDir) {
  const std::string journal = appDir + IntegrationJournalName;
  if (!fs::fileExists(journal) || gameDir.empty()) return false;
  // A copy still in staging never went into place: a file at its name is
  // another program's.
  FilterFileRecord(appDir, [](const std::string& line) { return !StagedFileExists(line); });
  nameModsInTheGame(appDir, fs::readFile(journal).value_or(""));
  for (const char* folder : PatchFolders) deleteFolder(fs::extractFilePath(StagedPathOf(gameDir + "Data/" + folder)));
  deleteFolder(gameDir + "Data/compiled/strings/");
  deleteFolder(gameDir + "Data/common/projects/");
  for (const char* folder : PatchFolders) {
    const std::string path = fs::resolve(gameDir + "Data/" + folder);
    if (fs::directoryExists(path)) vks::files::removeStaleTemporaries(path);
  }
  fs::deleteFile(journal);
  return true;
}

bool copyPatchArchive(const std::string& source, const std::string& target) {
  // A plain writable file, not marked or dated like the mod's; no flush per
  // file: the run flushes all copies once they are in place.
  return fs::copyNew(source, target, {.keepAttributes = false, .flush = false});
}

IntegrationResult RunIntegration(const IntegrationSettings& Settings, RunReport& Report,
                                 const IntegrationHooks& Hooks) {
  IntegrationResult result;
  if (auto game = FindRunningGame(Settings.GameExe)) {
    result.GameRunning = true;
    result.Game = *game;
    return result;
  }
  IntegrationRunner runner(Settings, Report, Hooks, result);
  try {
    runner.run();
  } catch (const std::exception& e) {
    result.Error = e.what();
    runner.cleanUp();
  }
  return result;
}

}  // namespace vks::mods
