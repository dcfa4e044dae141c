/*
 * Finds the launcher's program file in a folder by scanning its .exe files for a fitting file
 * version, and checks that a stored launcher path names a file directly in that folder.
 */
#include "core/web/LauncherSearch.h"

#include <QString>

#include "core/web/SiteProtocol.h"
#include "platform/fs.h"
#include "platform/version.h"

namespace vks::web {

std::string findLauncher(const std::string& dir, const std::string& ownName) {
  for (const auto& entry : vks::fs::find(dir + "*.exe")) {
    if (entry.isDirectory()) continue;
    if (QString::fromStdString(entry.name).compare(QString::fromStdString(ownName), Qt::CaseInsensitive) == 0)
      continue;
    std::string version = vks::version::fileVersion(dir + entry.name);
    if (version.size() != 7) continue;
    std::string number = versionNumberOf(version);
    if (!number.empty() && std::stoi(number) <= 1401) return dir + entry.name;
  }
  return "";
}

bool isInsideFolder(const std::string& dir, const std::string& path) {
  const std::string name = vks::fs::extractFileName(path);
  return vks::fs::isPlainName(name) && vks::fs::resolve(vks::fs::extractFilePath(path)) == vks::fs::resolve(dir);
}

}  // namespace vks::web
