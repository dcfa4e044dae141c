/*
 * Writes a file by filling a temporary file beside the file it replaces, then renaming it over
 * that file (commit) or hard-linking it to a name that must be free (commitNew). The constructor
 * resolves links, sweeps stale temporaries once per folder and process, creates the temporary file
 * with O_EXCL and copies owner, mode and attribute word from the replaced file. write() appends,
 * finishWriting() flushes and closes, commit() or commitNew() ends the object. done_ marks that
 * the temporary name is no longer this object's, so discard() and the destructor unlink it only
 * before then.
 */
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
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace vks::files {

namespace {

constexpr const char* TempMarker = ".vks-tmp-";
constexpr size_t TempMarkerLength = 9;
constexpr size_t NameMax = 255;  // bytes in one name on the file systems we write to
constexpr int LinkHopsMax = 40;  // the kernel's own bound on a chain of links
constexpr const char* StoredAttributesName = "user.DOSATTRIB";
// Shared by every AtomicFile of the process, so two writers to one target in one process draw
// different numbers.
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

// The text of the link at path; throws std::system_error.
std::string linkText(const std::string& path) {
  std::string text(256, '\0');
  for (;;) {
    // readlink adds no terminator and truncates silently, so a result that fills the buffer may be
    // cut; the buffer then doubles (256, 512, ...) and the read repeats.
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) fail("Cannot read the link " + path, errno);
    if (size_t(n) < text.size()) {
      text.resize(size_t(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Gives the new file at fd what the file it replaces has: owner (where this
// user may give it), mode and stored attribute word. False with errno set
// when the mode cannot be set.
bool keepWhatIsReplaced(const std::string& replaced, int fd) {
  struct stat old{};
  // A missing or non-regular file gives nothing to carry over; the new file keeps the mode it was
  // created with.
  if (::lstat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
  struct stat now{};
  // Only root or the replaced file's own owner may hand the file to that owner; a refused fchown
  // is ignored.
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      (::geteuid() == 0 || ::geteuid() == old.st_uid))
    (void)!::fchown(fd, old.st_uid, old.st_gid);  // another group of a user's own file may be refused
  if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
  char word[64];
  // At most 64 bytes are copied; an absent or larger attribute, or a failed fsetxattr, leaves the
  // new file without it.
  const ssize_t n = ::lgetxattr(replaced.c_str(), StoredAttributesName, word, sizeof word);
  if (n > 0) (void)::fsetxattr(fd, StoredAttributesName, word, size_t(n), 0);
  return true;
}

}  // namespace

std::string linkedFile(const std::string& path) {
  std::string current = path;
  // Hops 0 to 40 give 41 checks, so a chain of 40 links still resolves; a loop or a longer chain
  // ends in ELOOP.
  for (int hop = 0; hop <= LinkHopsMax; ++hop) {
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    const std::string text = linkText(current);
    if (text.empty()) fail("Cannot follow the empty link " + current, ENOENT);
    // Relative link text counts from the link's own folder: "/a/b" pointing at "c" continues at
    // "/a/c".
    current = text.front() == '/' ? text : folderOf(current) + "/" + text;
  }
  fail("Cannot follow the links from " + path, ELOOP);
}

std::string pathWithSuffix(const std::string& path, const std::string& suffix) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name keeps NameMax minus the suffix's length: a 15-byte suffix leaves 240 bytes. The
  // folder part is never cut.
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

AtomicFile::AtomicFile(std::string target, mode_t mode, Durability durability, Links links)
    : target_(std::move(target)), durability_(durability) {
  replaced_ = links == Links::Follow ? linkedFile(target_) : target_;
  const std::string through = replaced_ == target_ ? "" : " (through the link " + target_ + ")";
  removeStaleTemporariesOnce(folderOf(replaced_));
  // O_EXCL makes a taken name fail with EEXIST; the next counter value is then tried, up to 100
  // times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporaryNameFor(replaced_, ::getpid(), counter++);
    // O_NOFOLLOW refuses a link planted at the temporary name.
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      fd_.reset(fd);
      if (keepWhatIsReplaced(replaced_, fd)) return;
      const int err = errno;
      // done_ is still false, so discard() unlinks the new file; errno is saved first because
      // close and unlink may change it.
      discard();
      fail("Cannot give the mode of " + replaced_ + through + " to its new contents", err);
    }
    if (errno != EEXIST) {
      int err = errno;
      // Nothing was created, so done_ keeps the destructor from unlinking a name this object does
      // not own.
      temporary_.clear();
      done_ = true;
      fail("Cannot create " + replaced_ + through, err);
    }
  }
  temporary_.clear();
  done_ = true;
  fail("Cannot create a temporary file beside " + replaced_ + through, EEXIST);
}

AtomicFile::~AtomicFile() {
  if (!done_) discard();
}

void AtomicFile::write(const void* data, size_t size) {
  if (!fd_.valid()) fail("Cannot write " + target_ + ": already closed", EBADF);
  if (!writeAll(fd_.get(), data, size)) fail("Cannot write " + target_, errno);
}

void AtomicFile::finishWriting() {
  // Lets commit() follow a caller's own finishWriting() without closing twice.
  if (written_) return;
  if (done_) fail("Cannot finish " + target_ + ": already ended", EINVAL);
  if (durability_ == Durability::Data && ::fsync(fd_.get()) != 0) fail("Cannot flush " + target_, errno);
  if (!fd_.close()) fail("Cannot close " + target_, errno);
  written_ = true;
}

void AtomicFile::commit() {
  if (done_) fail("Cannot commit " + target_ + ": already ended", EINVAL);
  finishWriting();
  // On failure done_ stays false, so the destructor removes the temporary file and the target is
  // untouched.
  if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) fail("Cannot rename to " + replaced_, errno);
  committed_ = true;
  done_ = true;
  if (durability_ == Durability::Data) syncFolder(folderOf(replaced_));
}

void AtomicFile::commitNew() {
  if (done_) fail("Cannot commit " + target_ + ": already ended", EINVAL);
  finishWriting();
  // A link at the name when the write began takes the name; link() itself
  // never follows one.
  const bool throughLink = replaced_ != target_;
  // link() fails with EEXIST when any entry has that name, so an existing file is never
  // overwritten.
  const bool linked = !throughLink && ::link(temporary_.c_str(), target_.c_str()) == 0;
  const int linkError = throughLink ? EEXIST : errno;
  // After a successful link both names reach one file; discard() drops the temporary name, leaving
  // only target_.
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
  // at == 0 means nothing precedes the marker. "save.dat.vks-tmp-412-7" gives rest "412-7" and
  // passes; rests "-7", "412-" and "412-7a" fail.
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
    // Signal 0 only probes; EPERM means the process exists under another user, so its file stays.
    bool alive = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    if (alive) continue;  // a writer that still runs (this process included)
    struct stat st;
    // Only regular files go, checked without following links, so a link with a temporary-looking
    // name stays.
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
    // A forked child inherits the parent's set; the pid check makes it sweep again.
    if (owner != ::getpid()) {  // a forked child is a program of its own
      owner = ::getpid();
      cleaned.clear();
    }
    // insert is false for a folder already listed; the sweep itself runs outside the lock.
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
