#include "core/pak/PakExtract.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <zlib.h>

#include "core/pak/OrvexDef.h"
#include "core/pak/AsciiText.h"
#include "core/files/WinError.h"
#include "platform/fs.h"

namespace vks::pak {

using vks::pak::asciiLower;
using vks::pak::isAscii;
using vks::files::WinErrorText;

namespace fs = vks::fs;

namespace {

constexpr size_t kBufferSize = 256 * 1024;


std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : (folder.back() == '/' ? folder + name : folder + "/" + name);
}

// A name that may be written below the destination. A folder without a name
// stands for the folder it is in.
bool isSafeName(const TOrvexPakEntry* e) {
  if (e->EntryName.empty()) return e->IsDirectory();
  return fs::isPlainName(e->EntryName) && e->EntryName.find('\0') == std::string::npos;
}

// Maps paths inside the destination to paths on disk: an existing file or
// folder is matched without regard to letter case, and all spellings of a
// new one end up at the first spelling met.
class PathMapper {
public:
  explicit PathMapper(std::string base) : base_(std::move(base)) {}

  // relative: components joined by '/', no trailing '/'; empty = the base.
  std::string Native(const std::string& relative) {
    if (relative.empty()) return base_;
    size_t slash = relative.rfind('/');
    std::string parent = slash == std::string::npos ? base_ : NativeDir(relative.substr(0, slash));
    std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return join(parent, OnDiskName(parent, name));
  }

private:
  std::string NativeDir(const std::string& relative) {
    std::string key = asciiLower(relative);
    auto it = dirs_.find(key);
    if (it != dirs_.end()) return it->second;
    std::string native = Native(relative);
    dirs_.emplace(key, native);
    return native;
  }

  std::string OnDiskName(const std::string& folder, const std::string& name) {
    auto& listing = Listing(folder);
    std::string key = asciiLower(name);
    auto it = listing.find(key);
    if (it != listing.end() && (isAscii(name) || asciiLower(it->second) == key)) return it->second;
    std::string onDisk = name;
    if (!isAscii(name)) onDisk = fs::extractFileName(fs::resolve(join(folder, name)));
    listing.emplace(key, onDisk);
    return onDisk;
  }

  std::unordered_map<std::string, std::string>& Listing(const std::string& folder) {
    auto [it, added] = listings_.try_emplace(folder);
    if (added) {
      if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent* e = ::readdir(dir)) it->second.emplace(asciiLower(e->d_name), e->d_name);
        ::closedir(dir);
      }
    }
    return it->second;
  }

  std::string base_;
  std::unordered_map<std::string, std::string> dirs_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

enum class OpKind { File, Marker, Folder, Refused };

struct Op {
  OpKind kind;
  const TOrvexPakEntry* entry;
  std::string target;  // on disk
  int steps = 0;       // progress steps
};

class Reader {
public:
  explicit Reader(const std::string& volumeFile) : name_(volumeFile), in_(kBufferSize), out_(kBufferSize) {
    fd_ = ::open(volumeFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EPakExtractError("Cannot open file \"" + volumeFile + "\" (" + WinErrorText(errno) + ")");
  }
  ~Reader() { ::close(fd_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void ExtractFile(const Op& op) {
    const TOrvexPakEntry& e = *op.entry;
    uint32_t existing = fs::getAttributes(op.target);
    if (existing != fs::InvalidAttributes && (existing & 7)) fs::setAttributes(op.target, existing & ~7u);
    std::string folder = fs::extractFilePath(op.target);
    if (!folder.empty()) fs::forceDirectories(folder);
    int out = ::open(op.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw EPakExtractError("Cannot create file \"" + op.target + "\" (" + WinErrorText(errno) + ")");
    try {
      if (e.Size > 0) {
        if (e.IsCompressed())
          Inflate(e, out, op.target);
        else
          Copy(e, out, op.target);
      }
    } catch (...) {
      ::close(out);
      throw;
    }
    if (::close(out) != 0) throw EPakExtractError("Cannot write file \"" + op.target + "\" (" + WinErrorText(errno) + ")");
    fs::setAttributes(op.target, e.FileAttributes & 0xA7);
    fs::setFileTimes(op.target, e.Accessed, e.Modified);
  }

private:
  size_t ReadAt(uint64_t offset, size_t count) {
    for (;;) {
      ssize_t n = ::pread(fd_, in_.data(), count, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EPakExtractError("Cannot read \"" + name_ + "\" (" + WinErrorText(errno) + ")");
      return size_t(n);
    }
  }

  void WriteAll(int out, const unsigned char* p, size_t n, const std::string& target) {
    while (n > 0) {
      ssize_t w = ::write(out, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw EPakExtractError("Cannot write file \"" + target + "\" (" + WinErrorText(errno) + ")");
      p += w;
      n -= size_t(w);
    }
  }

  void Copy(const TOrvexPakEntry& e, int out, const std::string& target) {
    uint64_t offset = e.DataOffset;
    uint64_t left = e.Size;
    while (left > 0) {
      size_t got = ReadAt(offset, size_t(std::min<uint64_t>(left, kBufferSize)));
      if (got == 0) throw EPakExtractError("Entry data beyond the end of the volume (\"" + e.GetPath() + "\")");
      WriteAll(out, in_.data(), got, target);
      offset += got;
      left -= got;
    }
  }

  // Inflates the entry's zlib stream of StoredSize bytes into exactly Size
  // bytes; a stream that is broken, ends early or holds more is an error.
  void Inflate(const TOrvexPakEntry& e, int out, const std::string& target) {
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
        WriteAll(out, out_.data(), produced, target);
        outLeft -= produced;
      }
      if (outLeft != 0) throw broken();
    } catch (...) {
      inflateEnd(&z);
      throw;
    }
    inflateEnd(&z);
  }

  std::string name_;
  int fd_ = -1;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
};

void finishFolder(const Op& op) {
  const TOrvexPakEntry& e = *op.entry;
  if (!fs::directoryExists(op.target) && !fs::forceDirectories(op.target)) return;
  fs::setAttributes(op.target, e.FileAttributes & 0xB7);
  fs::setFileTimes(op.target, e.Accessed, e.Modified);
}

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

void TPakExtractor::ExtractEntries(const std::vector<const TOrvexPakEntry*>& Entries) {
  const std::string base = Destination_.empty() ? std::string() : fs::excludeTrailingSlash(fs::resolve(Destination_));
  PathMapper mapper(base);
  std::vector<Op> ops;
  auto relativePath = [](const TOrvexPakEntry* e) {
    std::string path = e->GetPath();
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
  };
  auto refuse = [&](const TOrvexPakEntry* e) { ops.push_back({OpKind::Refused, e, {}, CountFiles(e)}); };
  std::function<void(const TOrvexPakEntry*)> plan = [&](const TOrvexPakEntry* e) {
    if (!isSafeName(e)) return refuse(e);
    if (e->IsDirectory()) {
      for (int i = 0; i < e->GetCount(); ++i) plan(e->GetItem(i));
      ops.push_back({OpKind::Folder, e, mapper.Native(relativePath(e)), 0});
    } else {
      ops.push_back({e->IsDeleted() ? OpKind::Marker : OpKind::File, e, mapper.Native(relativePath(e)), 1});
    }
  };
  for (const TOrvexPakEntry* e : Entries) {
    if (!HasSafePath(e))
      refuse(e);
    else
      plan(e);
  }

  // Files may be written side by side only when no two operations meet at
  // one path; otherwise everything runs in record order.
  std::unordered_set<std::string> files, folders;
  bool conflict = false;
  size_t fileOps = 0;
  for (const Op& op : ops) {
    if (op.kind == OpKind::Refused) continue;
    if (op.kind == OpKind::File) ++fileOps;
    for (size_t slash = op.target.find('/', 1); slash != std::string::npos; slash = op.target.find('/', slash + 1))
      folders.insert(op.target.substr(0, slash));
    if (op.kind == OpKind::Folder)
      folders.insert(op.target);
    else if (!files.insert(op.target).second)
      conflict = true;
  }
  for (const auto& f : files)
    if (folders.count(f)) conflict = true;

  unsigned threads = Threads ? Threads : std::max(1u, std::thread::hardware_concurrency());
  auto message = [&](int level, const std::string& text) {
    if (OnMessage) OnMessage(level, text);
  };
  auto progress = [&](int steps) {
    for (int i = 0; i < steps && OnProgress; ++i) OnProgress();
  };
  auto runMarker = [&](const Op& op) {
    if (fs::fileExists(op.target)) {
      fs::setAttributes(op.target, fs::AttrNormal);
      fs::deleteFile(op.target);
    } else {
      message(2, "Entry is marked for deletion, but target file does not exist (" + op.entry->EntryName + ")");
    }
  };
  auto refusedText = [](const Op& op) {
    return "Unsafe entry name, not extracted (\"" + op.entry->GetPath() + "\")";
  };

  if (threads <= 1 || conflict || fileOps < 2) {
    std::unique_ptr<Reader> reader;
    for (const Op& op : ops) {
      switch (op.kind) {
        case OpKind::File:
          if (!reader) reader = std::make_unique<Reader>(fs::resolve(VolumeFile_));
          reader->ExtractFile(op);
          break;
        case OpKind::Marker: runMarker(op); break;
        case OpKind::Folder: finishFolder(op); break;
        case OpKind::Refused: message(1, refusedText(op)); break;
      }
      progress(op.steps);
    }
    return;
  }

  // Workers take the file operations in record order; this thread follows
  // them, reporting progress and messages in the same order, and carries
  // out markers itself. Folders get their attributes and times at the end,
  // after everything inside them has been written.
  std::vector<size_t> fileIndex;
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].kind == OpKind::File) fileIndex.push_back(i);
  std::vector<char> done(ops.size(), 0);
  std::vector<std::exception_ptr> errors(ops.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> abort{false};
  std::mutex mutex;
  std::condition_variable finished;
  const std::string volume = fs::resolve(VolumeFile_);
  Reader probe(volume);  // fails here, in this thread, when the volume cannot be opened
  auto work = [&] {
    std::unique_ptr<Reader> reader;
    for (;;) {
      size_t k = next.fetch_add(1);
      if (k >= fileIndex.size() || abort) return;
      size_t i = fileIndex[k];
      std::exception_ptr error;
      try {
        if (!reader) reader = std::make_unique<Reader>(volume);
        reader->ExtractFile(ops[i]);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        done[i] = 1;
        errors[i] = error;
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads && t < fileIndex.size(); ++t) workers.emplace_back(work);
  auto stop = [&] {
    abort = true;
    for (auto& w : workers) w.join();
    workers.clear();
  };
  std::vector<const Op*> folderOps;
  try {
    for (size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      switch (op.kind) {
        case OpKind::File: {
          std::unique_lock lock(mutex);
          finished.wait(lock, [&] { return done[i] != 0; });
          if (errors[i]) std::rethrow_exception(errors[i]);
          break;
        }
        case OpKind::Marker: runMarker(op); break;
        case OpKind::Folder: folderOps.push_back(&op); break;
        case OpKind::Refused: message(1, refusedText(op)); break;
      }
      progress(op.steps);
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  for (const Op* op : folderOps) finishFolder(*op);
}

}  // namespace vks::pak
