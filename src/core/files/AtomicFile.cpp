/*
 * Writes a file so that its name only ever shows complete content. The constructor creates a
 * uniquely named temporary beside the target, write fills it, and commit flushes, closes and
 * renames it over the target, then flushes the folder. Without a commit, discard or the destructor
 * unlinks the temporary. Temporary names carry the writer's process id, so removeStaleTemporaries
 * can delete leftovers whose process has ended.
 */
#include "core/files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vks::files {

namespace {

constexpr const char* TempMarker = ".vks-tmp-";
// Shared by every AtomicFile of the process, so two writers of one target get different temporary
// names.
std::atomic<unsigned> counter{0};

[[noreturn]] void fail(const std::string& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

AtomicFile::AtomicFile(std::string target, mode_t mode) : target_(std::move(target)) {
  // O_EXCL refuses a name that exists, so a taken name moves on to the next counter value; with
  // pid 4242 and counter 7, "a.ini" gets "a.ini.vks-tmp-4242-7".
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = target_ + TempMarker + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_.reset(fd);
      return;
    }
    if (errno != EEXIST) fail("Cannot create " + temporary_, errno);
  }
  fail("Cannot create a temporary file beside " + target_, EEXIST);
}

AtomicFile::~AtomicFile() {
  if (!done_) discard();
}

void AtomicFile::write(const void* data, size_t size) {
  if (!writeAll(fd_.get(), data, size)) fail("Cannot write " + temporary_, errno);
}

void AtomicFile::commit() {
  if (done_) fail("Already committed " + target_, EINVAL);
  // The data reaches the disk before the rename makes the target name point to it.
  if (::fsync(fd_.get()) != 0) fail("Cannot flush " + temporary_, errno);
  if (!fd_.close()) fail("Cannot close " + temporary_, errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("Cannot rename " + temporary_, errno);
  // Set only after the rename, so a failure above leaves the destructor to unlink the temporary.
  done_ = true;
  // Makes the rename itself durable; a failure here is not reported.
  syncFolder(folderOf(target_));
}

void AtomicFile::discard() {
  fd_.reset();
  if (!done_) ::unlink(temporary_.c_str());
  done_ = true;
}

void writeFileAtomically(const std::string& target, const std::string& data, mode_t mode) {
  AtomicFile file(target, mode);
  file.write(data);
  file.commit();
}

// Accepts "<non-empty prefix>.vks-tmp-<digits>-<digits>": "a.ini.vks-tmp-12-3" passes, while
// ".vks-tmp-12-3", "a.vks-tmp-12-" and "a.vks-tmp-1-2-3" do not.
bool isTemporaryName(const std::string& name) {
  size_t at = name.rfind(TempMarker);
  if (at == std::string::npos || at == 0) return false;
  std::string rest = name.substr(at + std::char_traits<char>::length(TempMarker));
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
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (!isTemporaryName(name)) continue;
    size_t at = name.rfind(TempMarker) + std::char_traits<char>::length(TempMarker);
    // strtol stops at the dash after the process id.
    pid_t pid = pid_t(std::strtol(name.c_str() + at, nullptr, 10));
    // Signal 0 only tests whether the process exists; EPERM means it exists under another user.
    bool alive = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    if (alive) continue;  // a writer that still runs (this process included)
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat keeps links and folders out, and only unlinks that succeed are counted.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace vks::files
