#include "platform/fs.h"

#include <QString>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vks::fs {

namespace {

constexpr const char* kDosAttribName = "user.DOSATTRIB";
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;
constexpr uint32_t kStoredMask = ~(AttrReadOnly | AttrDirectory);

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
  }
  return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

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

// Finds the entry of folder whose name matches name without regard to case.
bool findInFolder(const std::string& folder, const std::string& name, std::string& onDisk) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    if (sameNameIgnoringCase(e->d_name, name)) {
      onDisk = e->d_name;
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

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

bool storeWord(const std::string& path, uint32_t word) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "0x%x", word);
  if (::lsetxattr(path.c_str(), kDosAttribName, buf, size_t(n), 0) == 0) return true;
  // File systems without user attributes keep only the read-only bit.
  return errno == ENOTSUP || errno == EOPNOTSUPP;
}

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
  if (word == 0) word = AttrNormal;
  return word;
}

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
  if (!e.creationTime) e.creationTime = fromTimespec(st.st_ctim);
  return e;
}

bool wildcardMatchUnits(const QString& p, const QString& n) {
  // Iterative glob with one backtracking point for the last '*'.
  qsizetype pi = 0, ni = 0, star = -1, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = ni;
    } else if (star >= 0) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

bool hasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool isReadOnlyPath(const std::string& path) {
  struct stat st;
  return statPath(path, st) && !(st.st_mode & S_IWUSR);
}

}  // namespace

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

std::string resolve(const std::string& path) {
  if (path.empty()) return path;
  std::string result = path[0] == '/' ? "/" : "";
  size_t pos = path[0] == '/' ? 1 : 0;
  bool resolving = true;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string comp = path.substr(pos, next - pos);
    bool last = next >= path.size();
    if (!comp.empty()) {
      std::string candidate = result + comp;
      struct stat st;
      if (resolving && !lstatPath(candidate, st) && comp != "." && comp != "..") {
        std::string onDisk;
        if (findInFolder(result, comp, onDisk))
          candidate = result + onDisk;
        else
          resolving = false;  // the rest does not exist yet: keep it as written
      }
      result = candidate;
      if (!last) result += '/';
    } else if (!last && !result.empty() && result.back() != '/') {
      result += '/';
    }
    if (last) break;
    pos = next + 1;
  }
  if (path.back() == '/' && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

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
  if (pattern == "*" || pattern == "*.*") return true;
  QString p = QString::fromUtf8(pattern).toCaseFolded();
  QString n = QString::fromUtf8(name).toCaseFolded();
  if (wildcardMatchUnits(p, n)) return true;
  // "name.*" also matches "name" without an extension.
  if (p.endsWith(u".*") && !n.contains(u'.')) return wildcardMatchUnits(p.chopped(2), n);
  return false;
}

std::vector<FindEntry> find(const std::string& folderAndPattern) {
  std::vector<FindEntry> out;
  std::string folder = resolve(extractFilePath(folderAndPattern));
  std::string pattern = extractFileName(folderAndPattern);
  if (pattern.empty()) return out;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return out;
  bool wild = hasWildcards(pattern);
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool match = wild ? wildcardMatch(pattern, name) : sameNameIgnoringCase(pattern, name);
    if (!match) continue;
    std::string full = folder + name;
    struct stat st;
    if (!statPath(full, st)) continue;
    out.push_back(entryOf(full, name, st));
  }
  ::closedir(dir);
  return out;
}

std::optional<FindEntry> stat(const std::string& path) {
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
  uint32_t word = attributes & (dir ? ~uint32_t(AttrDirectory) : kStoredMask);
  if (word == 0 && !dir) word = AttrNormal;
  if (!storeWord(p, word)) return false;
  if (dir) return true;
  mode_t mode = st.st_mode & 07777;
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
  t.creation = creationTimeOf(p);
  t.lastAccess = fromTimespec(st.st_atim);
  t.lastWrite = fromTimespec(st.st_mtim);
  return t;
}

bool setFileTimes(const std::string& path, FileTime lastAccess, FileTime lastWrite) {
  std::string p = resolve(path);
  timespec times[2];
  times[0] = lastAccess ? toTimespec(lastAccess) : timespec{0, UTIME_OMIT};
  times[1] = lastWrite ? toTimespec(lastWrite) : timespec{0, UTIME_OMIT};
  return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  std::string src = resolve(from);
  std::string dst = resolve(to);
  struct stat st;
  if (!lstatPath(src, st)) return false;
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 1 /*RENAME_NOREPLACE*/) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (lstatPath(dst, st)) return false;
  return ::rename(src.c_str(), dst.c_str()) == 0;
}

bool copyFile(const std::string& from, const std::string& to, bool failIfExists) {
  std::string src = resolve(from);
  std::string dst = resolve(to);
  struct stat sst, dst_st;
  if (!statPath(src, sst) || S_ISDIR(sst.st_mode)) return false;
  if (statPath(dst, dst_st)) {
    if (failIfExists || S_ISDIR(dst_st.st_mode) || !(dst_st.st_mode & S_IWUSR)) return false;
  }
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(dst.c_str());
    return false;
  }
  if (auto word = readStoredWord(src)) storeWord(dst, *word);
  ::chmod(dst.c_str(), sst.st_mode & 07777);
  timespec times[2] = {sst.st_atim, sst.st_mtim};
  ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
  return true;
}

bool deleteFile(const std::string& path) {
  std::string p = resolve(path);
  struct stat st;
  if (!lstatPath(p, st) || S_ISDIR(st.st_mode)) return false;
  if (isReadOnlyPath(p)) {
    errno = EACCES;
    return false;
  }
  return ::unlink(p.c_str()) == 0;
}

bool createDirectory(const std::string& path) {
  return ::mkdir(resolve(excludeTrailingSlash(path)).c_str(), 0755) == 0;
}

bool removeDirectory(const std::string& path) {
  return ::rmdir(resolve(excludeTrailingSlash(path)).c_str()) == 0;
}

bool forceDirectories(const std::string& path) {
  std::string p = resolve(excludeTrailingSlash(path));
  if (p.empty()) return false;
  for (size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos == p.size() || p[pos] == '/') {
      std::string part = p.substr(0, pos);
      struct stat st;
      if (statPath(part, st)) {
        if (!S_ISDIR(st.st_mode)) return false;
      } else if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
      }
    }
  }
  return true;
}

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
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string extractFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extractFileExt(const std::string& path) {
  std::string name = extractFileName(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string changeFileExt(const std::string& path, const std::string& ext) {
  std::string name = extractFileName(path);
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? path : path.substr(0, path.size() - (name.size() - dot));
  return stem + ext;
}

std::string includeTrailingSlash(const std::string& path) {
  return (!path.empty() && path.back() == '/') ? path : path + '/';
}

std::string excludeTrailingSlash(const std::string& path) {
  return (path.size() > 1 && path.back() == '/') ? path.substr(0, path.size() - 1) : path;
}

bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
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

bool writeFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(resolve(path).c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace vks::fs
