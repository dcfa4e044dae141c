#include "core/mods/SavegameParking.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

#include "files/AtomicFile.h"
#include "files/WinError.h"
#include "core/mods/FolderListing.h"
#include "core/mods/ModRecords.h"
#include "platform/fs.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

void ensureFolder(const std::string& path) {
  if (fs::directoryExists(path)) return;
  errno = 0;
  if (!fs::createDirectory(path)) throw EInOutError(int(vks::files::WinErrorFromErrno(errno ? errno : EIO)));
}

// A folder that cannot be listed keeps its savegames: it is named with the
// system's reason among those not moved.
void notListed(const std::string& folder, int error, ParkingResult& result, RunReport& report) {
  const std::string text = folder + ": " + std::strerror(error);
  result.NotMoved.push_back(text);
  report.message(MessageLevel::Warning, "Cannot read " + text);
}

// Why a parked set's list cannot be looked for: its folder cannot be listed,
// or its list cannot be looked at; 0 when the list is simply not there.
int listError(const std::string& folder) {
  int error = 0;
  ListFolder(folder, error);
  if (error) return error;
  struct stat st;
  if (::lstat(fs::resolve(folder + ParkedListFile).c_str(), &st) == 0 || errno == ENOENT) return 0;
  return errno;
}

// Files directly in folder, in the file system's order, leaving out the names
// given; a folder that cannot be listed is told to unread.
std::vector<std::string> filesIn(const std::string& folder, const std::set<std::string>& except,
                                 ParkingResult& unread, RunReport& report) {
  std::vector<std::string> names;
  int error = 0;
  for (const auto& e : ListFolder(folder, error)) {
    if (e.Folder || except.count(e.Name) || vks::files::isTemporaryName(e.Name)) continue;
    names.push_back(e.Name);
  }
  if (error) notListed(folder, error, unread, report);
  return names;
}

// The live savegames; a savegame folder that cannot be listed is told to unread.
std::vector<std::string> liveSaveGames(const std::string& SaveGamesDir, ParkingResult& unread, RunReport& report) {
  std::vector<std::string> names;
  int error = 0;
  for (const auto& e : ListFolder(SaveGamesDir, error))
    if (!e.Folder && !(e.Link && !e.File) && e.Name != GameOptionsFile) names.push_back(e.Name);
  if (error) notListed(SaveGamesDir, error, unread, report);
  return names;
}

// Moves the named files of from into to; a name already taken there stays put.
ParkingResult moveFiles(const std::string& from, const std::string& to, const std::vector<std::string>& names,
                        RunReport& report) {
  ParkingResult result;
  report.begin(names.size());
  for (const auto& name : names) {
    if (fs::moveNoReplace(from + name, to + name) == fs::MoveResult::Moved) {  // also onto another disk
      ++result.Moved;
    } else {
      result.NotMoved.push_back(from + name);
      report.message(MessageLevel::Warning, from + name);
    }
    report.step(1);
  }
  vks::files::syncFolder(fs::resolve(from));
  vks::files::syncFolder(fs::resolve(to));
  return result;
}

std::string parkedFolder(const std::string& SaveGamesDir, int number) {
  return SaveGamesDir + "Mods" + std::to_string(number) + "/";
}

// N of a name "Mods<N>" (any letter case, no leading zero), else 0.
int parkedNumberOf(const std::string& name) {
  if (name.size() < 5 || name.size() > 13) return 0;
  for (int i = 0; i < 4; ++i)
    if ((name[i] | 0x20) != "mods"[i]) return 0;
  if (name[4] == '0') return 0;
  long long n = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n <= 0x7fffffff ? int(n) : 0;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Removes a folder that holds nothing (stale temporary files aside).
void removeIfEmpty(const std::string& folder) {
  vks::files::removeStaleTemporaries(fs::resolve(folder));
  if (fs::isDirectoryEmpty(folder)) fs::removeDirectory(folder);
}

std::string parkingMark(const std::string& SaveGamesDir) { return SaveGamesDir + "sys/" + ParkingMarkFile; }

// The mark goes first: from then on a fresh start knows that the live files
// are savegames without mods on their way into NoModsSaves.
ParkingResult parkIntoNoModsSaves(const std::string& SaveGamesDir, RunReport& report) {
  const std::string mark = parkingMark(SaveGamesDir);
  if (!fs::fileExists(mark)) MarkSavegamesWithoutMods(SaveGamesDir);
  const std::string folder = SaveGamesDir + NoModsFolder + "/";
  ensureFolder(folder);
  ParkingResult unread;
  const auto live = liveSaveGames(SaveGamesDir, unread, report);
  ParkingResult result = moveFiles(SaveGamesDir, folder, live, report);
  result.Add(unread);
  if (unread.NotMoved.empty()) fs::deleteFile(mark);  // else the next start tries again
  return result;
}

// Brings back the savegames of one parked set; its list goes only with the last file.
ParkingResult bringBackParkedSet(const std::string& SaveGamesDir, const std::string& folder, RunReport& report) {
  ParkingResult unread;
  const auto names = filesIn(folder, {ParkedListFile}, unread, report);
  ParkingResult result = moveFiles(folder, SaveGamesDir, names, report);
  result.Add(unread);
  vks::files::removeStaleTemporaries(fs::resolve(folder));
  auto rest = ListFolder(folder);
  if (rest.size() == 1 && rest[0].Name == ParkedListFile) {
    fs::setAttributes(folder + ParkedListFile, fs::AttrArchive);
    if (fs::deleteFile(folder + ParkedListFile)) fs::removeDirectory(folder);
  }
  return result;
}

}  // namespace

void RequireSaveGamesDir(const std::string& SaveGamesDir) {
  if (SaveGamesDir.size() < 2 || SaveGamesDir.front() != '/' || SaveGamesDir.back() != '/')
    throw std::invalid_argument("The savegame folder is not known: \"" + SaveGamesDir + "\"");
}

void ParkingResult::Add(const ParkingResult& other) {
  Moved += other.Moved;
  NotMoved.insert(NotMoved.end(), other.NotMoved.begin(), other.NotMoved.end());
}

std::string SaveGamesFolder(bool ChangeSav, const std::string& GameDir, const std::string& DocumentsDir,
                            SavedGamesBase savedGames) {
  std::string base;
  if (ChangeSav) {
    base = GameDir + "Saves";
    ensureFolder(base);
  } else {
    const std::string documents = fs::excludeTrailingSlash(DocumentsDir);
    const std::string savedGamesDir = fs::extractFilePath(documents) + "Saved Games";
    const bool takeSavedGames = savedGames == SavedGamesBase::WhenHoldingOrvex
                                    ? fs::directoryExists(savedGamesDir + "/Orvex")
                                    : fs::directoryExists(savedGamesDir);
    base = takeSavedGames ? savedGamesDir : documents;
    // A Linux desktop need not have its documents folder yet; Windows always has it.
    if (!fs::directoryExists(base) && !fs::forceDirectories(base))
      throw EInOutError(int(vks::files::WinErrorFromErrno(errno ? errno : EIO)));
  }
  ensureFolder(base + "/Orvex");
  ensureFolder(base + "/Orvex/SaveGames");
  return base + "/Orvex/SaveGames/";
}

std::vector<std::string> LiveSaveGames(const std::string& SaveGamesDir) {
  RequireSaveGamesDir(SaveGamesDir);
  ParkingResult unread;
  vks::RunReport quiet;
  return liveSaveGames(SaveGamesDir, unread, quiet);
}

std::vector<int> ParkedSetNumbers(const std::string& SaveGamesDir) {
  RequireSaveGamesDir(SaveGamesDir);
  std::set<int> numbers;
  for (const auto& e : ListFolder(SaveGamesDir))
    if (e.Folder)
      if (int n = parkedNumberOf(e.Name)) numbers.insert(n);
  return {numbers.begin(), numbers.end()};
}

ParkingResult ParkModSetSaves(const std::string& SaveGamesDir, const std::vector<std::string>& ModList,
                              RunReport& report) {
  RequireSaveGamesDir(SaveGamesDir);
  ParkingResult unread;
  auto live = liveSaveGames(SaveGamesDir, unread, report);
  if (live.empty()) return unread;
  // The first number no entry of the folder carries (a file named Mods2 takes 2 as well).
  std::set<int> taken;
  for (const auto& e : ListFolder(SaveGamesDir))
    if (int n = parkedNumberOf(e.Name)) taken.insert(n);
  int number = 1;
  for (;; ++number) {
    if (taken.count(number)) continue;
    if (fs::createDirectory(parkedFolder(SaveGamesDir, number))) break;
    if (errno != EEXIST) throw EInOutError(int(vks::files::WinErrorFromErrno(errno ? errno : EIO)));
  }
  const std::string folder = parkedFolder(SaveGamesDir, number);
  try {
    vks::files::writeFileAtomically(fs::resolve(folder + ParkedListFile), joinLines(ModList));
  } catch (...) {
    removeIfEmpty(folder);
    throw;
  }
  ParkingResult result = moveFiles(SaveGamesDir, folder, live, report);
  if (result.Moved == 0) {
    fs::deleteFile(folder + ParkedListFile);
    removeIfEmpty(folder);
  }
  result.Add(unread);
  return result;
}

ParkingResult BringBackNoModsSaves(const std::string& SaveGamesDir, RunReport& report) {
  RequireSaveGamesDir(SaveGamesDir);
  const std::string folder = SaveGamesDir + NoModsFolder + "/";
  if (!fs::directoryExists(folder)) return {};
  ParkingResult unread;
  const auto names = filesIn(folder, {}, unread, report);
  ParkingResult result = moveFiles(folder, SaveGamesDir, names, report);
  result.Add(unread);
  removeIfEmpty(folder);
  return result;
}

ParkingResult ParkAfterIntegration(const std::string& SaveGamesDir, const std::vector<std::string>& ModList,
                                   bool IntegrationRunning, RunReport& report) {
  RequireSaveGamesDir(SaveGamesDir);
  ParkingResult result;
  if (!IntegrationRunning) result.Add(parkIntoNoModsSaves(SaveGamesDir, report));
  for (int number : ParkedSetNumbers(SaveGamesDir)) {
    const std::string folder = parkedFolder(SaveGamesDir, number);
    if (!fs::fileExists(folder + ParkedListFile)) {
      if (int error = listError(folder))
        notListed(folder, error, result, report);  // its list may be there, unseen
      else
        removeIfEmpty(folder);  // a folder cut off before its list was written
      continue;
    }
    if (ReadRecordLines(folder + ParkedListFile) == ModList) result.Add(bringBackParkedSet(SaveGamesDir, folder, report));
  }
  return result;
}

void MarkSavegamesWithoutMods(const std::string& SaveGamesDir) {
  RequireSaveGamesDir(SaveGamesDir);
  ensureFolder(SaveGamesDir + "sys");
  vks::files::writeFileAtomically(fs::resolve(parkingMark(SaveGamesDir)), "");
}

ParkingResult RecoverInterruptedParking(const std::string& SaveGamesDir, bool SetInstalled, RunReport& report) {
  RequireSaveGamesDir(SaveGamesDir);
  const std::string mark = parkingMark(SaveGamesDir);
  if (!fs::fileExists(mark)) return {};
  if (SetInstalled) return parkIntoNoModsSaves(SaveGamesDir, report);
  fs::deleteFile(mark);
  return {};
}

}  // namespace vks::mods
