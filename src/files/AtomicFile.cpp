#include "files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vks::files {

namespace {

constexpr const char* TempMarker = ".vks-tmp-";
constexpr size_t TempMarkerLength = 9;
constexpr size_t NameMax = 255;  // bytes in one name on the file systems we write to
std::atomic<unsigned> counter{0};

[[noreturn]] void fail(const std::string& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

// At most limit bytes of name, never ending inside a UTF-8 sequence.
std::string utf8Prefix(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

std::string pathWithSuffix(const std::string& path, const std::string& suffix) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + utf8Prefix(name, NameMax > suffix.size() ? NameMax - suffix.size() : 0) + suffix;
}

std::string temporaryNameFor(const std::string& target, pid_t pid, unsigned number) {
  return pathWithSuffix(target, TempMarker + std::to_string(pid) + "-" + std::to_string(number));
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

AtomicFile::AtomicFile(std::string target, mode_t mode, Durability durability)
    : target_(std::move(target)), durability_(durability) {
  removeStaleTemporariesOnce(folderOf(target_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporaryNameFor(target_, ::getpid(), counter++);
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      fd_.reset(fd);
      return;
    }
    if (errno != EEXIST) {
      int err = errno;
      temporary_.clear();
      done_ = true;
      fail("Cannot create " + target_, err);
    }
  }
  temporary_.clear();
  done_ = true;
  fail("Cannot create a temporary file beside " + target_, EEXIST);
}

AtomicFile::~AtomicFile() {
  if (!done_) discard();
}

void AtomicFile::write(const void* data, size_t size) {
  if (!fd_.valid()) fail("Cannot write " + target_ + ": already closed", EBADF);
  if (!writeAll(fd_.get(), data, size)) fail("Cannot write " + target_, errno);
}

void AtomicFile::finishWriting() {
  if (written_) return;
  if (done_) fail("Cannot finish " + target_ + ": already ended", EINVAL);
  if (durability_ == Durability::Data && ::fsync(fd_.get()) != 0) fail("Cannot flush " + target_, errno);
  if (!fd_.close()) fail("Cannot close " + target_, errno);
  written_ = true;
}

void AtomicFile::commit() {
  if (done_) fail("Cannot commit " + target_ + ": already ended", EINVAL);
  finishWriting();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("Cannot rename to " + target_, errno);
  committed_ = true;
  done_ = true;
  if (durability_ == Durability::Data) syncFolder(folderOf(target_));
}

void AtomicFile::commitNew() {
  if (done_) fail("Cannot commit " + target_ + ": already ended", EINVAL);
  finishWriting();
  const bool linked = ::link(temporary_.c_str(), target_.c_str()) == 0;
  const int linkError = errno;
  discard();
  if (!linked) fail("Cannot link to " + target_, linkError);
  committed_ = true;
  if (durability_ == Durability::Data) syncFolder(folderOf(target_));
}

void AtomicFile::discard() {
  fd_.reset();
  if (!done_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  done_ = true;
}

void writeFileAtomically(const std::string& target, const std::string& data, mode_t mode) {
  AtomicFile file(target, mode);
  file.write(data);
  file.commit();
}

bool isTemporaryName(const std::string& name) {
  size_t at = name.rfind(TempMarker);
  if (at == std::string::npos || at == 0) return false;
  std::string rest = name.substr(at + TempMarkerLength);
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  return true;
}

int removeStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  const int dirFd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (!isTemporaryName(name)) continue;
    size_t at = name.rfind(TempMarker) + TempMarkerLength;
    pid_t pid = pid_t(std::strtol(name.c_str() + at, nullptr, 10));
    bool alive = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    if (alive) continue;  // a writer that still runs (this process included)
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        ::unlinkat(dirFd, name.c_str(), 0) == 0)
      ++removed;
  }
  ::closedir(dir);
  return removed;
}

void removeStaleTemporariesOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  static pid_t owner = 0;
  {
    std::lock_guard lock(mutex);
    if (owner != ::getpid()) {  // a forked child is a program of its own
      owner = ::getpid();
      cleaned.clear();
    }
    if (!cleaned.insert(folder).second) return;
  }
  removeStaleTemporaries(folder);
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace vks::files
