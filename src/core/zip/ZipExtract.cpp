/*
 * Checks, stages and places zip archives with libzip. checkZip reads the archive's directory into
 * a ZipCheck, refusing bad names, links, devices, encryption, case-folded clashes and oversized
 * totals, and placementProblem tests the destination without changing it. extractChecked then
 * finishes or removes stale staging folders, claims a new StagingFolder under its lock file, and
 * unpacks into its files/ folder with unpackZip. It then writes the journal as the commit point
 * and moves everything into place with placeStaged, which renames whole top-level names or merges
 * file by file through moveStagedIntoPlace. recoverStagingFolders uses the same lock and journal
 * to finish a run that was cut off after its journal, or to delete one cut off before it.
 */
#include "core/zip/ZipExtract.h"

#include <zip.h>

#include <QString>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "platform/texts.h"
#include "platform/fs.h"
#include "platform/treewalk.h"

namespace vks::files {

namespace {

// zip_discard closes the archive without writing anything back, which fits a handle opened
// read-only.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// Lets a unique_ptr close an entry stream on every early return of unpackZip.
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// ZIP_CHECKCONS asks libzip for extra consistency checks when opening. On failure the handle is
// null and error holds libzip's message, turned from the numeric code through a zip_error_t that
// must be finalised.
ZipHandle openZip(const std::string& path, std::string& error) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    error = fillText(lang(704, "Not a readable zip archive: %s"), {zip_error_strerror(&ze)});
    zip_error_fini(&ze);
  }
  return ZipHandle(z);
}

// Starts with one empty part, so "a//b" gives {"a","","b"}, "a/" gives {"a",""} and "" gives {""};
// both separators split.
std::vector<std::string> splitName(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '/' || c == '\\')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Unicode case folding through Qt, so "Data/X.TXT" and "data/x.txt" get the same key.
std::string folded(const std::string& name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded().toStdString();
}

// The Unix file type an entry declares, 0 when it declares none.
unsigned unixType(zip_t* z, zip_uint64_t index) {
  // When the entry was made on Unix, the upper 16 bits of the external attributes hold its
  // st_mode.
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return 0;
  if (opsys != ZIP_OPSYS_UNIX) return 0;
  return (attributes >> 16) & S_IFMT;
}

// Any of the three execute bits of the Unix mode counts.
bool unixExecutable(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111);
}

// The extension is compared exactly against these three spellings.
bool isProgramName(const std::string& name) {
  std::string ext = vks::fs::extractFileExt(name);
  return ext == ".exe" || ext == ".EXE" || ext == ".Exe";
}

std::string refusedEntry(const std::string& name, const std::string& why) {
  return fillText(lang(573, "Refused entry \"%s\": %s"), {name, why});
}

std::string joinPath(const std::string& dir, const std::string& rel) {
  return vks::fs::includeTrailingSlash(dir) + rel;
}

}  // namespace

// Checks run in order, so the first problem found is the one reported. For example "a/../b" gives
// the "'..' component" text, "C:x" the drive text, and "dir/" passes.
std::string zipNameProblem(const std::string& name) {
  if (name.empty()) return lang(565, "empty name");
  if (name.find('\0') != std::string::npos) return lang(566, "NUL in name");
  if (name[0] == '/' || name[0] == '\\') return lang(567, "absolute path");
  auto parts = splitName(name);
  // Only one trailing empty part is dropped: "a//" becomes {"a",""} and is still refused for its
  // empty component.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();  // folder entries end with '/'
  for (const auto& part : parts) {
    if (part.empty()) return lang(568, "empty path component");
    if (part == "." || part == "..") return fillText(lang(569, "'%s' component"), {part});
    if (part.find(':') != std::string::npos) return lang(570, "drive or stream name");
  }
  return "";
}

ZipCheck checkZip(const std::string& zipPath, const ZipLimits& limits) {
  ZipCheck check;
  ZipHandle z = openZip(zipPath, check.error);
  if (!z) return check;
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  // A negative count means libzip could not count; it is checked before the cast to unsigned.
  if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) {
    check.error = fillText(lang(571, "Too many entries: %s"), {std::to_string(count)});
    return check;
  }
  std::set<std::string> files;
  // emplace never overwrites, so the spelling of a folder's first occurrence is the one kept.
  std::map<std::string, std::string> folders;  // folded name -> name as first written
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Names as stored: one that is not UTF-8 unpacks to the bytes it was packed with.
    if (zip_stat_index(z.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      check.error = fillText(lang(572, "Unreadable entry %s"), {std::to_string(i)});
      return check;
    }
    ZipEntry entry;
    entry.index = static_cast<int64_t>(i);
    // st.name is a C string, so the name ends at its first NUL.
    std::string raw = st.name;
    if (std::string problem = zipNameProblem(raw); !problem.empty()) {
      check.error = refusedEntry(raw, problem);
      return check;
    }
    // The folder flag comes from the trailing separator before it is stripped, and backslashes
    // become '/'.
    entry.directory = raw.back() == '/' || raw.back() == '\\';
    for (char c : raw) entry.name += c == '\\' ? '/' : c;
    while (!entry.name.empty() && entry.name.back() == '/') entry.name.pop_back();
    unsigned type = unixType(z.get(), i);
    if (type == S_IFDIR) entry.directory = true;
    // Type 0 (a non-Unix entry, or no type given) is accepted; links, devices, pipes and sockets
    // are refused.
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
      check.error = refusedEntry(raw, lang(574, "not a plain file or folder"));
      return check;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      check.error = refusedEntry(raw, lang(575, "encrypted"));
      return check;
    }
    // Folders count as zero bytes, so they never add to the total.
    entry.size = entry.directory ? 0 : st.size;
    entry.executable = !entry.directory && (unixExecutable(z.get(), i) || isProgramName(entry.name));
    // Every folder above the entry, and the entry itself, must keep one kind.
    std::string key = folded(entry.name);
    // Registers every proper prefix as a folder: "a/b/c.txt" registers "a" and "a/b".
    for (size_t p = entry.name.find('/'); p != std::string::npos; p = entry.name.find('/', p + 1)) {
      std::string prefix = entry.name.substr(0, p);
      folders.emplace(folded(prefix), prefix);
    }
    if (entry.directory) {
      folders.emplace(key, entry.name);
      continue;
    }
    // Two files with the same folded name are refused. Repeated folder entries just meet in the
    // map.
    if (!files.insert(key).second) {
      check.error = refusedEntry(raw, lang(576, "another entry has the same name"));
      return check;
    }
    check.totalBytes += entry.size;
    // Checked after each addition, so the run stops at the first file that takes the sum over the
    // cap.
    if (check.totalBytes > limits.maxTotalBytes) {
      check.error = fillText(lang(577, "The archive unpacks to more than %s bytes"), {std::to_string(limits.maxTotalBytes)});
      return check;
    }
    check.entries.push_back(std::move(entry));
  }
  // A name used as a file by one entry and as a folder, written or implied, by another is refused,
  // e.g. file "a" with "A/b.txt".
  for (const auto& f : files)
    if (folders.count(f)) {
      check.error = refusedEntry(f, lang(578, "a file and a folder share the name"));
      return check;
    }
  // Folders come back for empty folder entries; they are created, never written.
  for (const auto& [key, name] : folders)
    if (!files.count(key)) check.entries.push_back(ZipEntry{name, 0, true, false, -1});
  return check;
}

std::string unpackZip(const std::string& zipPath, const ZipCheck& check, const std::string& stagingDir,
                      RunReport* report) {
  if (!check.ok()) return check.error;
  std::string error;
  ZipHandle z = openZip(zipPath, error);
  if (!z) return error;
  std::string staging = vks::fs::includeTrailingSlash(stagingDir);
  // mkdir fails when the folder exists, which enforces that stagingDir is new.
  if (::mkdir(staging.c_str(), 0755) != 0) return fillText(lang(700, "Can not create %s: %s"), {staging, std::strerror(errno)});
  // Needs the declared total plus 1 MiB: a 100,000,000-byte archive needs 101,048,576 bytes free.
  if (freeSpace(staging) < check.totalBytes + (1u << 20)) {
    vks::fs::removeTree(staging);
    return fillText(lang(579, "Not enough free space to unpack %s bytes"), {std::to_string(check.totalBytes)});
  }
  // Every failure after this point removes the staging tree before returning its reason.
  auto fail = [&](const std::string& why) {
    vks::fs::removeTree(staging);
    return why;
  };
  // begin gets the declared total, while each step adds the bytes of one inflated chunk.
  if (report) report->begin(check.totalBytes);
  std::vector<char> buffer(1 << 16);
  for (const auto& entry : check.entries) {
    // Cancellation is polled once per entry, not between the chunks of one entry.
    if (report && report->cancelled()) return fail(lang(715, "Aborted"));
    std::string path = staging + entry.name;
    const std::string folder = entry.directory ? path : vks::fs::extractFilePath(path);
    // A folder entry creates its own path; a file creates its parent folder.
    if (!vks::fs::forceDirectoriesAsWritten(folder))
      return fail(fillText(lang(700, "Can not create %s: %s"), {folder, std::strerror(errno)}));
    if (entry.directory) continue;
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(entry.index), 0));
    if (!in) return fail(fillText(lang(706, "Can not read entry \"%s\": %s"), {entry.name, zip_strerror(z.get())}));
    // O_EXCL and O_NOFOLLOW mean an existing file or link at the path is never opened. The mode
    // given here is reduced by the umask.
    FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              entry.executable ? 0755 : 0644));
    if (!out) return fail(fillText(lang(700, "Can not create %s: %s"), {path, std::strerror(errno)}));
    uint64_t written = 0;
    for (;;) {
      // Reads in 64 KiB chunks; zip_fread reports CRC and inflate errors as a negative count.
      zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
      if (got < 0) return fail(fillText(lang(707, "Damaged entry \"%s\": %s"), {entry.name, zip_file_strerror(in.get())}));
      if (got == 0) break;
      written += static_cast<uint64_t>(got);
      // Tested before writing, so no byte beyond the declared size reaches disk: with 100
      // declared, a first chunk of 150 is refused.
      if (written > entry.size)
        return fail(fillText(lang(708, "Entry \"%s\" is larger than it declares"), {entry.name}));
      if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(got)))
        return fail(fillText(lang(702, "Can not write %s: %s"), {path, std::strerror(errno)}));
      if (report) report->step(static_cast<uint64_t>(got));
    }
    // Too few bytes can only be seen once the stream ends.
    if (written != entry.size)
      return fail(fillText(lang(709, "Entry \"%s\" is shorter than it declares"), {entry.name}));
    ::fchmod(out.get(), entry.executable ? 0755 : 0644);
    // close is checked because a write error can first show up there.
    if (!out.close()) return fail(fillText(lang(702, "Can not write %s: %s"), {path, std::strerror(errno)}));
  }
  // One flush of the whole file system instead of one per file: everything
  // staged is on disk before anything is moved into place.
  FileDescriptor root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs flushes the whole file system holding the staging folder.
  if (!root || ::syncfs(root.get()) != 0)
    return fail(fillText(lang(710, "Can not flush %s: %s"), {staging, std::strerror(errno)}));
  return "";
}

namespace {

// isStagingFolderName and recovery recognise folders by this prefix.
const std::string StagingPrefix = ".vks-unzip-";
// The longest suffix accepted: up to ten digits of a process number.
constexpr size_t StagingSuffixMax = 10;

// Shared by every placeStaged call; it runs after each rename when set.
std::function<void()> placementHook;

// Opens folder/lock and locks it (an open file description lock, so that
// also another descriptor of this process counts as another holder) without
// waiting. fresh: the file must be new. -1 when another run holds it, or the
// file was removed or replaced before the lock held.
int claimLock(const std::string& folder, bool fresh) {
  const std::string path = folder + "/lock";
  // With fresh, O_EXCL means this call must create the lock file. Recovery opens an existing one,
  // or creates it in a folder that has none.
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_EXCL : 0), 0644));
  if (!fd) return -1;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // A non-blocking write lock over the whole file (l_len 0); it fails at once while another open
  // file description holds it.
  if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return -1;
  struct stat held {}, named {};
  // A recovery may have removed or replaced the folder between open and lock. A lock on an
  // unlinked inode, or on one no longer at path, would claim nothing.
  if (::fstat(fd.get(), &held) != 0 || held.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
      named.st_ino != held.st_ino || named.st_dev != held.st_dev)
    return -1;
  // release hands the open descriptor to the caller, who keeps the lock by keeping it open.
  return fd.release();
}

// A journal line per entry; '%', CR and LF in names are escaped.
std::string journalText(const std::vector<ZipEntry>& entries) {
  // readJournal accepts a journal only when it starts with exactly these 12 bytes.
  std::string text = "vks-unzip 1\n";
  for (const auto& e : entries) {
    text += e.directory ? "D " : "F ";
    // Escaping keeps one entry per line: "a%b" is written as "a%25b".
    for (char c : e.name) {
      if (c == '%')
        text += "%25";
      else if (c == '\n')
        text += "%0A";
      else if (c == '\r')
        text += "%0D";
      else
        text += c;
    }
    text += '\n';
  }
  return text;
}

// The entries of a journal; false when it is not one. A name that breaks the
// rules is dropped: a damaged journal never names a path outside.
bool readJournal(const std::string& path, std::vector<ZipEntry>& entries) {
  const auto text = vks::fs::readFile(path);
  // A missing or unreadable file, or a wrong header, counts as not journalled.
  if (!text || text->compare(0, 12, "vks-unzip 1\n") != 0) return false;
  size_t at = 12;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    // Returning false makes recovery remove the folder instead of placing it.
    if (end == std::string::npos) return false;  // cut short: never committed
    const std::string line = text->substr(at, end - at);
    at = end + 1;
    // Malformed lines are skipped without failing the journal.
    if (line.size() < 3 || line[1] != ' ' || (line[0] != 'F' && line[0] != 'D')) continue;
    ZipEntry entry;
    entry.directory = line[0] == 'D';
    // Only these three escapes are decoded; any other '%' stays literal.
    for (size_t i = 2; i < line.size(); ++i) {
      if (line.compare(i, 3, "%25") == 0) {
        entry.name += '%';
        i += 2;
      } else if (line.compare(i, 3, "%0A") == 0) {
        entry.name += '\n';
        i += 2;
      } else if (line.compare(i, 3, "%0D") == 0) {
        entry.name += '\r';
        i += 2;
      } else {
        entry.name += line[i];
      }
    }
    // Decoded names must pass the same rules as archive names.
    if (zipNameProblem(entry.name).empty()) entries.push_back(std::move(entry));
  }
  return true;
}

// "a/b/c" gives "a"; a name without '/' is returned whole.
std::string topName(const std::string& entryName) { return entryName.substr(0, entryName.find('/')); }

}  // namespace

// Closes the lock but leaves the folder on disk for the next recovery.
StagingFolder::~StagingFolder() { release(); }

// mkdtemp fills in the XXXXXX and creates the folder with mode 0700, which is widened to 0755.
// When the fresh lock can not be claimed, the folder is left behind and another name is tried, up
// to 100 times.
std::string StagingFolder::create(const std::string& destDir) {
  release();
  const std::string base = joinPath(destDir, StagingPrefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + "XXXXXX";
    if (!::mkdtemp(name.data()))
      return fillText(lang(700, "Can not create %s: %s"), {name, std::strerror(errno)});
    ::chmod(name.c_str(), 0755);
    lock_ = claimLock(name, true);
    if (lock_ >= 0) {
      path_ = name;
      return "";
    }
    // Another run judged the new folder stale before it was claimed: it goes with that run.
  }
  // Reached only after 100 unclaimed folders; the message uses the EEXIST text.
  return fillText(lang(700, "Can not create %s: %s"), {base, std::strerror(EEXIST)});
}

// Removes while still holding the lock, so no recovery can claim the folder halfway. The parent is
// synced so the removal lasts.
void StagingFolder::remove() {
  if (path_.empty()) return;
  vks::fs::removeTree(path_);
  syncFolder(vks::fs::extractFilePath(path_));
  release();
}

// Closing the only descriptor ends the open file description lock; the folder stays.
void StagingFolder::release() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  path_.clear();
}

// The names mkdtemp gives (six letters or digits), and the process numbers
// that named staging folders before.
bool isStagingFolderName(const std::string& name) {
  // ".vks-unzip-aB3x9Q" (six letters or digits) and ".vks-unzip-12345678" (digits only) pass;
  // ".vks-unzip-abc" and ".vks-unzip-" do not.
  if (name.size() <= StagingPrefix.size() || name.size() > StagingPrefix.size() + StagingSuffixMax ||
      name.compare(0, StagingPrefix.size(), StagingPrefix) != 0)
    return false;
  bool digits = true;
  for (size_t i = StagingPrefix.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
  }
  return digits || name.size() == StagingPrefix.size() + 6;
}

StagingRecovery recoverStagingFolders(const std::string& destDir) {
  StagingRecovery result;
  std::error_code error;
  std::vector<std::string> folders;
  // The error_code overloads mean an unreadable destDir yields no folders instead of an exception.
  // Names are collected first so removals do not disturb the iteration.
  for (const auto& entry : std::filesystem::directory_iterator(destDir, error))
    if (isStagingFolderName(entry.path().filename().string()) && entry.is_directory(error) &&
        !entry.is_symlink(error))
      folders.push_back(entry.path().string());
  for (const auto& folder : folders) {
    // The lock is held until the end of this iteration, after the folder is removed.
    FileDescriptor lock(claimLock(folder, false));
    if (!lock) continue;  // a live run holds it, or it is going
    std::vector<ZipEntry> entries;
    if (readJournal(folder + "/journal", entries)) {
      // A placing failure keeps the folder for a later try by skipping the removal.
      if (std::string problem = placeStaged(entries, folder + "/files", destDir); !problem.empty()) {
        result.problems.push_back(problem);
        continue;
      }
      result.finished.push_back(folder);
    } else {
      ++result.removed;
    }
    vks::fs::removeTree(folder);
  }
  // One sync of destDir makes all placements and removals of this pass last.
  if (!result.finished.empty() || result.removed > 0) syncFolder(destDir);
  return result;
}

void setPlacementHook(std::function<void()> hook) { placementHook = std::move(hook); }

// First pass: each top-level name still staged whose target is absent moves in one rename. The
// rest, including names under existing targets, are merged file by file. For example, with dest
// lacking "mods", "mods/a" and "mods/b" move together.
std::string placeStaged(const std::vector<ZipEntry>& entries, const std::string& staged, const std::string& destDir) {
  const std::string root = vks::fs::includeTrailingSlash(destDir);
  std::set<std::string> whole, seen;
  std::string error;
  for (const auto& entry : entries) {
    const std::string top = topName(entry.name);
    if (!seen.insert(top).second) continue;
    struct stat st {};
    // A name no longer staged was moved by an earlier run.
    if (::lstat(joinPath(staged, top).c_str(), &st) != 0) continue;  // placed before the cut, or merged
    const std::string target = vks::fs::resolve(root + top);
    if (::lstat(target.c_str(), &st) == 0) continue;  // exists: merged file by file
    // RENAME_NOREPLACE fails instead of replacing a name that appeared after the lstat above.
    if (::renameat2(AT_FDCWD, joinPath(staged, top).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
      return fillText(lang(701, "Can not move %s into %s: %s"), {top, destDir, std::strerror(errno)});
    whole.insert(top);
    if (placementHook) placementHook();
  }
  std::vector<ZipEntry> rest;
  for (const auto& entry : entries)
    if (!whole.count(topName(entry.name))) rest.push_back(entry);
  // resume lets a rerun skip files already moved.
  error = moveStagedIntoPlace(rest, staged, destDir, true, placementHook);
  // moveStagedIntoPlace syncs its own folders, so only the whole renames need this sync.
  if (!whole.empty()) syncFolder(destDir);
  return error;
}

std::string extractChecked(const std::string& zipPath, const ZipCheck& check, const std::string& destDir,
                           RunReport* report) {
  if (!check.ok()) return check.error;
  // Its results are ignored; it runs so stale staging folders do not linger.
  recoverStagingFolders(destDir);
  StagingFolder staging;
  if (std::string error = staging.create(destDir); !error.empty()) return error;
  if (std::string error = unpackZip(zipPath, check, staging.files(), report); !error.empty()) {
    staging.remove();
    return error;
  }
  try {
    // The journal is the commit point. Any failure before it leaves destDir unchanged, and any
    // failure after it leaves the staging for recovery.
    writeFileAtomically(staging.journal(), journalText(check.entries));
  } catch (const std::system_error& e) {
    staging.remove();
    return fillText(lang(702, "Can not write %s: %s"), {staging.journal(), e.code().message()});
  }
  if (std::string error = placeStaged(check.entries, staging.files(), destDir); !error.empty()) {
    // release, not remove, so the next recovery finishes the placing from the journal.
    staging.release();
    return error + " " + lang(703, "(the next start finishes the install)");
  }
  staging.remove();
  return "";
}

std::string extractZip(const std::string& zipPath, const std::string& destDir, const ZipLimits& limits,
                       RunReport* report) {
  ZipCheck check = checkZip(zipPath, limits);
  if (!check.ok()) return check.error;
  // Runs before anything is written, so a blocked destination leaves no staging folder.
  if (std::string problem = placementProblem(check.entries, destDir); !problem.empty()) return problem;
  return extractChecked(zipPath, check, destDir, report);
}

namespace {

// This user may create, replace and remove names in folder (a file that is
// in a sticky folder only when the user owns it or the folder).
class WritableFolders {
public:
  // Only a successful access check is cached per folder. AT_EACCESS tests with the effective ids.
  // For a replaced file in a sticky folder, root, the folder's owner or the file's owner may
  // proceed.
  std::string problem(const std::string& folder, const struct stat* replaced = nullptr) {
    if (!checked_.count(folder)) {
      if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fillText(lang(560, "Can not write into the folder %s: %s"), {folder, std::strerror(errno)});
      checked_.insert(folder);
    }
    if (!replaced) return "";
    struct stat st {};
    const uid_t me = ::geteuid();
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) && me != 0 && st.st_uid != me &&
        replaced->st_uid != me)
      return fillText(lang(561, "Can not replace a file of another user in the folder %s"), {folder});
    return "";
  }

private:
  // Folders already found writable.
  std::set<std::string> checked_;
};

}  // namespace

// Walks each entry's components below destDir. The first missing one needs write access to its
// parent and ends the walk. Existing ones must have the right kind. For example, with "a" a folder
// and "a/b" missing, "a/b/c.txt" checks that "a/" is writable.
std::string placementProblem(const std::vector<ZipEntry>& entries, const std::string& destDir) {
  const std::string root = vks::fs::includeTrailingSlash(destDir);
  WritableFolders writable;
  for (const auto& entry : entries) {
    const auto parts = splitName(entry.name);
    std::string folder = root;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string walk = vks::fs::resolve(folder + parts[i]);
      struct stat st {};
      if (::lstat(walk.c_str(), &st) != 0) {  // new from here on: created in folder
        if (std::string problem = writable.problem(folder); !problem.empty()) return problem;
        break;
      }
      // Every component but the last is a folder; the last is one only for folder entries.
      const bool folderWanted = entry.directory || i + 1 < parts.size();
      if (folderWanted && S_ISLNK(st.st_mode)) return fillText(lang(562, "A link is where the folder %s belongs"), {walk});
      if (folderWanted && !S_ISDIR(st.st_mode)) return fillText(lang(563, "A file is where the folder %s belongs"), {walk});
      if (!folderWanted && S_ISDIR(st.st_mode)) return fillText(lang(564, "A folder is in the way of %s"), {walk});
      // An existing file will be replaced, so its folder's sticky rule is checked too.
      if (!folderWanted)
        if (std::string problem = writable.problem(folder, &st); !problem.empty()) return problem;
      folder = walk + '/';
    }
  }
  return "";
}

// For each file, creates the missing folders on its path, then renames it over its target. POSIX
// rename replaces an existing file in one step. Each touched folder is synced once at the end.
std::string moveStagedIntoPlace(const std::vector<ZipEntry>& entries, const std::string& staging,
                                const std::string& destDir, bool resume, const std::function<void()>& afterEach) {
  std::set<std::string> touchedFolders;
  const std::string root = vks::fs::includeTrailingSlash(destDir);
  for (const auto& entry : entries) {
    const std::string staged = joinPath(staging, entry.name);
    struct stat st {};
    // Folder entries are never skipped, so their folders are still created on resume.
    if (resume && !entry.directory && ::lstat(staged.c_str(), &st) != 0) continue;  // moved before the cut
    auto parts = splitName(entry.name);
    if (!entry.directory) parts.pop_back();
    std::string walk = root;
    for (const auto& part : parts) {
      walk = vks::fs::resolve(walk + part);
      if (::lstat(walk.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fillText(lang(711, "Not a folder: %s"), {walk});
      } else if (::mkdir(walk.c_str(), 0755) != 0 && errno != EEXIST) {
        return fillText(lang(712, "Can not create the folder %s: %s"), {walk, std::strerror(errno)});
      }
      walk += '/';
    }
    if (entry.directory) continue;
    // The file's own name joined to its resolved folder.
    std::string target = vks::fs::resolve(walk + splitName(entry.name).back());
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return fillText(lang(564, "A folder is in the way of %s"), {target});
    if (::rename(staged.c_str(), target.c_str()) != 0)
      return fillText(lang(713, "Can not move %s into place: %s"), {entry.name, std::strerror(errno)});
    touchedFolders.insert(walk);
    if (afterEach) afterEach();
  }
  for (const auto& folder : touchedFolders) syncFolder(folder);
  return "";
}

// Blocks available to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
// 4,096,000. A failing statvfs gives 0, which fails the free-space check of unpackZip.
uint64_t freeSpace(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace vks::files
