#include "common/FileRoutines.h"

#include <cerrno>
#include <fstream>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/locale.h"
#include "platform/treewalk.h"
#include "platform/version.h"

namespace fs = vks::fs;

void FileAccess(const std::string& dir) { fs::setArchiveOnlyBelow(dir); }

bool DelDir(const std::string& dir) { return !dir.empty() && fs::removeTree(dir); }

bool FullRemoveDir(const std::string& dir, bool clearAttributes, bool stopOnFailure, bool removeRoot) {
  return fs::removeFolderContents(dir, clearAttributes, stopOnFailure, removeRoot);
}

std::string CurrentFolder() {
  std::string folder(4096, '\0');
  while (!::getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return vks::fs::includeTrailingSlash(folder);
}

bool TestWriteAccess(const std::string& folder) {
  const std::string file = folder + "test_temp.vks";
  bool ok = false;
  {
    std::ofstream out(fs::resolve(file), std::ios::binary | std::ios::trunc);
    if (out) {
      out << "tested\r\n";
      out.close();
      ok = out.good();
    }
  }
  if (ok) ok = fs::fileExists(file) && !fs::find(file).empty();
  if (fs::exists(file)) {
    fs::setAttributes(file, fs::AttrArchive);
    fs::deleteFile(file);
  }
  return ok;
}

std::string GetFileVersion(const std::string& fileName) { return vks::version::fileVersion(fs::resolve(fileName)); }

bool FindRunningInstance(const std::string& title) { return vks::instance::findRunningInstance(title); }

std::string GetLocaleInformation(int lcType) { return vks::locale::localeInfo(lcType); }
