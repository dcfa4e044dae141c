#pragma once
// Applying an update package to the launcher folder, staged and journalled:
// the package is unpacked and flushed in a staging folder, the launcher and
// vks.ini are backed up, and only then is each new file renamed into place.
// A journal beside them lets the next start finish an apply that was cut off
// after the first rename, or undo one cut off before it, so the folder always
// holds a launcher that starts.
#include <functional>
#include <string>

#include "core/RunReport.h"
#include "core/zip/ZipExtract.h"

namespace vks::web {

inline constexpr const char* PackageFileName = "vks.new";
inline constexpr const char* LauncherBackupName = "vksexe.old";
inline constexpr const char* SettingsBackupName = "vksini.old";
inline constexpr const char* SettingsMergeName = "vksnew.ini";
inline constexpr const char* UpdaterDeliveryName = "updater.new";
inline constexpr const char* UpdaterProgramName = "vks_updater.exe";
inline constexpr const char* UpdaterBackupName = "vksupdater.old";
inline constexpr const char* JournalName = "vksupdate.journal";
inline constexpr const char* StagingName = ".vks-update-staging";

// Limits for update packages.
vks::files::ZipLimits updatePackageLimits();

// Applies the verified package in dir (trailing '/') over dir. The launcher
// and vks.ini are backed up first, and, when the package carries a next
// updater, the updater the launcher would run next (a delivered one still
// waiting, else the installed one). The package must carry the launcher's program file launcherName, and every file and
// folder of it must fit the folder as it stands (no file or link where it
// needs a folder, no folder where it puts a file). Returns "" or why it
// failed; a package refused before the first rename leaves dir unchanged.
std::string applyUpdate(const std::string& dir, const std::string& launcherName, const std::string& packagePath,
                        RunReport* report = nullptr);

enum class Recovery { Nothing, Finished, Undone, RolledBack, Failed };
// Finishes or undoes an apply that was cut off, removing the downloaded
// package as well, and finishes a rollback that was cut off. Called at every
// start. Failed: the journal's apply or rollback could not be finished (why
// says why); the journal stays for the next try.
Recovery recoverUpdate(const std::string& dir, std::string* why = nullptr);

// Writes every key of mergeFile's sections into iniFile, in file order.
void mergeSettings(const std::string& mergeFile, const std::string& iniFile);

// Puts vksini.old back as vks.ini, vksexe.old back as launcherPath and the
// backed-up updater back as updater.new, for the launcher to swap in at its
// next start (each copied to a temporary name beside the target and renamed
// over it; the backup is deleted after). A journal written before the first
// step lets the next start finish a rollback that was cut off. An apply that
// was cut off is ended first, never finished (its staging and the hand-off
// files it moved into place go). Returns "" or why a copy failed; the
// journal then stays and the rollback can be run again.
std::string rollBack(const std::string& dir, const std::string& launcherPath);

// A rollback was begun and is not finished.
bool rollBackPending(const std::string& dir);

// Both backups exist.
bool backupsExist(const std::string& dir);
// Some backup exists.
bool anyBackupExists(const std::string& dir);

// A running process executes the file path.
bool isProgramRunning(const std::string& path);
// Waits until no process executes path; false when one still does after
// timeoutMs. whileWaiting, when given, is called at least every 20 ms.
bool waitUntilNotRunning(const std::string& path, int timeoutMs, const std::function<void()>& whileWaiting = {});

// Tests only: called after every file operation of an apply.
void setFileOperationHook(std::function<void()> hook);

}  // namespace vks::web
