#include "core/web/UpdateApply.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/texts.h"
#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/treewalk.h"

namespace vks::web {

namespace fs = vks::fs;
using vks::files::ZipEntry;

namespace {

std::function<void()> operationHook;
void afterOperation() {
  if (operationHook) operationHook();
}

// Names the apply keeps for itself; a package may not bring them.
std::string reservedNameProblem(const ZipEntry& entry) {
  const std::string first = entry.name.substr(0, entry.name.find('/'));
  for (const char* reserved :
       {PackageFileName, LauncherBackupName, SettingsBackupName, UpdaterBackupName, JournalName, StagingName})
    if (fs::sameNameIgnoringCase(first, reserved)) return fillText(lang(729, "The package may not carry \"%s\""), {first});
  return "";
}

struct Journal {
  std::string phase;     // "prepare", "install" or "rollback"
  std::string launcher;  // rollback: the launcher's program file, relative to the folder
  // install: the package's entries; rollback: the hand-off files still to delete
  std::vector<ZipEntry> entries;
};

void writeJournal(const std::string& dir, const Journal& journal) {
  std::string text = journal.phase + "\n";
  if (!journal.launcher.empty()) text += "L " + journal.launcher + "\n";
  for (const auto& e : journal.entries) text += (e.directory ? "D " : "F ") + e.name + "\n";
  vks::files::writeFileAtomically(dir + JournalName, text);
  afterOperation();
}

bool readJournal(const std::string& dir, Journal& journal) {
  auto text = fs::readFile(dir + JournalName);
  if (!text) return false;
  std::istringstream in(*text);
  std::getline(in, journal.phase);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3 || line[1] != ' ') continue;
    if (line[0] == 'L') {
      if (vks::files::zipNameProblem(line.substr(2)).empty()) journal.launcher = line.substr(2);
      continue;
    }
    ZipEntry e;
    e.directory = line[0] == 'D';
    e.name = line.substr(2);
    if (!vks::files::zipNameProblem(e.name).empty()) continue;  // never trust a damaged journal with a path
    journal.entries.push_back(e);
  }
  return true;
}

void removeJournal(const std::string& dir) {
  ::unlink((dir + JournalName).c_str());
  vks::files::syncFolder(dir);
}

void deletePlain(const std::string& path) {
  if (!fs::fileExists(path)) return;
  fs::setAttributes(path, fs::AttrArchive);
  fs::deleteFile(path);
  afterOperation();
}

// Copies from over to through a temporary file beside it: "" or why not (to
// is unchanged then).
std::string copyReplacing(const std::string& from, const std::string& to) {
  errno = 0;
  if (fs::copyFile(from, to)) return "";
  return fillText(lang(730, "Can not copy %s to %s: %s"), {from, to, std::strerror(errno ? errno : EIO)});
}

const char* const BackupLinkSuffix = ".vks-link";

// A backup that shares the file's contents: a hard link under a temporary
// name renamed to the backup name, or a copy where links are refused.
std::string makeBackup(const std::string& from, const std::string& to) {
  std::string temporary = to + BackupLinkSuffix;
  ::unlink(temporary.c_str());
  if (::link(from.c_str(), temporary.c_str()) == 0) {
    if (::rename(temporary.c_str(), to.c_str()) == 0) {
      vks::files::syncFolder(fs::extractFilePath(to));
      return "";
    }
    ::unlink(temporary.c_str());
  }
  return copyReplacing(from, to);
}

// Links of a backup cut off before their rename.
void removeBackupLinks(const std::string& dir) {
  for (const char* backup : {LauncherBackupName, UpdaterBackupName})
    ::unlink((dir + backup + BackupLinkSuffix).c_str());
}

// When the package carries a next updater, the one the launcher would run
// next is kept: a delivered one still waiting for its swap, else the
// installed one. "" or why the backup failed.
std::string backUpUpdater(const std::string& dir, const std::vector<ZipEntry>& entries) {
  const bool delivers = std::any_of(entries.begin(), entries.end(), [](const ZipEntry& entry) {
    return !entry.directory && fs::sameNameIgnoringCase(entry.name, UpdaterDeliveryName);
  });
  if (!delivers) return "";
  for (const char* current : {UpdaterDeliveryName, UpdaterProgramName}) {
    const std::string path = fs::resolve(dir + current);
    if (!fs::fileExists(path)) continue;
    std::string error = makeBackup(path, dir + UpdaterBackupName);
    afterOperation();
    return error;
  }
  return "";
}

// The backups a rollback puts back, made afresh: the launcher, vks.ini (when
// there is one) and the next updater. "" or why one failed.
std::string makeInstallBackups(const std::string& dir, const std::string& launcherName,
                               const std::vector<ZipEntry>& entries) {
  deletePlain(dir + LauncherBackupName);
  deletePlain(dir + SettingsBackupName);
  deletePlain(dir + UpdaterBackupName);
  if (std::string error = makeBackup(fs::resolve(dir + launcherName), dir + LauncherBackupName); !error.empty())
    return error;
  afterOperation();
  if (fs::fileExists(dir + "vks.ini")) {
    fs::setAttributes(dir + "vks.ini", fs::AttrArchive);
    if (std::string error = copyReplacing(dir + "vks.ini", dir + SettingsBackupName); !error.empty()) return error;
    afterOperation();
  }
  return backUpUpdater(dir, entries);
}

void finishInstall(const std::string& dir) {
  const std::string merge = dir + SettingsMergeName;
  if (fs::fileExists(merge)) {
    mergeSettings(merge, dir + "vks.ini");
    afterOperation();
    deletePlain(merge);
  }
  deletePlain(dir + PackageFileName);
  vks::fs::removeTree(dir + StagingName);
  afterOperation();
  removeJournal(dir);
}

// The hand-off files (the settings to merge, the next updater) that an
// install cut off after its journal already moved out of staging.
std::vector<ZipEntry> handedOffFiles(const std::string& dir, const Journal& journal) {
  std::vector<ZipEntry> handedOff;
  if (journal.phase != "install") return handedOff;
  for (const auto& entry : journal.entries)
    for (const char* handOff : {SettingsMergeName, UpdaterDeliveryName})
      if (!entry.directory && fs::sameNameIgnoringCase(entry.name, handOff) &&
          !fs::exists(dir + StagingName + "/" + entry.name))
        handedOff.push_back(entry);
  return handedOff;
}

// Puts backup back at target, then deletes the backup: "" or why not.
std::string restoreBackup(const std::string& backup, const std::string& target) {
  if (!fs::fileExists(backup)) return "";
  fs::setAttributes(backup, fs::AttrArchive);
  if (fs::fileExists(target)) fs::setAttributes(target, fs::AttrArchive);
  if (std::string error = copyReplacing(backup, target); !error.empty()) return error;
  afterOperation();
  deletePlain(backup);
  return "";
}

// The steps of a rollback whose journal is written. Each can be done again
// after a kill: the apply that was cut off is ended (its staging and the
// hand-off files it put in place go, then the journal forgets them), and
// each backup is deleted only after it is back in place.
std::string finishRollBack(const std::string& dir, Journal journal) {
  vks::fs::removeTree(dir + StagingName);
  removeBackupLinks(dir);
  afterOperation();
  deletePlain(dir + PackageFileName);
  if (!journal.entries.empty()) {
    for (const auto& entry : journal.entries) deletePlain(dir + entry.name);
    journal.entries.clear();
    writeJournal(dir, journal);
  }
  const std::pair<std::string, std::string> restores[] = {
      {dir + SettingsBackupName, dir + "vks.ini"},
      {dir + LauncherBackupName, dir + journal.launcher},
      {dir + UpdaterBackupName, dir + UpdaterDeliveryName},
  };
  for (const auto& [backup, target] : restores) {
    if (target == dir) continue;  // a damaged journal that names no launcher: its backup stays
    if (std::string error = restoreBackup(backup, target); !error.empty()) return error;
  }
  removeJournal(dir);
  return "";
}

// The launcher's program file relative to dir (its bare name when it lies elsewhere).
std::string relativeToFolder(const std::string& dir, const std::string& path) {
  if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0) return path.substr(dir.size());
  return fs::extractFileName(path);
}

}  // namespace

void setFileOperationHook(std::function<void()> hook) { operationHook = std::move(hook); }

vks::files::ZipLimits updatePackageLimits() {
  vks::files::ZipLimits limits;
  limits.maxEntries = 20000;
  limits.maxTotalBytes = 8ull << 30;
  return limits;
}

std::string applyUpdate(const std::string& dir, const std::string& launcherName, const std::string& packagePath,
                        RunReport* report) {
  vks::files::ZipCheck check = vks::files::checkZip(packagePath, updatePackageLimits());
  if (!check.ok()) return check.error;
  bool carriesLauncher = false;
  for (const auto& entry : check.entries) {
    if (std::string problem = reservedNameProblem(entry); !problem.empty()) return problem;
    if (!entry.directory && fs::sameNameIgnoringCase(entry.name, launcherName)) carriesLauncher = true;
  }
  if (!carriesLauncher) return fillText(lang(580, "The package does not contain \"%s\""), {launcherName});
  if (std::string problem = vks::files::placementProblem(check.entries, dir); !problem.empty())
    return fillText(lang(581, "The package does not fit the folder: %s"), {problem});

  const std::string staging = dir + StagingName;
  writeJournal(dir, Journal{"prepare", "", {}});
  vks::fs::removeTree(staging);
  if (std::string error = vks::files::unpackZip(packagePath, check, staging, report); !error.empty()) {
    removeJournal(dir);
    return error;
  }
  afterOperation();
  if (std::string error = makeInstallBackups(dir, launcherName, check.entries); !error.empty()) {
    vks::fs::removeTree(staging);
    removeJournal(dir);
    return error;
  }
  writeJournal(dir, Journal{"install", "", check.entries});
  if (std::string error = vks::files::moveStagedIntoPlace(check.entries, staging, dir, true, afterOperation);
      !error.empty())
    return error + " " + lang(588, "(the next start finishes the update)");
  finishInstall(dir);
  return "";
}

Recovery recoverUpdate(const std::string& dir, std::string* why) {
  vks::files::removeStaleTemporaries(dir);  // copies cut off before their rename
  Journal journal;
  if (!readJournal(dir, journal)) return Recovery::Nothing;
  if (journal.phase == "rollback") {
    std::string error = finishRollBack(dir, journal);
    if (error.empty()) return Recovery::RolledBack;
    if (why) *why = error;
    return Recovery::Failed;
  }
  deletePlain(dir + PackageFileName);  // staged or not, the download is not needed again
  if (journal.phase == "install") {
    std::string error = vks::files::moveStagedIntoPlace(journal.entries, dir + StagingName, dir, true);
    if (error.empty()) {
      finishInstall(dir);
      return Recovery::Finished;
    }
    if (why) *why = error;
    return Recovery::Failed;
  }
  vks::fs::removeTree(dir + StagingName);
  removeBackupLinks(dir);
  removeJournal(dir);
  return Recovery::Undone;
}

void mergeSettings(const std::string& mergeFile, const std::string& iniFile) {
  for (const auto& section : vks::ini::sectionNames(mergeFile))
    for (const auto& key : vks::ini::sectionKeys(mergeFile, section))
      vks::ini::writeString(iniFile, section, key, vks::ini::readString(mergeFile, section, key, ""));
}

std::string rollBack(const std::string& dir, const std::string& launcherPath) {
  Journal journal;
  if (!readJournal(dir, journal) || journal.phase != "rollback") {
    journal = Journal{"rollback", relativeToFolder(dir, launcherPath), handedOffFiles(dir, journal)};
    writeJournal(dir, journal);
  }
  return finishRollBack(dir, journal);
}

bool rollBackPending(const std::string& dir) {
  Journal journal;
  return readJournal(dir, journal) && journal.phase == "rollback";
}

bool backupsExist(const std::string& dir) {
  return fs::fileExists(dir + LauncherBackupName) && fs::fileExists(dir + SettingsBackupName);
}

bool anyBackupExists(const std::string& dir) {
  return fs::fileExists(dir + LauncherBackupName) || fs::fileExists(dir + SettingsBackupName);
}

bool isProgramRunning(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return false;
  const std::string wanted = real;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool running = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (std::atoi(entry->d_name) == ::getpid()) continue;
    char target[PATH_MAX];
    std::string link = std::string("/proc/") + entry->d_name + "/exe";
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    if (std::string(target, static_cast<size_t>(n)) == wanted) {
      running = true;
      break;
    }
  }
  ::closedir(proc);
  return running;
}

bool waitUntilNotRunning(const std::string& path, int timeoutMs, const std::function<void()>& whileWaiting) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (isProgramRunning(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(whileWaiting ? 20 : 100));
  }
  return true;
}

}  // namespace vks::web
