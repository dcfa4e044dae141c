#pragma once
// File and folder routines shared by the windows of both GUI programs.
// Folder arguments end with '/' where noted.
#include <functional>
#include <string>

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

// True when a file can be created, found and deleted in folder (ending with '/').
bool TestWriteAccess(const std::string& folder);

// FileVersion text of a program file, or empty.
std::string GetFileVersion(const std::string& fileName);

// Looks for another running program of the suite whose application window
// caption contains title (without regard to case); brings it to the front and
// returns true when found.
bool FindRunningInstance(const std::string& title);

// Information of the system default locale (LOCALE_ILANGUAGE and the like).
std::string GetLocaleInformation(int lcType);
