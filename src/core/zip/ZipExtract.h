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

// Checks, unpacks into a staging folder inside destDir and, only when
// everything checked out and nothing is in the way (placementProblem),
// places it (placeStaged). Returns "" or the reason; see extractChecked.
std::string extractZip(const std::string& zipPath, const std::string& destDir, const ZipLimits& limits = {},
                       RunReport* report = nullptr);

// Unpacks a checked archive whose entries fit destDir into a staging folder
// there, writes the staging's journal once every file is staged and flushed,
// then places the files. Staging folders of runs that were cut off are
// finished or removed first (recoverStagingFolders). Before the journal a
// failure changes nothing in destDir; after it, the staging stays and the
// next recovery finishes the placing.
std::string extractChecked(const std::string& zipPath, const ZipCheck& check, const std::string& destDir,
                           RunReport* report = nullptr);

// A hidden folder inside a destination that one run stages an archive in, so
// that moving the files into place stays on the destination's file system.
// The run holds an open file description lock on its "lock" file for as long
// as the folder is its own; a folder nobody holds is stale (recoverStagingFolders).
//
//   <dest>/.vks-unzip-XXXXXX/lock      held by the run
//   <dest>/.vks-unzip-XXXXXX/journal   written when every file is staged and flushed
//   <dest>/.vks-unzip-XXXXXX/files/    the archive's entries
class StagingFolder {
public:
  StagingFolder() = default;
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes and claims a new staging folder in destDir: "" or why not.
  std::string create(const std::string& destDir);
  const std::string& path() const { return path_; }
  std::string files() const { return path_ + "/files"; }
  std::string journal() const { return path_ + "/journal"; }
  // Removes the folder while still holding it.
  void remove();
  // Lets go of the folder and leaves it for the next recovery.
  void release();

private:
  std::string path_;
  int lock_ = -1;
};

// The name is one of those staging folders (of any run).
bool isStagingFolderName(const std::string& name);

// What recoverStagingFolders did with the staging folders nobody holds.
struct StagingRecovery {
  std::vector<std::string> finished;  // journalled: their files are in place now
  int removed = 0;                    // not journalled: removed, nothing of them had been placed
  std::vector<std::string> problems;  // journalled but not placeable now: kept for the next try, why
};
// Finishes the journalled staging folders in destDir that no run holds (left
// by a kill, on this machine or another sharing the folder) and removes the
// others; a folder a live run holds is left alone.
StagingRecovery recoverStagingFolders(const std::string& destDir);

// Places the staged files (staged holds the entries' files) below destDir: a
// top-level name that is new there moves with one rename, an existing folder
// gets the files one by one (moveStagedIntoPlace). What is no longer staged
// was placed before, so running it again after a cut finishes the work.
std::string placeStaged(const std::vector<ZipEntry>& entries, const std::string& staged, const std::string& destDir);

// Tests only: called after every rename of placeStaged.
void setPlacementHook(std::function<void()> hook);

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
