#pragma once
// The per-mod preview cache below the launcher's Temp folder, and copying a
// cached file over a player's file.
#include <string>

namespace vks::online {

// True when the cache folder's stamp "DateUpdate.ini" names exactly this
// updated date.
bool previewCacheCurrent(const std::string& cacheDir, const std::string& updatedDate);
// Copies source over target as fs::copyFile does (through a temporary file
// beside the target, so that a failed copy leaves the old target whole; a
// read-only target is refused). False when it failed.
bool copyOverAtomically(const std::string& source, const std::string& target);

}  // namespace vks::online
