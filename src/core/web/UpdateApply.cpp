#include "core/web/UpdateApply.h"

#include <QString>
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

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Names the apply keeps for itself; a package may not bring them.
std::string reservedNameProblem(const ZipEntry& entry) {
  const std::string first = entry.name.substr(0, entry.name.find('/'));
  for (const char* reserved : {PackageFileName, LauncherBackupName, SettingsBackupName, JournalName, StagingName})
    if (sameNameIgnoringCase(first, reserved)) return "The package may not carry \"" + first + "\"";
  return "";
}

struct Journal {
  std::string phase;  // "prepare" or "install"
  std::vector<ZipEntry> entries;
};

void writeJournal(const std::string& dir, const Journal& journal) {
  std::string text = journal.phase + "\n";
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
  return "Can not copy " + from + " to " + to + (errno ? std::string(": ") + std::strerror(errno) : "");
}

// A backup that shares the file's contents: a hard link under a temporary
// name renamed to the backup name, or a copy where links are refused.
std::string makeBackup(const std::string& from, const std::string& to) {
  std::string temporary = to + ".vks-link";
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

// Ends an apply that was cut off without finishing it: its staging goes, and
// the hand-off files it already put in place (the settings to merge, the next
// updater) with it, then the journal, so nothing of it lands later.
void dropPendingUpdate(const std::string& dir) {
  Journal journal;
  if (!readJournal(dir, journal)) return;
  const std::string staging = dir + StagingName;
  std::vector<std::string> handedOff;
  if (journal.phase == "install")
    for (const auto& entry : journal.entries)
      for (const char* handOff : {SettingsMergeName, UpdaterDeliveryName})
        if (!entry.directory && sameNameIgnoringCase(entry.name, handOff) &&
            !fs::exists(staging + "/" + entry.name))
          handedOff.push_back(dir + entry.name);
  vks::fs::removeTree(staging);
  afterOperation();
  for (const auto& path : handedOff) deletePlain(path);
  deletePlain(dir + PackageFileName);
  removeJournal(dir);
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
    if (!entry.directory && sameNameIgnoringCase(entry.name, launcherName)) carriesLauncher = true;
  }
  if (!carriesLauncher) return fillText(lang(580, "The package does not contain \"%s\""), {launcherName});
  if (std::string problem = vks::files::placementProblem(check.entries, dir); !problem.empty())
    return fillText(lang(581, "The package does not fit the folder: %s"), {problem});

  const std::string staging = dir + StagingName;
  writeJournal(dir, Journal{"prepare", {}});
  vks::fs::removeTree(staging);
  if (std::string error = vks::files::unpackZip(packagePath, check, staging, report); !error.empty()) {
    removeJournal(dir);
    return error;
  }
  afterOperation();
  deletePlain(dir + LauncherBackupName);
  deletePlain(dir + SettingsBackupName);
  std::string launcher = fs::resolve(dir + launcherName);
  if (std::string error = makeBackup(launcher, dir + LauncherBackupName); !error.empty()) {
    vks::fs::removeTree(staging);
    removeJournal(dir);
    return error;
  }
  afterOperation();
  if (fs::fileExists(dir + "vks.ini")) {
    fs::setAttributes(dir + "vks.ini", fs::AttrArchive);
    if (std::string error = copyReplacing(dir + "vks.ini", dir + SettingsBackupName); !error.empty()) {
      vks::fs::removeTree(staging);
      removeJournal(dir);
      return error;
    }
    afterOperation();
  }
  writeJournal(dir, Journal{"install", check.entries});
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
  ::unlink((dir + LauncherBackupName + ".vks-link").c_str());
  removeJournal(dir);
  return Recovery::Undone;
}

void mergeSettings(const std::string& mergeFile, const std::string& iniFile) {
  for (const auto& section : vks::ini::sectionNames(mergeFile))
    for (const auto& key : vks::ini::sectionKeys(mergeFile, section))
      vks::ini::writeString(iniFile, section, key, vks::ini::readString(mergeFile, section, key, ""));
}

std::string rollBack(const std::string& dir, const std::string& launcherPath) {
  dropPendingUpdate(dir);
  const std::pair<std::string, std::string> pairs[] = {{dir + SettingsBackupName, dir + "vks.ini"},
                                                       {dir + LauncherBackupName, launcherPath}};
  for (const auto& [backup, target] : pairs) {
    if (!fs::fileExists(backup)) continue;
    fs::setAttributes(backup, fs::AttrArchive);
    if (fs::fileExists(target)) fs::setAttributes(target, fs::AttrArchive);
    if (std::string error = copyReplacing(backup, target); !error.empty()) return error;
    fs::deleteFile(backup);
  }
  return "";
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

bool waitUntilNotRunning(const std::string& path, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (isProgramRunning(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace vks::web
