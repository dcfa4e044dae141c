#include "platform/treewalk.h"

#include "files/FileDescriptor.h"
#include "platform/foldercache.h"
#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vks::fs {

namespace {

using files::FileDescriptor;

constexpr const char* kDosAttribName = "user.DOSATTRIB";
constexpr const char* kArchiveWord = "0x20";
constexpr long kFchmodat2 = 452;  // Linux 6.6, the same number on every architecture

// Folders on the way down from the walk's start, by identity.
using Ancestors = std::set<std::pair<dev_t, ino_t>>;

struct Listed {
  std::string name;
  struct stat st;
};

// The entries of an open folder with their own status (links not followed).
std::vector<Listed> listFolder(int fd, bool sorted) {
  std::vector<Listed> out;
  int copy = ::dup(fd);
  if (copy < 0) return out;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return out;
  }
  while (dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    Listed l;
    l.name = e->d_name;
    if (::fstatat(fd, e->d_name, &l.st, AT_SYMLINK_NOFOLLOW) == 0) out.push_back(std::move(l));
  }
  ::closedir(dir);
  if (sorted)
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return nameLess(a.name, b.name); });
  return out;
}

FileDescriptor openFolderAt(int parentFd, const char* name) {
  return FileDescriptor(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// chmod of an entry that is not a link (never what a link points at): one
// call where the kernel has fchmodat2, else the C library's no-follow form.
bool chmodEntry(int parentFd, const char* name, mode_t mode) {
  if (::syscall(kFchmodat2, parentFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOSYS) return false;
  if (::fchmodat(parentFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // Without /proc the no-follow form is missing: check the entry again first.
  struct stat st;
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return false;
  return ::fchmodat(parentFd, name, mode, 0) == 0;
}

// Extended attributes of an entry relative to its folder (Linux 6.13), which
// spares the walk of the whole path for every file; the path forms otherwise.
constexpr long kSetxattrat = 463, kGetxattrat = 464;
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

ssize_t getStoredWord(int parentFd, const char* name, const std::string& path, char* buf, size_t size) {
  XattrArgs args{reinterpret_cast<uintptr_t>(buf), uint32_t(size), 0};
  long n = ::syscall(kGetxattrat, parentFd, name, AT_SYMLINK_NOFOLLOW, kDosAttribName, &args, sizeof args);
  if (n >= 0 || errno != ENOSYS) return n;
  return ::lgetxattr(path.c_str(), kDosAttribName, buf, size);
}

void setStoredWord(int parentFd, const char* name, const std::string& path, const char* word) {
  XattrArgs args{reinterpret_cast<uintptr_t>(word), uint32_t(std::strlen(word)), 0};
  if (::syscall(kSetxattrat, parentFd, name, AT_SYMLINK_NOFOLLOW, kDosAttribName, &args, sizeof args) == 0 ||
      errno != ENOSYS)
    return;
  (void)::lsetxattr(path.c_str(), kDosAttribName, word, std::strlen(word), 0);
}

// The stored attribute word becomes archive alone where one is stored.
void storeArchiveWord(int parentFd, const std::string& folderPath, const std::string& name) {
  char buf[64];
  ssize_t n = getStoredWord(parentFd, name.c_str(), folderPath + name, buf, sizeof buf - 1);
  if (n <= 0) return;  // nothing stored: the file already reads as archive
  if (size_t(n) == std::strlen(kArchiveWord) && !std::memcmp(buf, kArchiveWord, size_t(n))) return;
  setStoredWord(parentFd, name.c_str(), folderPath + name, kArchiveWord);
}

// A regular file gets the archive attribute alone: writable, word archive.
void makeArchiveOnly(int parentFd, const std::string& folderPath, const Listed& e) {
  storeArchiveWord(parentFd, folderPath, e.name);
  if (!(e.st.st_mode & S_IWUSR)) chmodEntry(parentFd, e.name.c_str(), (e.st.st_mode & 07777) | S_IWUSR);
}

bool enter(Ancestors& ancestors, const struct stat& st) { return ancestors.insert({st.st_dev, st.st_ino}).second; }
void leave(Ancestors& ancestors, const struct stat& st) { ancestors.erase({st.st_dev, st.st_ino}); }

void archiveOnlyIn(int fd, const std::string& path, Ancestors& ancestors, const std::function<void()>& onEntry) {
  for (const Listed& e : listFolder(fd, false)) {
    if (S_ISREG(e.st.st_mode)) {
      makeArchiveOnly(fd, path, e);
    } else if (S_ISDIR(e.st.st_mode) && enter(ancestors, e.st)) {
      FileDescriptor child = openFolderAt(fd, e.name.c_str());
      if (child) archiveOnlyIn(child.get(), path + e.name + "/", ancestors, onEntry);
      leave(ancestors, e.st);
    }
    if (onEntry) onEntry();
  }
}

// A folder the owner may not write or list becomes so; the old mode is kept
// in restore so that a folder that stays gets it back.
void openUp(int fd, mode_t& restore, bool& changed) {
  struct stat st;
  changed = false;
  if (::fstat(fd, &st) != 0) return;
  if ((st.st_mode & S_IRWXU) == S_IRWXU) return;
  restore = st.st_mode & 07777;
  changed = ::fchmod(fd, restore | S_IRWXU) == 0;
}

// Opens a subfolder for removal, making it listable first when it is not.
FileDescriptor openForRemoval(int parentFd, const Listed& e) {
  FileDescriptor child = openFolderAt(parentFd, e.name.c_str());
  if (!child && errno == EACCES && chmodEntry(parentFd, e.name.c_str(), (e.st.st_mode & 07777) | S_IRWXU))
    child = openFolderAt(parentFd, e.name.c_str());
  return child;
}

struct RemoveFlags {
  bool clearAttributes;
  bool stopOnFailure;
  const std::function<void()>* onEntry = nullptr;  // after each entry handled
};

bool removeContents(int fd, const std::string& path, const RemoveFlags& flags, Ancestors& ancestors);

bool removeEntry(int fd, const std::string& path, const Listed& e, const RemoveFlags& flags, Ancestors& ancestors) {
  if (S_ISDIR(e.st.st_mode)) {
    if (flags.clearAttributes) storeArchiveWord(fd, path, e.name);
    if (!enter(ancestors, e.st)) return false;  // met again below itself
    bool result = false;
    if (FileDescriptor child = openForRemoval(fd, e)) {
      result = removeContents(child.get(), path + e.name + "/", flags, ancestors);
      child.reset();
      if (result && ::unlinkat(fd, e.name.c_str(), AT_REMOVEDIR) != 0) result = false;
    }
    leave(ancestors, e.st);
    return result;
  }
  if (S_ISREG(e.st.st_mode)) {
    if (flags.clearAttributes)
      makeArchiveOnly(fd, path, e);
    else if (!(e.st.st_mode & S_IWUSR))
      return false;  // a read-only file is refused, as by its model
  }
  return ::unlinkat(fd, e.name.c_str(), 0) == 0;
}

bool removeContents(int fd, const std::string& path, const RemoveFlags& flags, Ancestors& ancestors) {
  mode_t restore = 0;
  bool opened = false;
  openUp(fd, restore, opened);
  bool result = true;
  for (const Listed& e : listFolder(fd, true)) {
    result = removeEntry(fd, path, e, flags, ancestors);
    if (flags.onEntry && *flags.onEntry) (*flags.onEntry)();
    if (!result && flags.stopOnFailure) break;
  }
  if (opened) (void)::fchmod(fd, restore);
  return result;
}

// Opens the folder a walk starts at (the caller's own path may pass links).
FileDescriptor openStart(const std::string& folder, struct stat& st) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd && ::fstat(fd.get(), &st) != 0) fd.reset();
  return fd;
}

}  // namespace

void setArchiveOnlyBelow(const std::string& folder, const std::function<void()>& onEntry) {
  std::string path = includeTrailingSlash(resolve(folder));
  struct stat st;
  FileDescriptor fd = openStart(path, st);
  if (!fd) return;
  Ancestors ancestors{{st.st_dev, st.st_ino}};
  archiveOnlyIn(fd.get(), path, ancestors, onEntry);
}

bool removeFolderContents(const std::string& folder, bool clearAttributes, bool stopOnFailure, bool removeRoot,
                          const std::function<void()>& onEntry) {
  std::string root = resolve(excludeTrailingSlash(folder));
  struct stat lst, st;
  if (root.empty() || ::lstat(root.c_str(), &lst) != 0) return false;
  if (S_ISLNK(lst.st_mode)) {
    // A link to a folder is deleted as a link; what it points at stays.
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !removeRoot) return false;
    FolderChange leaving(root);
    if (::unlink(root.c_str()) != 0) return false;
    leaving.removed();
    return true;
  }
  if (!S_ISDIR(lst.st_mode)) return false;
  FileDescriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd && errno == EACCES && ::chmod(root.c_str(), (lst.st_mode & 07777) | S_IRWXU) == 0)
    fd.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  Ancestors ancestors{{lst.st_dev, lst.st_ino}};
  bool result = removeContents(fd.get(), includeTrailingSlash(root), {clearAttributes, stopOnFailure, &onEntry}, ancestors);
  fd.reset();
  if (result && removeRoot) {
    FolderChange leaving(root);
    if (::rmdir(root.c_str()) != 0)
      result = false;
    else
      leaving.removed();
  }
  return result;
}

bool removeTree(const std::string& path, const std::function<void()>& onEntry) {
  std::string p = resolve(excludeTrailingSlash(path));
  struct stat lst;
  if (p.empty() || ::lstat(p.c_str(), &lst) != 0) return false;
  if (S_ISDIR(lst.st_mode)) {
    removeFolderContents(p, true, false, true, onEntry);
  } else {
    FolderChange leaving(p);
    if (::unlink(p.c_str()) == 0) leaving.removed();
  }
  return ::lstat(p.c_str(), &lst) != 0 && errno == ENOENT;
}

}  // namespace vks::fs
