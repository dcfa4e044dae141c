#include "common/FileRoutines.h"

#include <fstream>

#include "platform/fs.h"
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
