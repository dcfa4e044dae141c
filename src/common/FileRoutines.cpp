#include "common/FileRoutines.h"

#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/locale.h"
#include "platform/version.h"

namespace fs = vks::fs;

void FileAccess(const std::string& dir) {
  for (const auto& e : fs::find(dir + "*.*")) {
    if (e.isDirectory())
      FileAccess(dir + e.name + "/");
    else
      fs::setAttributes(dir + e.name, fs::AttrArchive);
  }
}

bool DelDir(const std::string& dir) {
  std::string path = fs::resolve(fs::excludeTrailingSlash(dir));
  if (dir.empty() || !fs::exists(path)) return false;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec && !fs::exists(path);
}

bool FullRemoveDir(const std::string& dir, bool clearAttributes, bool stopOnFailure, bool removeRoot) {
  if (!fs::directoryExists(dir)) return false;
  bool result = true;
  std::string folder = fs::includeTrailingSlash(dir);
  for (const auto& e : fs::find(folder + "*")) {
    std::string full = folder + e.name;
    if (clearAttributes) fs::setAttributes(full, fs::AttrArchive);
    if (e.isDirectory())
      result = FullRemoveDir(full, clearAttributes, stopOnFailure, true);
    else
      result = fs::deleteFile(full);
    if (!result && stopOnFailure) return false;
  }
  if (result && removeRoot && !fs::removeDirectory(folder)) result = false;
  return result;
}

void accright(const std::string& dir) {
  for (const auto& e : fs::find(dir + "*.*"))
    if (e.isDirectory()) accright(dir + e.name + "/");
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
