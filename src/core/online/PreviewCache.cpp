/*
 * Checks a preview cache folder's date stamp, and copies cached files over a player's files
 * through fs::copyFile.
 */
#include "core/online/PreviewCache.h"

#include "platform/fs.h"
#include "platform/ini.h"

namespace vks::online {

bool previewCacheCurrent(const std::string& cacheDir, const std::string& updatedDate) {
  const std::string stamp = cacheDir + "/DateUpdate.ini";
  // A missing stamp file means the cache is not current.
  return vks::fs::fileExists(stamp) && vks::ini::readString(stamp, "Main", "Date", "0") == updatedDate;
}

bool copyOverAtomically(const std::string& source, const std::string& target) {
  return vks::fs::copyFile(source, target);
}

}  // namespace vks::online
