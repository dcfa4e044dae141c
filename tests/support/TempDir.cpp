/*
 * Creates unique temporary folders with mkdtemp, either under a memory file system that passes
 * memoryTempBase's checks or under TMPDIR or /tmp. On destruction it restores permissions so that
 * modes a test set cannot stop removal, then deletes the folder and everything in it. Also lists a
 * folder's entry names.
 */
#include "support/TempDir.h"

#include "support/FileTree.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vks::test {

namespace {
// Read-only folders would stop remove_all; give everything its write bit back.
void makeWritable(const std::filesystem::path& root) {
  std::error_code ec;
  // Modes are reset on each directory as the iterator reaches it, before increment descends into
  // it, so folders lacking read or search bits can still be entered. Symlinks are skipped because
  // chmod would follow them to their target.
  chmod(root.c_str(), 0755);
  // An error ends the walk; remove_all then clears what it can.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  }
}

std::string diskTempBase() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return base && *base ? base : "/tmp";
}
}  // namespace

std::string memoryTempBase() {
  // Decided once per process; the lambda runs on the first call only.
  static const std::string base = [] {
    const char* shm = "/dev/shm";
    struct statfs st;
    struct statvfs flags;
    // Tests run programs from their folders: a file system mounted noexec
    // will not do. Tests side by side hold a few hundred megabytes at most.
    const unsigned long long room = 2ull << 30;
    // Every check must pass (tmpfs, exec allowed, writable and searchable by this process, enough
    // room); otherwise the disk base is used.
    if (::statfs(shm, &st) == 0 && st.f_type == TMPFS_MAGIC && ::statvfs(shm, &flags) == 0 &&
        !(flags.f_flag & ST_NOEXEC) && ::access(shm, W_OK | X_OK) == 0 &&
        static_cast<unsigned long long>(flags.f_bavail) * flags.f_frsize >= room)
      return std::string(shm);
    return diskTempBase();
  }();
  return base;
}

TempDir::TempDir(TempPlace place) {
  std::string templ = (place == TempPlace::Memory ? memoryTempBase() : diskTempBase()) + "/vks-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so templ then names the created folder.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ + "/";
}

TempDir::~TempDir() {
  makeWritable(path_);
  std::error_code ec;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = path_ + relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return p.string();
}

std::string TempDir::read(const std::string& relative) const { return readAll(path_ + relative); }

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  // A folder that cannot be opened gives an empty set; the set keeps the names sorted.
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

}  // namespace vks::test
