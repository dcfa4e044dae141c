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
inline constexpr const char* JournalName = "vksupdate.journal";
inline constexpr const char* StagingName = ".vks-update-staging";

// Limits for update packages.
vks::files::ZipLimits updatePackageLimits();

// Applies the verified package in dir (trailing '/') over dir. The package
// must carry the launcher's program file launcherName, and every file and
// folder of it must fit the folder as it stands (no file or link where it
// needs a folder, no folder where it puts a file). Returns "" or why it
// failed; a package refused before the first rename leaves dir unchanged.
std::string applyUpdate(const std::string& dir, const std::string& launcherName, const std::string& packagePath,
                        RunReport* report = nullptr);

enum class Recovery { Nothing, Finished, Undone, Failed };
// Finishes or undoes an apply that was cut off, removing the downloaded
// package as well. Called at every start. Failed: the journal's apply could
// not be finished (why says why); the journal stays for the next try.
Recovery recoverUpdate(const std::string& dir, std::string* why = nullptr);

// Writes every key of mergeFile's sections into iniFile, in file order.
void mergeSettings(const std::string& mergeFile, const std::string& iniFile);

// Puts vksini.old back as vks.ini and vksexe.old back as launcherPath (each
// copied to a temporary name beside the target and renamed over it; the
// backup is deleted after). An apply that was cut off is ended first, never
// finished (its staging, journal and the hand-off files it moved into place
// go). Returns "" or why a copy failed.
std::string rollBack(const std::string& dir, const std::string& launcherPath);

// Both backups exist.
bool backupsExist(const std::string& dir);
// Some backup exists.
bool anyBackupExists(const std::string& dir);

// A running process executes the file path.
bool isProgramRunning(const std::string& path);
// Waits until no process executes path; false when one still does after timeoutMs.
bool waitUntilNotRunning(const std::string& path, int timeoutMs);

// Tests only: called after every file operation of an apply.
void setFileOperationHook(std::function<void()> hook);

}  // namespace vks::web
