#pragma once
// File system access with the semantics the launcher expects of its home
// platform: names that ignore letter case, wildcard searches sorted by name
// without regard to case, the attribute word of a file, FILETIME time stamps,
// renames and moves that never replace, copies that never destroy the target
// they fail to replace.
//
// Paths use '/' separators. Every function that takes an existing path
// resolves it first (see resolve()).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileDescriptor.h"

namespace vks::fs {

// Attribute bits, as the attribute word of a file carries them.
enum : uint32_t {
  AttrReadOnly = 0x1,
  AttrHidden = 0x2,
  AttrSystem = 0x4,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
  AttrNormal = 0x80,
  AttrNotContentIndexed = 0x2000,
};
constexpr uint32_t InvalidAttributes = 0xFFFFFFFFu;

// 100-nanosecond intervals since 1601-01-01 UTC.
using FileTime = uint64_t;
FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
void fileTimeToUnix(FileTime t, int64_t& seconds, int64_t& nanoseconds);
FileTime fileTimeNow();

// Letter case: simple Unicode case folding of UTF-8 text; bytes that are not
// valid UTF-8 stay as they are. Every name comparison without regard to case
// uses this rule.
std::string foldCase(std::string_view name);
bool sameNameIgnoringCase(std::string_view a, std::string_view b);
// Order of names in a folder listing: ordinal on the upper-cased name (as NTFS
// lists a folder); names equal but for case follow in byte order.
bool nameLess(std::string_view a, std::string_view b);

// Resolves a path against the disk without regard to letter case: each
// component that exists (in any case) is replaced by its name on disk; the
// first component that does not exist and everything after it stay as written.
// A folder's names are kept (folded) and follow every change made to it (see
// platform/foldercache.h), so resolving N names in one folder costs O(N) in all.
std::string resolve(const std::string& path);

bool exists(const std::string& path);
bool fileExists(const std::string& path);       // exists and is not a folder
bool directoryExists(const std::string& path);

struct FindEntry {
  std::string name;          // name only
  uint32_t attributes = 0;
  uint64_t size = 0;
  FileTime creationTime = 0;
  FileTime lastAccessTime = 0;
  FileTime lastWriteTime = 0;
  bool symbolicLink = false;  // the entry itself is a link (attributes are its target's)
  bool isDirectory() const { return attributes & AttrDirectory; }
};

// Windows wildcard match without regard to case: '*' any run, '?' one
// character, "*.*" and "*" match every name, a trailing ".*" also matches a
// name without an extension.
bool wildcardMatch(const std::string& pattern, const std::string& name);

// Searches "folder/pattern" (the last component may hold wildcards) and
// returns the matching entries sorted by nameLess. "." and ".." are never
// returned. A missing folder gives an empty list. A pattern without wildcards
// loses its trailing dots ("a." finds "a") and gives at most one entry: the
// name in exactly that case when it exists, else the first match. A pattern
// that starts with plain characters ("strings.*") is matched against the
// folder's kept names (see resolve()) instead of a new listing.
std::vector<FindEntry> find(const std::string& folderAndPattern);
// The same; error is 0 when the folder was listed whole, else why not (ENOENT
// for a missing folder, EACCES for one that may not be listed, or why an
// entry's status could not be read).
std::vector<FindEntry> find(const std::string& folderAndPattern, int& error);
// The entry of one existing path, if any.
std::optional<FindEntry> stat(const std::string& path);

// The attribute word: read-only is the owner's write bit, directory comes
// from the file type, hidden/system/archive from the stored word
// (extended attribute user.DOSATTRIB) or archive for every regular file when
// nothing is stored. InvalidAttributes when the path does not exist.
uint32_t getAttributes(const std::string& path);
// Sets read-only (owner write bit) and stores the whole word. False when the
// path does not exist or cannot be changed.
bool setAttributes(const std::string& path, uint32_t attributes);

struct FileTimes {
  FileTime creation = 0;  // 0 where the file system does not report it
  FileTime lastAccess = 0;
  FileTime lastWrite = 0;
};
std::optional<FileTimes> getFileTimes(const std::string& path);
// Sets access and write times; a zero value leaves that time unchanged.
// Creation time cannot be set here.
bool setFileTimes(const std::string& path, FileTime lastAccess, FileTime lastWrite);

// Renames a file or folder; fails (and changes nothing) when the target exists.
bool renameNoReplace(const std::string& from, const std::string& to);

enum class MoveResult { Moved, TargetExists, SourceMissing, Failed };
// Moves a file or folder, also to another file system (copy, flush, then
// delete the source). Never replaces an existing target (of any letter case):
// TargetExists, and nothing changes.
MoveResult moveNoReplace(const std::string& from, const std::string& to);

// Copies a file, replacing an existing target unless failIfExists. The data
// goes to a temporary file beside the target that is renamed over it when
// complete, so a failed copy leaves the old target whole. The copy keeps the
// source's mode, stored attributes and write time. A read-only target or a
// folder is refused.
bool copyFile(const std::string& from, const std::string& to, bool failIfExists = false);

// How copyNew() makes its copy.
struct NewCopy {
  // The source's mode, stored attributes and times; otherwise a plain
  // writable file (0644 before the umask) dated now.
  bool keepAttributes = true;
  // Flushed before it is linked into place and the folder after; otherwise
  // write-back is only started, for runs that copy many files and flush them
  // together once all are in place.
  bool flush = true;
};
// Copies a file to a temporary file beside to and links it into place only
// where no target exists (of any letter case). False with errno set (EEXIST
// for a taken name) on any failure; a failed copy leaves neither a target nor
// a temporary file.
bool copyNew(const std::string& from, const std::string& to, const NewCopy& how = {});
// Deletes a file. Like its model it refuses a read-only file.
bool deleteFile(const std::string& path);
bool createDirectory(const std::string& path);      // one level
bool removeDirectory(const std::string& path);      // an empty folder
bool forceDirectories(const std::string& path);     // every missing level
// Every missing level named exactly as written, existing names of another
// letter case aside: for a folder the program fills itself, whose names must
// stay as its entries spell them (an unpacked archive's staging folder).
bool forceDirectoriesAsWritten(const std::string& path);
bool isDirectoryEmpty(const std::string& path);
std::optional<uint64_t> fileSize(const std::string& path);

// Path text helpers.
std::string extractFilePath(const std::string& path);   // up to and including the last '/'
std::string extractFileName(const std::string& path);   // after the last '/'
std::string extractFileExt(const std::string& path);    // from the last '.' of the name, or ""
std::string changeFileExt(const std::string& path, const std::string& ext);
std::string includeTrailingSlash(const std::string& path);
std::string excludeTrailingSlash(const std::string& path);
// True when name is a bare file name: not empty, not "." or "..", no '/' or '\\',
// no drive letter.
bool isPlainName(const std::string& name);

// Reads or writes a whole small file. Large data is streamed by its users.
std::optional<std::string> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);
// The first maxBytes bytes of a file at most; cut tells whether the file
// holds more.
std::optional<std::string> readFileHead(const std::string& path, size_t maxBytes, bool& cut);
// Opens an existing file for reading by the bytes of its path; invalid with
// errno set when it cannot.
files::FileDescriptor openForReading(const std::string& path);

}  // namespace vks::fs
