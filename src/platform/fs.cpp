/*
 * Implements file calls with Windows-style semantics (names matched without regard to case,
 * attribute words, file times) on POSIX. Paths are resolved first, and each name missing as
 * written is looked up without case in the folder cache. Attributes live as a hex word in the
 * user.DOSATTRIB extended attribute, while a file's read-only bit comes from its owner write
 * permission. Times are 100-nanosecond units since 1601. The calls that create, delete or rename
 * an entry take a FolderChange before the change and report it after success, so the cache keeps
 * its names without reading the folder again.
 */
#include "platform/fs.h"

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "platform/foldercache.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vks::fs {

namespace {

// Extended attribute in the user namespace that holds the attribute word as text.
constexpr const char* kDosAttribName = "user.DOSATTRIB";
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;
// Bits kept in a file's stored word: read-only comes from the mode and the directory bit from the
// file type, so neither is stored.
constexpr uint32_t kStoredMask = ~(AttrReadOnly | AttrDirectory);

bool lstatPath(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }
bool statPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

FileTime fromTimespec(const timespec& ts) { return fileTimeFromUnix(ts.tv_sec, ts.tv_nsec); }

timespec toTimespec(FileTime t) {
  int64_t s, ns;
  fileTimeToUnix(t, s, ns);
  timespec ts{};
  ts.tv_sec = time_t(s);
  ts.tv_nsec = long(ns);
  return ts;
}

// Parses the stored text: "0x21" gives 0x21. A missing attribute, text not starting with "0x", or
// no hex digit after it gives nullopt. At most 63 bytes are read, which leaves room for the
// terminator.
std::optional<uint32_t> readStoredWord(const std::string& path) {
  char buf[64];
  ssize_t n = ::lgetxattr(path.c_str(), kDosAttribName, buf, sizeof(buf) - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = 0;
  // Stored as text "0x<hex>", possibly followed by further data.
  if (n < 3 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return std::nullopt;
  char* end = nullptr;
  unsigned long v = std::strtoul(buf + 2, &end, 16);
  if (end == buf + 2) return std::nullopt;
  return uint32_t(v);
}

// Writes lowercase hex without a terminator, so 0x21 becomes the four bytes "0x21". A file system
// without user attributes counts as success, and there only the mode carries the read-only bit.
bool storeWord(const std::string& path, uint32_t word) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "0x%x", word);
  if (::lsetxattr(path.c_str(), kDosAttribName, buf, size_t(n), 0) == 0) return true;
  // File systems without user attributes keep only the read-only bit.
  return errno == ENOTSUP || errno == EOPNOTSUPP;
}

// A folder keeps a stored read-only bit, while a file's read-only bit comes only from the owner's
// write permission. Without a stored word, a file gets AttrArchive and a folder only
// AttrDirectory.
uint32_t attributesOf(const std::string& path, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  uint32_t word;
  if (auto stored = readStoredWord(path))
    word = *stored & (dir ? ~uint32_t(AttrDirectory) : kStoredMask);
  else
    word = dir ? 0u : uint32_t(AttrArchive);
  // A folder's read-only mark is only stored: it never stops files being made in it.
  if (dir) word |= AttrDirectory;
  else if (!(st.st_mode & S_IWUSR)) word |= AttrReadOnly;
  // Reached only by a writable file whose stored word held no other bit, for example a stored 0.
  if (word == 0) word = AttrNormal;
  return word;
}

// The birth time, where the headers define STATX_BTIME and the file system reports it; 0
// otherwise, which callers read as unknown.
FileTime creationTimeOf(const std::string& path) {
#ifdef STATX_BTIME
  struct statx sx{};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return fileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
#else
  (void)path;
#endif
  return 0;
}

FindEntry entryOf(const std::string& path, const std::string& name, const struct stat& st) {
  FindEntry e;
  e.name = name;
  e.attributes = attributesOf(path, st);
  e.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  e.creationTime = creationTimeOf(path);
  e.lastAccessTime = fromTimespec(st.st_atim);
  e.lastWriteTime = fromTimespec(st.st_mtim);
  // No birth time, so the status change time stands in.
  if (!e.creationTime) e.creationTime = fromTimespec(st.st_ctim);
  return e;
}

// A name as characters after folding; a byte that is not UTF-8 is a character
// of its own (above the Unicode range).
std::u32string foldedCharacters(std::string_view name) {
  std::string folded = foldCase(name);
  std::u32string out;
  out.reserve(folded.size());
  for (size_t pos = 0; pos < folded.size();) {
    unsigned char c = static_cast<unsigned char>(folded[pos]);
    // Sequence length from the lead byte; 0 for a continuation byte or a byte from 0xF8 up.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = n > 0 && pos + n <= folded.size();
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; valid && k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(folded[pos + k]);
      valid = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Only a shortest form of a scalar value is a character, as foldCase
    // decodes; the bytes foldCase kept as they were stay bytes here too.
    const char32_t shortest = n == 2 ? 0x80 : n == 3 ? 0x800 : n == 4 ? 0x10000 : 0;
    // Overlong forms, values above U+10FFFF and surrogates are refused. For example, C0 80 decodes
    // to 0, which is below 0x80, so both bytes become characters of their own.
    if (valid && (cp < shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      // Only one byte is consumed, so the continuation bytes after a bad lead byte are mapped one
      // by one too. The value 0x110000 + c equals only the same raw byte.
      out += char32_t(0x110000 + c);
      pos += 1;
    } else {
      out += cp;
      pos += n;
    }
  }
  return out;
}

// '?' takes any one character and '*' any run. On a mismatch after a star, the star absorbs one
// more character: "a*b" against "axb" fails at 'x', retries with the star covering "x", then
// matches 'b'. An empty name matches only an empty or all-star pattern.
bool wildcardMatchUnits(const std::u32string& p, const std::u32string& n) {
  // Iterative glob with one backtracking point for the last '*'.
  size_t pi = 0, ni = 0, mark = 0;
  bool haveStar = false;
  size_t star = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      haveStar = true;
      star = pi++;
      mark = ni;
    } else if (haveStar) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

bool hasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Follows links, so a link to a read-only file counts as read-only; a path that cannot be stat'ed
// does not.
bool isReadOnlyPath(const std::string& path) {
  struct stat st;
  return statPath(path, st) && !(st.st_mode & S_IWUSR);
}

}  // namespace

// The Unix epoch gives 11644473600 × 10^7 = 116444736000000000 units; nanoseconds below 100 are
// dropped.
FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  return FileTime((seconds + kEpochDelta) * 10000000LL + nanoseconds / 100);
}

void fileTimeToUnix(FileTime t, int64_t& seconds, int64_t& nanoseconds) {
  int64_t units = int64_t(t);
  seconds = units / 10000000LL - kEpochDelta;
  nanoseconds = (units % 10000000LL) * 100;
}

FileTime fileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fromTimespec(ts);
}

namespace {

// Resolves path; exists tells whether the whole of it was found on disk.
std::string resolvePath(const std::string& path, bool& exists) {
  struct stat st;
  // Found as written, so the path is returned unchanged without asking the cache.
  if (lstatPath(path, st)) {
    exists = true;
    return path;
  }
  // Trailing slashes are set aside and put back on whatever the last name resolves to.
  size_t coreEnd = path.find_last_not_of('/');
  if (coreEnd == std::string::npos) {  // "/" that does not answer
    exists = false;
    return path;
  }
  std::string trailing = path.substr(coreEnd + 1);
  std::string core = path.substr(0, coreEnd + 1);
  size_t slash = core.rfind('/');
  std::string name = slash == std::string::npos ? core : core.substr(slash + 1);
  std::string parent;
  bool parentExists = true;
  // The parent is resolved first and keeps its trailing slash. For "Docs/readme.TXT" with
  // "docs/README.txt" on disk, "Docs" is found as "docs" in the working folder, then "readme.TXT"
  // as "README.txt" in "docs/".
  if (slash != std::string::npos) parent = resolvePath(core.substr(0, slash + 1), parentExists);
  exists = false;
  // A missing parent, "." or ".." is not looked up; the rest stays as written.
  if (!parentExists || name == "." || name == "..") return parent + name + trailing;
  std::string candidate = parent + name;
  if (lstatPath(candidate, st)) {
    exists = true;
    return candidate + trailing;
  }
  // A match without case from the folder cache, the first in listing order when several names
  // differ only in case.
  if (auto onDisk = FolderCache::instance().find(parent, name)) {
    exists = true;
    return parent + *onDisk + trailing;
  }
  // Not on disk in any case, so it is kept as written and a new entry gets that case.
  return candidate + trailing;
}

}  // namespace

std::string resolve(const std::string& path) {
  if (path.empty()) return path;
  bool exists = false;
  return resolvePath(path, exists);
}

// exists, fileExists and directoryExists all follow links, so a link that leads nowhere exists for
// none of them.
bool exists(const std::string& path) {
  struct stat st;
  return statPath(resolve(path), st);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return statPath(resolve(path), st) && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
  struct stat st;
  return statPath(resolve(path), st) && S_ISDIR(st.st_mode);
}

bool wildcardMatch(const std::string& pattern, const std::string& name) {
  // These two patterns are answered without decoding and match every name, with or without a dot.
  if (pattern == "*" || pattern == "*.*") return true;
  std::u32string p = foldedCharacters(pattern);
  std::u32string n = foldedCharacters(name);
  if (wildcardMatchUnits(p, n)) return true;
  // "name.*" also matches "name" without an extension.
  bool dotStar = p.size() >= 2 && p[p.size() - 2] == U'.' && p.back() == U'*';
  // For "readme.*" against "README", the full pattern needs a dot, so the match is tried again
  // with ".*" removed, and "readme" matches.
  if (dotStar && n.find(U'.') == std::u32string::npos) return wildcardMatchUnits(p.substr(0, p.size() - 2), n);
  return false;
}

namespace {

// The entry of name in folder (already resolved), if it can be read.
std::optional<FindEntry> entryIn(const std::string& folder, const std::string& name) {
  // A link is described by its target's status and flagged as a link.
  std::string full = folder + name;
  struct stat lst, st;
  if (!lstatPath(full, lst)) return std::nullopt;
  bool link = S_ISLNK(lst.st_mode);
  if (link && !statPath(full, st)) return std::nullopt;  // a link that leads nowhere
  FindEntry e = entryOf(full, name, link ? st : lst);
  e.symbolicLink = link;
  return e;
}

// The characters every match of pattern starts with: those before its first
// wildcard, where "name.*" also matches "name" alone.
std::string literalPrefix(const std::string& pattern) {
  // "ab*.txt" gives "ab", "abc.*" gives "abc", and "*.txt" gives "".
  std::string p = pattern;
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0) p.resize(p.size() - 2);
  return p.substr(0, p.find_first_of("*?"));
}

// Why a folder cannot be listed: 0 when it can.
int listingError(const std::string& folder) {
  // Returns the errno from opendir, so the caller can tell a missing or unreadable folder from a
  // missing name.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return errno;
  ::closedir(dir);
  return 0;
}

std::vector<FindEntry> findExact(const std::string& folder, std::string name, int* error) {
  std::vector<FindEntry> out;
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return out;
  std::vector<std::string> names = FolderCache::instance().matching(folder, name);
  // Nothing matched, so the error is the folder's listing error: 0 when the folder opens and the
  // name is simply not there.
  if (names.empty() && error) *error = listingError(folder);
  auto exact = std::find(names.begin(), names.end(), name);
  // The name in exactly the given case goes first; the others keep listing order.
  if (exact != names.end()) std::rotate(names.begin(), exact, exact + 1);
  // At most one entry: the first candidate that can be stat'ed. The first error other than ENOENT
  // is kept.
  for (const std::string& n : names) {
    errno = 0;
    if (auto e = entryIn(folder, n)) {
      out.push_back(std::move(*e));
      break;
    }
    if (error && errno && errno != ENOENT && !*error) *error = errno;
  }
  return out;
}

std::vector<FindEntry> findIn(const std::string& folderAndPattern, int* error) {
  if (error) *error = 0;
  std::vector<FindEntry> out;
  std::string folder = resolve(extractFilePath(folderAndPattern));
  std::string pattern = extractFileName(folderAndPattern);
  if (pattern.empty()) return out;
  if (!hasWildcards(pattern)) return findExact(folder, pattern, error);
  std::vector<std::string> names;
  const std::string prefix = literalPrefix(pattern);
  // With a literal prefix, the cache supplies the candidates. A pattern that starts with a
  // wildcard, or a folder the cache cannot read, is listed directly, and that listing yields the
  // errno.
  if (auto kept = prefix.empty() ? std::nullopt : FolderCache::instance().startingWith(folder, prefix)) {
    for (std::string& name : *kept)
      if (wildcardMatch(pattern, name)) names.push_back(std::move(name));
  } else {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
      if (error) *error = errno;
      return out;
    }
    int failed = 0;
    for (;;) {
      // Cleared so that the end of the listing (errno 0) is told apart from a read error.
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        failed = errno;
        break;
      }
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (wildcardMatch(pattern, name)) names.push_back(std::move(name));
    }
    ::closedir(dir);
    // With an error requested, a listing that broke off returns nothing; without one, the names
    // read so far are used.
    if (failed && error) {
      *error = failed;
      return out;
    }
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return nameLess(a, b); });
  for (const std::string& n : names) {
    errno = 0;
    if (auto e = entryIn(folder, n))
      out.push_back(std::move(*e));
    else if (error && errno && errno != ENOENT && !*error)  // gone meanwhile, or a link that leads nowhere: not there
      *error = errno;
  }
  return out;
}

}  // namespace

std::vector<FindEntry> find(const std::string& folderAndPattern) { return findIn(folderAndPattern, nullptr); }

std::vector<FindEntry> find(const std::string& folderAndPattern, int& error) { return findIn(folderAndPattern, &error); }

std::optional<FindEntry> stat(const std::string& path) {
  // The trailing slash goes, so "dir/sub/" yields the entry named "sub"; links are followed.
  std::string p = resolve(excludeTrailingSlash(path));
  struct stat st;
  if (!statPath(p, st)) return std::nullopt;
  return entryOf(p, extractFileName(p), st);
}

uint32_t getAttributes(const std::string& path) {
  std::string p = resolve(path);
  struct stat st;
  if (!statPath(p, st)) return InvalidAttributes;
  return attributesOf(p, st);
}

bool setAttributes(const std::string& path, uint32_t attributes) {
  std::string p = resolve(path);
  struct stat st;
  if (!statPath(p, st)) return false;
  const bool dir = S_ISDIR(st.st_mode);
  // Only bits the stored word keeps: a file's read-only bit lives in its mode, while a folder's is
  // stored. A file left with no bit stores AttrNormal, but a folder may store 0.
  uint32_t word = attributes & (dir ? ~uint32_t(AttrDirectory) : kStoredMask);
  if (word == 0 && !dir) word = AttrNormal;
  if (!storeWord(p, word)) return false;
  if (dir) return true;
  mode_t mode = st.st_mode & 07777;
  // Read-only clears every write bit. Not read-only adds the owner's write bit only and leaves
  // group and others as they were.
  if (attributes & AttrReadOnly)
    mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  return (mode == (st.st_mode & 07777)) || ::chmod(p.c_str(), mode) == 0;
}

std::optional<FileTimes> getFileTimes(const std::string& path) {
  std::string p = resolve(path);
  struct stat st;
  if (!statPath(p, st)) return std::nullopt;
  FileTimes t;
  // 0 when the birth time is unknown; unlike entryOf, no other time stands in.
  t.creation = creationTimeOf(p);
  t.lastAccess = fromTimespec(st.st_atim);
  t.lastWrite = fromTimespec(st.st_mtim);
  return t;
}

bool setFileTimes(const std::string& path, FileTime lastAccess, FileTime lastWrite) {
  std::string p = resolve(path);
  timespec times[2];
  // A 0 time leaves that time unchanged through UTIME_OMIT; links are followed.
  times[0] = lastAccess ? toTimespec(lastAccess) : timespec{0, UTIME_OMIT};
  times[1] = lastWrite ? toTimespec(lastWrite) : timespec{0, UTIME_OMIT};
  return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

namespace {

// rename() that fails with EEXIST instead of replacing.
int renameNoReplaceAt(const std::string& src, const std::string& dst) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 1 /*RENAME_NOREPLACE*/) == 0) return 0;
  // Only a kernel or file system without the call falls back to a check and a plain rename; any
  // other failure, EEXIST included, stands.
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  struct stat st;
  if (::lstat(dst.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(src.c_str(), dst.c_str());
}

ssize_t readSome(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Copies the raw attribute bytes and ignores failures. An attribute over 64 bytes makes lgetxattr
// fail, so nothing is copied.
void copyStoredWord(const std::string& from, int toFd) {
  char buf[64];
  ssize_t n = ::lgetxattr(from.c_str(), kDosAttribName, buf, sizeof buf);
  if (n > 0) (void)::fsetxattr(toFd, kDosAttribName, buf, size_t(n), 0);
}

bool copyWithBuffer(int in, files::AtomicFile& out) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = readSome(in, buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) return true;
    out.write(buf.data(), size_t(n));
  }
}

// Copies in to out: the size bytes the source had by the kernel where the
// file system lets it, then whatever a read finds up to the end. Asking the
// kernel for more than the file holds would fail at a file size limit the
// copy itself fits.
bool copyData(int in, files::AtomicFile& out, off_t size) {
  // With null offsets, both descriptors' file offsets advance, so the buffered copy resumes where
  // the kernel copy stopped. For example, a 10-byte file grown to 15 gets 10 bytes from the kernel
  // and 5 from reads.
  off_t copied = 0;
  while (copied < size) {
    ssize_t n = ::copy_file_range(in, nullptr, out.fd(), nullptr, size_t(size - copied), 0);
    if (n > 0) {
      copied += n;
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      return false;
    }
  }
  return copyWithBuffer(in, out);
}

struct CopyPlacement {
  bool noReplace = false;  // linked in only where no dst exists; else renamed over it
  NewCopy how;
};

// Copies src (a regular file with status sst) to a temporary file beside dst
// and puts it in place as placement says. errno tells why it failed.
bool copyThroughTemporary(const std::string& src, const struct stat& sst, const std::string& dst,
                          const CopyPlacement& placement) {
  try {
    files::FileDescriptor in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    // Mode 0600 while attributes are to be copied, because fchmod sets the source's mode before
    // the file is put in place. Flush asks for data durability, otherwise only ordering.
    const NewCopy& how = placement.how;
    // A link at dst takes the name of a new copy; a replacing copy replaces
    // the file the link leads to.
    files::AtomicFile out(dst, how.keepAttributes ? 0600 : 0644,
                          how.flush ? files::Durability::Data : files::Durability::Order,
                          placement.noReplace ? files::Links::Replace : files::Links::Follow);
    if (!copyData(in.get(), out, sst.st_size)) return false;
    if (how.keepAttributes) {
      copyStoredWord(src, out.fd());
      if (::fchmod(out.fd(), sst.st_mode & 07777) != 0) return false;
      timespec times[2] = {sst.st_atim, sst.st_mtim};
      if (::futimens(out.fd(), times) != 0) return false;
    }
    if (!placement.noReplace) {
      out.commit();
      return true;
    }
    // Write-back starts now; the caller flushes later.
    if (!how.flush) ::sync_file_range(out.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    out.commitNew();
    return true;
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
}

}  // namespace

bool renameNoReplace(const std::string& from, const std::string& to) {
  std::string src = resolve(from);
  std::string dst = resolve(to);
  struct stat st;
  if (!lstatPath(src, st)) return false;
  // Both folders' stamps are taken before the rename, which the folder cache needs in order to
  // apply the change without reading them again.
  FolderChange leaving(src), arriving(dst);
  if (renameNoReplaceAt(src, dst) != 0) return false;
  leaving.removed();
  arriving.added();
  return true;
}

MoveResult moveNoReplace(const std::string& from, const std::string& to) {
  std::string src = resolve(from);
  std::string dst = resolve(to);
  struct stat st, dstSt;
  if (!lstatPath(src, st)) return MoveResult::SourceMissing;
  // resolve() gives the name on disk when the target exists in another case.
  if (lstatPath(dst, dstSt)) return MoveResult::TargetExists;
  FolderChange leaving(src), arriving(dst);
  if (renameNoReplaceAt(src, dst) == 0) {
    leaving.removed();
    arriving.added();
    return MoveResult::Moved;
  }
  // The target appeared between the check above and the rename.
  if (errno == EEXIST) return MoveResult::TargetExists;
  // Only a regular file is moved across file systems; folders and links fail.
  if (errno != EXDEV || !S_ISREG(st.st_mode)) return MoveResult::Failed;
  // Another file system: a complete copy first, then the source goes.
  if (!copyThroughTemporary(src, st, dst, {true, {}}))
    return lstatPath(dst, dstSt) ? MoveResult::TargetExists : MoveResult::Failed;
  arriving.added();
  if (::unlink(src.c_str()) != 0) return MoveResult::Failed;
  leaving.removed();
  return MoveResult::Moved;
}

bool copyFile(const std::string& from, const std::string& to, bool failIfExists) {
  std::string src = resolve(from);
  std::string dst = resolve(to);
  struct stat sst, dst_st;
  // The source is followed through links and must be a regular file.
  if (!statPath(src, sst) || !S_ISREG(sst.st_mode)) return false;
  bool existed = lstatPath(dst, dst_st);
  if (existed) {
    if (failIfExists) return false;
    // Replacing is refused for a folder or for a file without the owner's write bit, judged
    // through any link at dst.
    if (statPath(dst, dst_st) && (S_ISDIR(dst_st.st_mode) || !(dst_st.st_mode & S_IWUSR))) return false;
  }
  FolderChange arriving(dst);
  // failIfExists picks the placement: linked in only where no dst exists, otherwise renamed over
  // it.
  if (!copyThroughTemporary(src, sst, dst, {failIfExists, {}})) return false;
  arriving.added();
  return true;
}

bool copyNew(const std::string& from, const std::string& to, const NewCopy& how) {
  const std::string src = resolve(from);
  const std::string dst = resolve(to);
  struct stat sst, dstSt;
  if (::stat(src.c_str(), &sst) != 0) return false;
  if (!S_ISREG(sst.st_mode)) {
    errno = S_ISDIR(sst.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // resolve() gives the name on disk when the target exists in another case.
  if (lstatPath(dst, dstSt)) {
    errno = EEXIST;
    return false;
  }
  FolderChange arriving(dst);
  if (!copyThroughTemporary(src, sst, dst, {true, how})) return false;
  arriving.added();
  return true;
}

bool deleteFile(const std::string& path) {
  std::string p = resolve(path);
  struct stat st;
  // lstat means a link itself is removed, never its target; folders are refused.
  if (!lstatPath(p, st) || S_ISDIR(st.st_mode)) return false;
  // The read-only check follows the link, so a link to a read-only file is refused with EACCES.
  if (isReadOnlyPath(p)) {
    errno = EACCES;
    return false;
  }
  FolderChange leaving(p);
  if (::unlink(p.c_str()) != 0) return false;
  leaving.removed();
  return true;
}

bool createDirectory(const std::string& path) {
  // The trailing slash goes so that FolderChange splits "a/b/" into folder "a/" and name "b", not
  // an empty name.
  std::string p = resolve(excludeTrailingSlash(path));
  FolderChange arriving(p);
  if (::mkdir(p.c_str(), 0755) != 0) return false;
  arriving.added();
  return true;
}

bool removeDirectory(const std::string& path) {
  std::string p = resolve(excludeTrailingSlash(path));
  FolderChange leaving(p);
  if (::rmdir(p.c_str()) != 0) return false;
  leaving.removed();
  return true;
}

namespace {

// Creates every missing folder of p, named as p writes it.
bool makeMissingFolders(const std::string& p) {
  if (p.empty()) return false;
  // Tries each prefix ending before a '/', then the whole path: "a/b/c" tries "a", "a/b" and
  // "a/b/c". Starting at 1 keeps "/x" from trying an empty prefix.
  for (size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos == p.size() || p[pos] == '/') {
      std::string part = p.substr(0, pos);
      struct stat st;
      if (statPath(part, st)) {
        // An existing part that is not a folder stops the walk with ENOTDIR.
        if (!S_ISDIR(st.st_mode)) {
          errno = ENOTDIR;
          return false;
        }
      } else {
        FolderChange arriving(part);
        // EEXIST counts as made, since the folder may appear between the stat and the mkdir.
        if (::mkdir(part.c_str(), 0755) == 0)
          arriving.added();
        else if (errno != EEXIST)
          return false;
      }
    }
  }
  return true;
}

}  // namespace

// Existing parts are reused in their on-disk case; forceDirectoriesAsWritten creates each missing
// part with the case as written.
bool forceDirectories(const std::string& path) { return makeMissingFolders(resolve(excludeTrailingSlash(path))); }

bool forceDirectoriesAsWritten(const std::string& path) { return makeMissingFolders(excludeTrailingSlash(path)); }

bool isDirectoryEmpty(const std::string& path) {
  DIR* dir = ::opendir(resolve(path).c_str());
  if (!dir) return false;
  bool empty = true;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat st;
  if (!statPath(resolve(path), st) || S_ISDIR(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_size);
}

std::string extractFilePath(const std::string& path) {
  size_t slash = path.rfind('/');
  // The folder keeps its trailing slash: "a/b.txt" gives "a/", and a bare name gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string extractFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extractFileExt(const std::string& path) {
  std::string name = extractFileName(path);
  // The extension includes the dot and is searched for in the name only: "a/b.tar.gz" gives ".gz",
  // and "a.b/c" gives "".
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string changeFileExt(const std::string& path, const std::string& ext) {
  std::string name = extractFileName(path);
  size_t dot = name.rfind('.');
  // "a/b.txt" with ".bak" gives "a/b.bak". Without a dot the extension is appended, and an empty
  // ext removes it.
  std::string stem = dot == std::string::npos ? path : path.substr(0, path.size() - (name.size() - dot));
  return stem + ext;
}

std::string includeTrailingSlash(const std::string& path) {
  // An empty path becomes "/".
  return (!path.empty() && path.back() == '/') ? path : path + '/';
}

std::string excludeTrailingSlash(const std::string& path) {
  // "/" stays as it is, and only one slash goes: "a//" gives "a/".
  return (path.size() > 1 && path.back() == '/') ? path.substr(0, path.size() - 1) : path;
}

bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both separators are refused, as is a drive-letter prefix such as "C:".
  if (name.find_first_of("/\\") != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return true;
}

std::optional<std::string> readFile(const std::string& path) {
  FILE* f = std::fopen(resolve(path).c_str(), "rb");
  if (!f) return std::nullopt;
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return std::nullopt;
  return data;
}

std::optional<std::string> readFileHead(const std::string& path, size_t maxBytes, bool& cut) {
  cut = false;
  FILE* f = std::fopen(resolve(path).c_str(), "rb");
  if (!f) return std::nullopt;
  std::string data;
  char buf[65536];
  size_t n;
  while (data.size() < maxBytes &&
         (n = std::fread(buf, 1, std::min(sizeof buf, maxBytes - data.size()), f)) > 0)
    data.append(buf, n);
  // Cut only when the limit was reached and one more byte follows: with maxBytes 4, a 6-byte file
  // is cut and a 4-byte file is not.
  cut = data.size() == maxBytes && std::fgetc(f) != EOF;
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return std::nullopt;
  return data;
}

files::FileDescriptor openForReading(const std::string& path) {
  return files::FileDescriptor(::open(resolve(path).c_str(), O_RDONLY | O_CLOEXEC));
}

bool writeFile(const std::string& path, const std::string& data) {
  std::string p = resolve(path);
  FolderChange arriving(p);
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return false;
  // Recorded as soon as the file is open, since the name exists from then on even if writing
  // fails.
  arriving.added();
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // A failing close, where buffered data is written out, also fails the call.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace vks::fs
