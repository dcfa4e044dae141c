#include "core/pak/PakExtract.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <zlib.h>

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "files/WinError.h"
#include "core/pak/NameFolding.h"
#include "platform/fs.h"

namespace vks::pak {

using vks::files::AtomicFile;
using vks::files::WinErrorText;

namespace fs = vks::fs;

namespace {

constexpr size_t kBufferSize = 256 * 1024;
// Files the workers may have finished ahead of the one being put in place.
constexpr size_t kRunAhead = 512;
// Below this average stored size per file, files are written on one thread.
constexpr uint64_t kSmallFileBytes = 32 * 1024;

std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : (folder.back() == '/' ? folder + name : folder + "/" + name);
}

EPakExtractError failure(const std::string& what, const std::string& path, int err) {
  return EPakExtractError(what + " \"" + path + "\" (" + WinErrorText(err) + ")");
}

// A name that may be written below the destination. A folder without a name
// stands for the folder it is in.
bool isSafeName(const TOrvexPakEntry* e) {
  if (e->EntryName.empty()) return e->IsDirectory();
  return fs::isPlainName(e->EntryName) && e->EntryName.find('\0') == std::string::npos;
}

// Opens the volume for reading: a regular file only, and never blocking on a
// FIFO or device on the way.
files::FileDescriptor openVolume(const std::string& path) {
  files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw failure("Cannot open file", path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw failure("Cannot open file", path, errno);
  if (!S_ISREG(st.st_mode)) throw failure("Not a regular file:", path, EACCES);
  return fd;
}

// Attributes and times of a file still under its temporary name, set through
// its descriptor the way the file layer keeps them: read-only is the owner's
// write bit, the whole word is stored in user.DOSATTRIB as "0x<hex>".
void applyFileAttributes(int fd, uint32_t attributes, fs::FileTime accessed, fs::FileTime modified) {
  uint32_t word = attributes & ~uint32_t(fs::AttrReadOnly | fs::AttrDirectory);
  if (word == 0) word = fs::AttrNormal;
  char text[16];
  int n = std::snprintf(text, sizeof text, "0x%x", word);
  (void)::fsetxattr(fd, "user.DOSATTRIB", text, size_t(n), 0);  // kept where the file system allows it
  // The file was made writable for its owner (0644 before the umask); only
  // read-only changes that.
  struct stat st;
  if ((attributes & fs::AttrReadOnly) && ::fstat(fd, &st) == 0)
    (void)::fchmod(fd, st.st_mode & 07777 & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
  auto toTimespec = [](fs::FileTime t) {
    if (!t) return timespec{0, UTIME_OMIT};
    int64_t s, ns;
    fs::fileTimeToUnix(t, s, ns);
    return timespec{time_t(s), long(ns)};
  };
  const timespec times[2] = {toTimespec(accessed), toTimespec(modified)};
  (void)::futimens(fd, times);
}

// What a name in a destination folder is on disk.
enum class NameKind : unsigned char { Missing, Folder, File, Link, Other };

NameKind kindOf(unsigned char type, int dirFd, const char* name) {
  switch (type) {
    case DT_DIR: return NameKind::Folder;
    case DT_REG: return NameKind::File;
    case DT_LNK: return NameKind::Link;
    case DT_UNKNOWN: break;
    default: return NameKind::Other;
  }
  struct stat st;
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return NameKind::Missing;
  if (S_ISDIR(st.st_mode)) return NameKind::Folder;
  if (S_ISREG(st.st_mode)) return NameKind::File;
  if (S_ISLNK(st.st_mode)) return NameKind::Link;
  return NameKind::Other;
}

// A folder of the destination. The names of one that was on disk before are
// read once; for one the extraction creates, every name is known already.
struct Folder {
  struct Name {
    std::string onDisk;
    NameKind kind;
  };
  std::string path;
  Folder* parent = nullptr;
  bool existed = false;
  bool listed = false;
  std::atomic<bool> ready{false};  // exists on disk
  std::unordered_map<std::string, Name> names;  // by folded name
};

// Maps entries to paths on disk: an existing file or folder is matched with
// the folding rule of the file layer, and all spellings of a new name end up
// at the first spelling met. Costs one listing per existing folder.
class TargetMap {
public:
  explicit TargetMap(const std::string& base) {
    root_ = &folderAt(base, nullptr);
    struct stat st;
    root_->existed = base.empty() || (::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    root_->ready = root_->existed;
  }

  Folder* root() const { return root_; }

  // The on-disk name of name in folder and what is there now.
  Folder::Name& lookup(Folder& folder, const std::string& name) {
    if (folder.existed && !folder.listed) list(folder);
    return folder.names.try_emplace(foldedName(name), Folder::Name{name, NameKind::Missing}).first->second;
  }

  // The folder a folder entry lands in; null when a link or something that
  // is neither file nor folder stands in the way (refusal says which).
  Folder* folderFor(const TOrvexPakEntry* entry, std::string& refusal) {
    auto known = byEntry_.find(entry);
    if (known != byEntry_.end()) return known->second;
    Folder* result = nullptr;
    if (!entry->Parent) {
      result = root_;
    } else if (Folder* parent = folderFor(entry->Parent, refusal)) {
      if (entry->EntryName.empty()) {
        result = parent;
      } else {
        Folder::Name& name = lookup(*parent, entry->EntryName);
        if (name.kind == NameKind::Link || name.kind == NameKind::Other) {
          refusal = join(parent->path, name.onDisk);
        } else {
          bool existed = name.kind == NameKind::Folder;
          if (name.kind == NameKind::Missing) name.kind = NameKind::Folder;
          result = &folderAt(join(parent->path, name.onDisk), parent);
          result->existed = result->existed || existed;
          result->ready = result->ready || existed;
        }
      }
    }
    byEntry_.emplace(entry, result);
    return result;
  }

  bool isFolderPath(const std::string& path) const { return folders_.count(path) > 0; }

private:
  Folder& folderAt(const std::string& path, Folder* parent) {
    auto& slot = folders_[path];
    if (!slot) {
      slot = std::make_unique<Folder>();
      slot->path = path;
      slot->parent = parent;
    }
    return *slot;
  }

  // A folder whose names cannot be read fails the run before anything is
  // written: its files, links and marked names would go unseen.
  void list(Folder& folder) {
    const std::string path = folder.path.empty() ? "." : folder.path;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) throw failure("Cannot read folder", path, errno);
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(dir.get());
      if (!e) {
        if (errno) throw failure("Cannot read folder", path, errno);
        break;
      }
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..") || files::isTemporaryName(e->d_name))
        continue;
      folder.names.try_emplace(foldedName(e->d_name),
                               Folder::Name{e->d_name, kindOf(e->d_type, ::dirfd(dir.get()), e->d_name)});
    }
    folder.listed = true;
  }

  Folder* root_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
  std::unordered_map<const TOrvexPakEntry*, Folder*> byEntry_;
};

// Makes a folder and the missing ones above it; safe from several threads.
class FolderMaker {
public:
  void ensure(Folder* folder) {
    if (folder->ready.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    std::vector<Folder*> missing;
    for (Folder* f = folder; f && !f->ready.load(std::memory_order_acquire); f = f->parent) missing.push_back(f);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      Folder* f = *it;
      const bool created = f->parent && ::mkdir(f->path.c_str(), 0755) == 0;
      bool made = f->parent ? (created || isFolder(f->path)) : fs::forceDirectories(f->path);
      if (!made) throw failure("Cannot create folder", f->path, errno ? errno : ENOTDIR);
      if (created) created_.push_back(f);
      f->ready.store(true, std::memory_order_release);
    }
  }

  // Removes the folders this run made that none of keep needs and that are
  // empty: those the workers made for files beyond where the run stopped.
  void removeUnneeded(const std::vector<const Folder*>& keep) {
    std::unordered_set<const Folder*> needed;
    for (const Folder* f : keep)
      while (f && needed.insert(f).second) f = f->parent;
    std::lock_guard lock(mutex_);
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
      if (!needed.count(*it)) ::rmdir((*it)->path.c_str());
  }

private:
  static bool isFolder(const std::string& path) {
    int err = errno;
    struct stat st;
    bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    errno = folder ? 0 : (err == EEXIST ? ENOTDIR : err);
    return folder;
  }
  std::mutex mutex_;
  std::vector<Folder*> created_;  // in the order made, parents first
};

enum class OpKind { File, Marker, Folder, Refused };

struct Op {
  OpKind kind;
  const TOrvexPakEntry* entry;
  Folder* folder = nullptr;  // the folder a file or marker lands in; a folder entry's own folder
  std::string target;        // on disk (files and markers); for a refusal what was in the way
  int steps = 0;             // progress steps
};

// Writes files of the volume under temporary names; one per thread.
class FileWriter {
public:
  FileWriter(int volumeFd, std::string volumeName, FolderMaker& folders)
      : volume_(volumeFd), name_(std::move(volumeName)), folders_(folders), in_(kBufferSize), out_(kBufferSize) {}

  // The complete file under its temporary name, with attributes and times;
  // commit() puts it in place.
  std::unique_ptr<AtomicFile> Write(const Op& op) {
    const TOrvexPakEntry& e = *op.entry;
    folders_.ensure(op.folder);
    std::unique_ptr<AtomicFile> file;
    try {
      // Extraction never writes through a link that stands in the destination.
      file = std::make_unique<AtomicFile>(op.target, 0644, files::Durability::Order, files::Links::Replace);
    } catch (const std::system_error& error) {
      throw failure("Cannot create file", op.target, error.code().value());
    }
    if (e.Size > 0) {
      if (e.IsCompressed())
        Inflate(e, *file);
      else
        Copy(e, *file);
    }
    applyFileAttributes(file->fd(), e.FileAttributes & format::SourceAttributeMask & ~format::AttrDirectory, e.Accessed,
                        e.Modified);
    try {
      file->finishWriting();
    } catch (const std::system_error& error) {
      throw failure("Cannot write file", op.target, error.code().value());
    }
    return file;
  }

private:
  size_t ReadAt(uint64_t offset, size_t count) {
    for (;;) {
      ssize_t n = ::pread(volume_, in_.data(), count, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw failure("Cannot read", name_, errno);
      return size_t(n);
    }
  }

  void Put(AtomicFile& file, const unsigned char* data, size_t size) {
    if (!files::writeAll(file.fd(), data, size)) throw failure("Cannot write file", file.target(), errno);
  }

  void Copy(const TOrvexPakEntry& e, AtomicFile& file) {
    uint64_t offset = e.DataOffset;
    uint64_t left = e.Size;
    while (left > 0) {
      size_t got = ReadAt(offset, size_t(std::min<uint64_t>(left, kBufferSize)));
      if (got == 0) throw EPakExtractError("Entry data beyond the end of the volume (\"" + e.GetPath() + "\")");
      Put(file, in_.data(), got);
      offset += got;
      left -= got;
    }
  }

  // Inflates the entry's zlib stream of StoredSize bytes into exactly Size
  // bytes; a stream that is broken, ends early or holds more is an error.
  void Inflate(const TOrvexPakEntry& e, AtomicFile& file) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EPakExtractError("Decompressor error");
    auto broken = [&] { return EPakExtractError("Broken compressed data (\"" + e.GetPath() + "\")"); };
    try {
      uint64_t offset = e.DataOffset;
      uint64_t inLeft = e.StoredSize;
      uint64_t outLeft = e.Size;
      int rc = Z_OK;
      while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
          if (inLeft == 0) throw broken();
          size_t got = ReadAt(offset, size_t(std::min<uint64_t>(inLeft, kBufferSize)));
          if (got == 0) throw broken();
          offset += got;
          inLeft -= got;
          z.next_in = in_.data();
          z.avail_in = uInt(got);
        }
        z.next_out = out_.data();
        z.avail_out = uInt(out_.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw broken();
        size_t produced = out_.size() - z.avail_out;
        if (produced > outLeft) throw broken();
        Put(file, out_.data(), produced);
        outLeft -= produced;
      }
      if (outLeft != 0) throw broken();
    } catch (...) {
      inflateEnd(&z);
      throw;
    }
    inflateEnd(&z);
  }

  int volume_;
  std::string name_;
  FolderMaker& folders_;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
};

void commitFile(AtomicFile& file) {
  try {
    file.commit();
  } catch (const std::system_error& error) {
    throw failure("Cannot create file", file.target(), error.code().value());
  }
}

void finishFolder(const Op& op, FolderMaker& folders) {
  folders.ensure(op.folder);
  const TOrvexPakEntry& e = *op.entry;
  fs::setAttributes(op.folder->path, e.FileAttributes & format::SourceAttributeMask);
  fs::setFileTimes(op.folder->path, e.Accessed, e.Modified);
}

// The ordered part of a run: the caller's thread goes through the operations
// in record order, puts files in place, carries out markers and reports.
class Run {
public:
  Run(std::vector<Op>& ops, RunReport& report, FolderMaker& folders) : ops_(ops), report_(report), folders_(folders) {}

  // fileAt(i): the written file of operation i, or an exception.
  ExtractResult Go(const std::function<std::unique_ptr<AtomicFile>(size_t)>& fileAt, bool deferFolders) {
    ExtractResult result;
    std::vector<const Op*> folderOps;
    for (size_t i = 0; i < ops_.size(); ++i) {
      if (report_.cancelled()) {
        result.Cancelled = true;
        break;
      }
      reached_ = i + 1;
      const Op& op = ops_[i];
      switch (op.kind) {
        case OpKind::File: {
          std::unique_ptr<AtomicFile> file = fileAt(i);
          commitFile(*file);
          ++result.Files;
          break;
        }
        case OpKind::Marker:
          if (DeleteTarget(op)) ++result.Deleted;
          break;
        case OpKind::Folder:
          if (deferFolders)
            folderOps.push_back(&op);
          else
            finishFolder(op, folders_);
          break;
        case OpKind::Refused:
          ++result.Refused;
          report_.message(MessageLevel::Error, RefusedText(op));
          break;
      }
      if (op.steps) report_.step(uint64_t(op.steps));
    }
    // Folders get their attributes and times after everything inside them.
    for (const Op* op : folderOps) finishFolder(*op, folders_);
    return result;
  }

  // The folders of the operations the run has gone through.
  std::vector<const Folder*> ReachedFolders() const {
    std::vector<const Folder*> folders;
    for (size_t i = 0; i < reached_; ++i) folders.push_back(ops_[i].folder);
    return folders;
  }

private:
  bool DeleteTarget(const Op& op) {
    struct stat st;
    if (::lstat(op.target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      if (::unlink(op.target.c_str()) != 0) throw failure("Cannot delete file", op.target, errno);
      return true;
    }
    report_.message(MessageLevel::Warning,
                    "Entry is marked for deletion, but target file does not exist (" + op.entry->EntryName + ")");
    return false;
  }

  static std::string RefusedText(const Op& op) {
    if (!op.target.empty())
      return "Not a folder, not extracted through it (\"" + op.target + "\", \"" + op.entry->GetPath() + "\")";
    return "Unsafe entry name, not extracted (\"" + op.entry->GetPath() + "\")";
  }

  std::vector<Op>& ops_;
  RunReport& report_;
  FolderMaker& folders_;
  size_t reached_ = 0;
};

// Writes the files of a run on several threads, at most kRunAhead files
// ahead of the one the caller's thread puts in place next.
class WorkerPool {
public:
  WorkerPool(const std::vector<Op>& ops, unsigned threads, int volumeFd, const std::string& volumeName,
             FolderMaker& folders)
      : ops_(ops) {
    for (size_t i = 0; i < ops.size(); ++i)
      if (ops[i].kind == OpKind::File) slotOf_.emplace(i, fileOps_.size()), fileOps_.push_back(i);
    slots_.resize(fileOps_.size());
    for (unsigned t = 0; t < threads && t < fileOps_.size(); ++t)
      workers_.emplace_back([this, volumeFd, volumeName, &folders] {
        FileWriter writer(volumeFd, volumeName, folders);
        Work(writer);
      });
  }

  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
    // Files written ahead and never put in place go with their slots.
  }

  std::unique_ptr<AtomicFile> Take(size_t opIndex) {
    size_t k = slotOf_.at(opIndex);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slots_[k].done; });
    Slot slot = std::move(slots_[k]);
    taken_ = k + 1;
    lock.unlock();
    wake_.notify_all();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.file);
  }

private:
  struct Slot {
    std::unique_ptr<AtomicFile> file;
    std::exception_ptr error;
    bool done = false;
  };

  void Work(FileWriter& writer) {
    for (;;) {
      size_t k;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || next_ >= fileOps_.size() || next_ < taken_ + kRunAhead; });
        if (stop_ || next_ >= fileOps_.size()) return;
        k = next_++;
      }
      Slot slot;
      try {
        slot.file = writer.Write(ops_[fileOps_[k]]);
      } catch (...) {
        slot.error = std::current_exception();
      }
      slot.done = true;
      {
        std::lock_guard lock(mutex_);
        slots_[k] = std::move(slot);
      }
      done_.notify_all();
    }
  }

  const std::vector<Op>& ops_;
  std::vector<size_t> fileOps_;
  std::unordered_map<size_t, size_t> slotOf_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stop_ = false;
};

}  // namespace

int CountDirectories(const TOrvexPakEntry* Entry) {
  if (!Entry->IsDirectory()) return 0;
  int n = 1;
  for (int i = 0; i < Entry->GetCount(); ++i) n += CountDirectories(Entry->GetItem(i));
  return n;
}

int CountFiles(const TOrvexPakEntry* Entry) {
  if (!Entry->IsDirectory()) return 1;
  int n = 0;
  for (int i = 0; i < Entry->GetCount(); ++i) n += CountFiles(Entry->GetItem(i));
  return n;
}

uint64_t CountBytes(const TOrvexPakEntry* Entry) {
  if (!Entry->IsDirectory()) return Entry->Size;
  uint64_t n = 0;
  for (int i = 0; i < Entry->GetCount(); ++i) n += CountBytes(Entry->GetItem(i));
  return n;
}

void TPakLog::Add(int Level, const std::string& Text) {
  switch (Level) {
    case 1: ++ErrorCount; Lines.push_back("Error: " + Text); break;
    case 2: ++WarningCount; Lines.push_back("Warning: " + Text); break;
    case 3: ++HintCount; Lines.push_back("Hint: " + Text); break;
    default: Lines.push_back(Text); break;
  }
}

void TPakLog::Clear() {
  Lines.clear();
  ErrorCount = WarningCount = HintCount = 0;
}

TPakExtractor::TPakExtractor(std::string VolumeFile, std::string Destination)
    : VolumeFile_(std::move(VolumeFile)), Destination_(std::move(Destination)) {}

std::string TPakExtractor::TargetPath(const TOrvexPakEntry* Entry) const {
  std::string path = Entry->GetPath();
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string target = Destination_.empty() ? path : fs::includeTrailingSlash(Destination_) + path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  return target;
}

bool TPakExtractor::HasSafePath(const TOrvexPakEntry* Entry) {
  if (!isSafeName(Entry)) return false;
  for (const TOrvexPakEntry* up = Entry->Parent; up && !up->EntryName.empty(); up = up->Parent)
    if (!isSafeName(up)) return false;
  return true;
}

ExtractResult TPakExtractor::ExtractEntries(const std::vector<const TOrvexPakEntry*>& Entries, RunReport& Report) {
  std::string base = Destination_.empty() ? std::string() : fs::resolve(Destination_);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  TargetMap map(base);

  // Plan: every entry in record order with the place it lands on disk.
  std::vector<Op> ops;
  auto refuse = [&](const TOrvexPakEntry* e, std::string inTheWay) {
    ops.push_back({OpKind::Refused, e, nullptr, std::move(inTheWay), CountFiles(e)});
  };
  std::function<void(const TOrvexPakEntry*)> plan = [&](const TOrvexPakEntry* e) {
    if (!isSafeName(e)) return refuse(e, {});
    std::string inTheWay;
    if (e->IsDirectory()) {
      Folder* folder = map.folderFor(e, inTheWay);
      if (!folder) return refuse(e, inTheWay);
      for (int i = 0; i < e->GetCount(); ++i) plan(e->GetItem(i));
      ops.push_back({OpKind::Folder, e, folder, {}, 0});
      return;
    }
    Folder* folder = map.folderFor(e->Parent, inTheWay);
    if (!folder) return refuse(e, inTheWay);
    Folder::Name& name = map.lookup(*folder, e->EntryName);
    if (name.kind == NameKind::Missing && !e->IsDeleted()) name.kind = NameKind::File;
    ops.push_back({e->IsDeleted() ? OpKind::Marker : OpKind::File, e, folder, join(folder->path, name.onDisk), 1});
  };
  uint64_t total = 0;
  for (const TOrvexPakEntry* e : Entries) {
    if (!HasSafePath(e) || (!e->IsDirectory() && !e->Parent))
      refuse(e, {});
    else
      plan(e);
  }
  for (const Op& op : ops) total += uint64_t(op.steps);
  Report.begin(total);

  // Files are written side by side unless a file and a folder meet at one
  // path; then everything runs in the caller's thread, as the errors would
  // otherwise depend on timing.
  size_t fileOps = 0;
  uint64_t storedBytes = 0;
  bool conflict = false;
  for (const Op& op : ops) {
    if (op.kind != OpKind::File) continue;
    ++fileOps;
    storedBytes += op.entry->StoredSize;
    if (map.isFolderPath(op.target)) conflict = true;
  }
  // Small files cost folder updates, which the kernel serialises per folder:
  // more threads only wait on each other there, so the automatic choice
  // writes them on one thread.
  const bool smallFiles = Threads == 0 && storedBytes < uint64_t(fileOps) * kSmallFileBytes;

  FolderMaker folders;
  Run run(ops, Report, folders);
  if (fileOps == 0) return run.Go({}, false);
  const std::string volumeName = fs::resolve(VolumeFile_);
  files::FileDescriptor volume = openVolume(volumeName);
  unsigned threads = Threads ? Threads : std::max(1u, std::thread::hardware_concurrency());
  if (threads <= 1 || conflict || fileOps < 2 || smallFiles) {
    FileWriter writer(volume.get(), volumeName, folders);
    return run.Go([&](size_t i) { return writer.Write(ops[i]); }, false);
  }
  // The workers run ahead and make folders for files the run may never put
  // in place; when it stops early, those folders go again.
  ExtractResult result;
  try {
    WorkerPool pool(ops, threads, volume.get(), volumeName, folders);
    result = run.Go([&](size_t i) { return pool.Take(i); }, true);
  } catch (...) {
    folders.removeUnneeded(run.ReachedFolders());
    throw;
  }
  if (result.Cancelled) folders.removeUnneeded(run.ReachedFolders());
  return result;
}

}  // namespace vks::pak
