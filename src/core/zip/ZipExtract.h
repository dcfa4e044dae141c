#pragma once
// The one way a zip archive from outside (update packages, downloaded mods)
// is unpacked. Every entry is checked before anything is written: names
// (relative, no "..", no drive, no empty component, no two names equal
// without regard to case), kinds (files and folders only, no links) and the
// declared sizes against the caps and the free space. Files land in a
// staging folder; bytes are counted while inflating, so an entry that yields
// more than it declares or fails its CRC stops the run before it is used.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/RunReport.h"

namespace vks::files {

struct ZipLimits {
  uint64_t maxEntries = 65536;
  uint64_t maxTotalBytes = 4ull << 30;  // unpacked, all entries together
};

struct ZipEntry {
  std::string name;     // relative path with '/' separators, no trailing '/'
  uint64_t size = 0;    // declared unpacked size
  bool directory = false;
  bool executable = false;  // unpacked with mode 0755 instead of 0644
  int64_t index = -1;       // position in the archive; -1 for folders only implied by names
};

struct ZipCheck {
  std::vector<ZipEntry> entries;  // in archive order
  uint64_t totalBytes = 0;
  std::string error;  // empty when the archive may be unpacked
  bool ok() const { return error.empty(); }
};

// Why a relative entry name may not be unpacked ("" when it may).
std::string zipNameProblem(const std::string& name);

// Reads the archive's directory and checks every entry against the rules above.
ZipCheck checkZip(const std::string& zipPath, const ZipLimits& limits = {});

// Unpacks a checked archive below stagingDir, which is created and must not
// exist yet. Every file is flushed. Returns "" or the reason it failed; on
// failure stagingDir is removed again. The report gets one step per byte.
std::string unpackZip(const std::string& zipPath, const ZipCheck& check, const std::string& stagingDir,
                      RunReport* report = nullptr);

// Checks, unpacks into a staging folder beside destDir's contents and, only
// when everything checked out and nothing is in the way (placementProblem),
// moves each file into place below destDir
// (replacing files of the same name without regard to case). Returns "" or
// the reason nothing was changed.
std::string extractZip(const std::string& zipPath, const std::string& destDir, const ZipLimits& limits = {},
                       RunReport* report = nullptr);

// The folder an extraction into destDir stages in: a hidden folder inside
// destDir, so that moving the files into place stays on destDir's file
// system (also when destDir is a link to another disk), named for this
// process.
std::string stagingFolderIn(const std::string& destDir);
// The name is one of those staging folders (of any process).
bool isStagingFolderName(const std::string& name);
// Removes the staging folders in destDir whose process no longer runs (left
// by a kill); returns how many went.
int removeStaleStagingFolders(const std::string& destDir);

// Why entries can not be moved below destDir as it stands: a folder on the
// way that is a file or a link, a folder where a file goes, a folder this
// user may not create a name in, or a file it may not replace. "" when
// nothing is in the way. Changes nothing.
std::string placementProblem(const std::vector<ZipEntry>& entries, const std::string& destDir);

// Renames each staged file of entries (below staging) to its place below
// destDir, creating folders; every folder on the way must be a real folder,
// never a link. With resume, files no longer staged were moved already.
// afterEach runs after every rename.
std::string moveStagedIntoPlace(const std::vector<ZipEntry>& entries, const std::string& staging,
                                const std::string& destDir, bool resume,
                                const std::function<void()>& afterEach = {});

// Bytes the file system of path offers to this user.
uint64_t freeSpace(const std::string& path);

}  // namespace vks::files
