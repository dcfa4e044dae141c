/*
 * Thin wrappers hand folder, ini, version, instance and locale work to the platform layer, and a
 * few checks use POSIX calls directly: the current folder, a write test that creates, checks and
 * removes a scratch file, and the reason a path names no file. Paths pass through fs::resolve
 * before any system call sees them.
 */
#include "common/FileRoutines.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/instance.h"
#include "platform/locale.h"
#include "platform/treewalk.h"
#include "platform/version.h"

namespace fs = vks::fs;

void FileAccess(const std::string& dir, const std::function<void()>& onEntry) {
  fs::setArchiveOnlyBelow(dir, onEntry);
}

bool DelDir(const std::string& dir, const std::function<void()>& onEntry) {
  return !dir.empty() && fs::removeTree(dir, onEntry);
}

bool FullRemoveDir(const std::string& dir, bool clearAttributes, bool stopOnFailure, bool removeRoot) {
  return fs::removeFolderContents(dir, clearAttributes, stopOnFailure, removeRoot);
}

std::string CurrentFolder() {
  // Starts with 4096 bytes and doubles while getcwd fails with ERANGE, so a 5000-byte path takes
  // one retry at 8192; any other error gives "".
  std::string folder(4096, '\0');
  while (!::getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  // getcwd ends the path with a NUL inside the buffer; cutting there drops the unused rest.
  folder.resize(folder.find('\0'));
  return vks::fs::includeTrailingSlash(folder);
}

bool TestWriteAccess(const std::string& folder) { return WriteAccessProblem(folder).empty(); }

std::string WriteAccessProblem(const std::string& folder) {
  const std::string file = folder + "test_temp.vks";
  int error = 0;
  // O_TRUNC overwrites a test file left from an earlier run instead of failing on it.
  const int fd = ::open(fs::resolve(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno;
  } else {
    static const char text[] = "tested\r\n";
    // A short write that leaves errno at zero still counts as failed, as EIO.
    if (::write(fd, text, sizeof text - 1) != ssize_t(sizeof text - 1)) error = errno ? errno : EIO;
    // A close error is kept only when nothing failed before, so the first reason is the one
    // reported.
    if (::close(fd) != 0 && !error) error = errno;
  }
  // The file must also be seen by fileExists and find after writing; otherwise ENOENT.
  if (!error && (!fs::fileExists(file) || fs::find(file).empty())) error = ENOENT;
  // Removal runs whether or not the test passed, but never on a folder of that name.
  if (fs::exists(file) && !fs::directoryExists(file)) {
    fs::setAttributes(file, fs::AttrArchive);
    fs::deleteFile(file);
  }
  return error ? file + ": " + std::strerror(error) : std::string();
}

std::string TestSettingsFilesAccess(const std::string& dir,
                                    const std::vector<std::pair<std::string, std::string>>& fileSections) {
  // Any std::exception from FileAccess, a write or a delete ends the check at once, and its what()
  // text becomes the result.
  try {
    FileAccess(dir);
    for (const auto& [file, section] : fileSections) vks::ini::writeString(file, section, "TestAccess", "1");
    for (const auto& [file, section] : fileSections) vks::ini::deleteKey(file, section, "TestAccess");
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string NoFileReason(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a dangling link gives ENOENT and a loop ELOOP; anything stat
  // accepts other than a folder counts as a file.
  if (::stat(fs::resolve(path).c_str(), &st) != 0) return std::strerror(errno);
  return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : std::string();
}

std::string GetFileVersion(const std::string& fileName) { return vks::version::fileVersion(fs::resolve(fileName)); }

bool FindRunningInstance(const std::string& title) { return vks::instance::findRunningInstance(title); }

std::string GetLocaleInformation(int lcType) { return vks::locale::localeInfo(lcType); }
