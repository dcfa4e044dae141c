#pragma once
// File and folder routines shared by the windows of both GUI programs.
// Folder arguments end with '/' where noted.
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Gives every file in and below dir (ending with '/') the archive attribute
// alone; folders keep theirs; failures are ignored. onEntry is called after
// each entry.
void FileAccess(const std::string& dir, const std::function<void()>& onEntry = {});

// Deletes a folder (or file) with everything below it, permanently, calling
// onEntry after each entry below it.
bool DelDir(const std::string& dir, const std::function<void()>& onEntry = {});

// Deletes what is below dir; see the flags. The result reflects the last entry
// handled unless stopOnFailure.
bool FullRemoveDir(const std::string& dir, bool clearAttributes, bool stopOnFailure, bool removeRoot);

// The process's current folder as its bytes, with a trailing '/'; "" when it
// cannot be told.
std::string CurrentFolder();

// True when a file can be created, found and deleted in folder (ending with '/').
bool TestWriteAccess(const std::string& folder);
// The same test: empty when it passes, else the test file and the system's reason.
std::string WriteAccessProblem(const std::string& folder);

// The start-up check of the settings files: FileAccess(dir), then the key
// "TestAccess" written to each (file, section) in turn and deleted again in
// the same order. Empty when every write went; otherwise the file and the
// system's reason for the first that failed.
std::string TestSettingsFilesAccess(const std::string& dir,
                                    const std::vector<std::pair<std::string, std::string>>& fileSections);

// Why path names no file ("No such file or directory", "Too many levels of
// symbolic links", "Is a directory", ...); empty when it names one.
std::string NoFileReason(const std::string& path);

// FileVersion text of a program file, or empty.
std::string GetFileVersion(const std::string& fileName);

// Looks for another running program of the suite whose application window
// caption contains title (without regard to case); brings it to the front and
// returns true when found.
bool FindRunningInstance(const std::string& title);

// Information of the system default locale (LOCALE_ILANGUAGE and the like).
std::string GetLocaleInformation(int lcType);
