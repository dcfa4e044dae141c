/*
 * Packs a folder into an archive volume. ScanDirectory builds an entry tree from the disk and
 * SortEntries orders it. SaveToFile then writes a zeroed header, then every file's data (on the
 * caller's thread or through ParallelDataWriter), then the tree serialized in memory by
 * WriteEntry, and finally rewrites the header with the tree's offset and the volume's size.
 * collectDataEntries and WriteEntry walk the tree in the same order, so data blocks lie in record
 * order; the data pass leaves DataOffset, StoredSize and DataWritten on each entry for WriteEntry
 * to record. TFileStream buffers the output and commits the file in Close.
 */
#include "core/pak/PakWriter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <system_error>
#include <zlib.h>

#include "core/pak/AsciiText.h"
#include "core/pak/NameFolding.h"
#include "core/pak/PakFormat.h"
#include "files/WinError.h"
#include "platform/fs.h"

// writeValue and the header's put32/put64 copy integers in memory order, which is the format's
// byte order only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the volume format is little-endian");

namespace vks::pak::PakWriter {

namespace {

using vks::pak::asciiLower;
using vks::pak::isAscii;
using vks::files::WinErrorText;

// The size of TFileStream's buffer: smaller writes collect there, while larger ones go to the file
// at once.
constexpr size_t kFileBufferSize = 1 << 20;
// The size of each source read, of each deflate output buffer and of each chunk a worker hands to
// the writer.
constexpr size_t kChunkSize = 256 * 1024;
// Compressed data waiting for its turn in the data area, over all entries.
constexpr size_t kPendingBudget = 64u << 20;


std::string toDiskPath(std::string relative) {
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

template <typename T> void writeValue(TStream& s, T v) { s.Write(&v, sizeof v); }

// Receives the stored data of one entry piece by piece.
using DataSink = std::function<void(const unsigned char* Data, size_t Count)>;

// Reads exactly Size bytes of the entry's source file and passes them to
// the sink, through the zlib compressor when the entry is compressed. Both
// the single-threaded and the parallel pack go through here, so their bytes
// are the same.
void produceEntryData(const TOrvexPakEntry& entry, bool compress, const DataSink& sink) {
  // An empty file is not opened at all and stores no bytes, whatever it holds by now.
  if (entry.Size == 0) return;
  // Never blocking on a FIFO, never through a link put there since the scan.
  int fd = ::open(entry.FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) throw EPakWriteError("Cannot open file \"" + entry.FileName + "\" (" + WinErrorText(errno) + ")");
  struct stat st;
  // A path that became a folder, device or other non-file since the scan is refused here. When
  // fstat itself succeeded errno may be 0, so EACCES is reported instead.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    throw EPakWriteError("Not a regular file: \"" + entry.FileName + "\" (" + WinErrorText(err ? err : EACCES) + ")");
  }
  std::vector<unsigned char> in(kChunkSize);
  std::vector<unsigned char> out(compress ? kChunkSize : 0);
  z_stream z{};
  // deflateInit writes the zlib wrapper, which is the stream form the format asks of a zlib entry.
  if (compress && deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
    ::close(fd);
    throw EPakWriteError("Compressor error");
  }
  // Frees the compressor and closes the file on both the normal and the throwing path.
  auto cleanup = [&] {
    if (compress) deflateEnd(&z);
    ::close(fd);
  };
  try {
    // Exactly Size bytes are taken. A file that grew since the scan is cut at its scanned size,
    // and one that shrank throws below.
    uint64_t left = entry.Size;
    while (left > 0) {
      ssize_t n = ::read(fd, in.data(), size_t(std::min<uint64_t>(left, in.size())));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw EPakWriteError("Stream read error: \"" + entry.FileName + "\" is shorter than " +
                             std::to_string(entry.Size) + " bytes" + (n < 0 ? " (" + WinErrorText(errno) + ")" : ""));
      left -= uint64_t(n);
      if (!compress) {
        sink(in.data(), size_t(n));
        continue;
      }
      z.next_in = in.data();
      z.avail_in = uInt(n);
      // Z_FINISH goes with the last input piece, so the stream ends exactly where the file's bytes
      // do.
      int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      // A full output buffer may mean more output is waiting, so deflate is called again. When
      // finishing, it repeats until Z_STREAM_END.
      do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw EPakWriteError("Compressor error");
        size_t produced = out.size() - z.avail_out;
        if (produced) sink(out.data(), produced);
      } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

// File entries that carry data, in record order (files from the last to the
// first, then subfolders from the last to the first, depth first).
void collectDataEntries(TOrvexPakEntry* entry, std::vector<TOrvexPakEntry*>& out) {
  // Must visit entries in the same order as WriteEntry so that data offsets rise in record order.
  // Deleted markers carry no data and are left out.
  if (!entry->IsDirectory()) {
    if (!entry->IsDeleted()) out.push_back(entry);
    return;
  }
  for (int i = entry->FileCount() - 1; i >= 0; --i) collectDataEntries(entry->Files(i), out);
  for (int i = entry->DirCount() - 1; i >= 0; --i) collectDataEntries(entry->Dirs(i), out);
}

// Compresses the entries on several threads and writes their data in order.
// A worker may run ahead of the writer only while the data waiting in
// memory stays below the budget; the entry being written is never held
// back, so the pipeline always moves.
class ParallelDataWriter {
public:
  ParallelDataWriter(std::vector<TOrvexPakEntry*> entries, TStream& data, unsigned threads, vks::RunReport& report)
      : entries_(std::move(entries)), data_(data), jobs_(entries_.size()), threads_(threads), report_(report) {}

  // False when the report asked to stop.
  bool Run() {
    std::vector<std::thread> workers;
    // There are no more workers than entries, and the writer itself runs on the calling thread.
    for (unsigned i = 0; i < threads_ && i < jobs_.size(); ++i) workers.emplace_back([this] { Work(); });
    std::exception_ptr failure;
    try {
      WriteInOrder();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      // Set whether the writer finished, cancelled or threw. It releases workers waiting in flush
      // and stops the others before their next entry, so the joins below return.
      std::lock_guard lock(mutex_);
      abort_ = true;
    }
    workerWake_.notify_all();
    for (auto& t : workers) t.join();
    // Rethrown only after the joins, so no worker still touches the stream or the entries when Run
    // leaves.
    if (failure) std::rethrow_exception(failure);
    return !cancelled_;
  }

private:
  // One entry's output: chunks queued by its worker until the writer takes them, done once the
  // worker stops, and the error it threw, if any.
  struct Job {
    std::deque<std::vector<unsigned char>> chunks;
    bool done = false;
    std::exception_ptr error;
  };

  void Work() {
    for (;;) {
      // Indexes are claimed in ascending order. Every entry below the head is finished and none
      // above it can be taken first, so the head's worker is never one that waits on the budget.
      size_t index = next_.fetch_add(1);
      if (index >= jobs_.size()) return;
      {
        std::lock_guard lock(mutex_);
        if (abort_) return;
      }
      TOrvexPakEntry* entry = entries_[index];
      Job& job = jobs_[index];
      std::exception_ptr error;
      try {
        std::vector<unsigned char> pending;
        auto flush = [&] {
          std::unique_lock lock(mutex_);
          // The head entry's chunks pass at once, so the writer can always proceed. Other entries
          // wait until the queued bytes drop below the budget.
          workerWake_.wait(lock, [&] { return abort_ || index == head_ || pendingBytes_ < kPendingBudget; });
          // Thrown through produceEntryData, whose handler closes the file and the compressor
          // before this worker returns.
          if (abort_) throw Aborted{};
          pendingBytes_ += pending.size();
          job.chunks.push_back(std::move(pending));
          pending.clear();
          lock.unlock();
          writerWake_.notify_one();
        };
        produceEntryData(*entry, entry->IsCompressible(), [&](const unsigned char* p, size_t n) {
          if (pending.capacity() < kChunkSize) pending.reserve(kChunkSize);
          while (n > 0) {
            // Chunks are filled to exactly kChunkSize; only an entry's last chunk may be shorter.
            size_t take = std::min(n, kChunkSize - pending.size());
            pending.insert(pending.end(), p, p + take);
            p += take;
            n -= take;
            if (pending.size() == kChunkSize) flush();
          }
        });
        if (!pending.empty()) flush();
      } catch (const Aborted&) {
        return;
      } catch (...) {
        // Kept for the writer, which rethrows it when it reaches this entry in order; the worker
        // goes on to the next index.
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        job.done = true;
        job.error = error;
      }
      writerWake_.notify_one();
    }
  }

  // Cancellation is checked only between entries, so each block in the data area is whole.
  void WriteInOrder() {
    for (size_t i = 0; i < jobs_.size(); ++i) {
      if (report_.cancelled()) {
        cancelled_ = true;
        return;
      }
      {
        std::lock_guard lock(mutex_);
        head_ = i;
      }
      workerWake_.notify_all();
      TOrvexPakEntry* entry = entries_[i];
      Job& job = jobs_[i];
      entry->DataOffset = data_.Position();
      for (;;) {
        std::vector<unsigned char> chunk;
        {
          std::unique_lock lock(mutex_);
          writerWake_.wait(lock, [&] { return !job.chunks.empty() || job.done; });
          // Chunks queued before a failure are written first; the error surfaces once they are
          // drained.
          if (job.chunks.empty()) {
            if (job.error) std::rethrow_exception(job.error);
            break;
          }
          chunk = std::move(job.chunks.front());
          job.chunks.pop_front();
          // Freeing budget here is what wakes workers held in flush.
          pendingBytes_ -= chunk.size();
        }
        workerWake_.notify_all();
        // Written outside the lock so that workers keep compressing in the meantime.
        data_.Write(chunk.data(), chunk.size());
      }
      // StoredSize is the number of bytes this entry added to the stream, compressed or not.
      entry->StoredSize = uint32_t(data_.Position() - entry->DataOffset);
      entry->DataWritten = true;
      report_.step();
    }
  }

  struct Aborted {};
  std::vector<TOrvexPakEntry*> entries_;
  TStream& data_;
  std::vector<Job> jobs_;
  unsigned threads_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable writerWake_;
  std::condition_variable workerWake_;
  // Index of the entry the writer is draining; guarded by mutex_.
  size_t head_ = 0;
  // Bytes in all jobs' queued chunks. It may pass the budget by the chunk that crosses it and by
  // the head entry's chunks.
  size_t pendingBytes_ = 0;
  bool abort_ = false;
  vks::RunReport& report_;
  bool cancelled_ = false;
};

using HeaderBytes = unsigned char[format::HeaderSize];

// Zeroes the buffer, then fills the fields. SaveToFile calls it first with zero offsets and again
// with the real ones once the tree's place is known.
void writeHeader(HeaderBytes& h, uint64_t rootOffset, uint64_t volumeSize) {
  std::memset(h, 0, sizeof h);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(h + at, &v, 4); };
  auto put64 = [&](size_t at, uint64_t v) { std::memcpy(h + at, &v, 8); };
  put32(format::HeaderVersion, format::Version);
  std::memcpy(h + format::HeaderProduct, format::Product, 4);
  put32(format::HeaderRevision, format::Revision);
  put32(format::HeaderEncryption, 0);
  put32(format::HeaderCompression, format::WrittenHeaderCompression);
  put32(format::HeaderReserved, 0);
  put64(format::HeaderDataOffset, format::DataAreaOffset);
  put64(format::HeaderRootOffset, rootOffset);
  put64(format::HeaderVolumeSize, volumeSize);
}

}  // namespace

// ---------------------------------------------------------------- streams

void TMemoryStream::Write(const void* Data, size_t Count) {
  Data_.append(static_cast<const char*>(Data), Count);
}

TFileStream::TFileStream(const std::string& FileName, VolumePlacement Placement)
    : FileName_(FileName), Placement_(Placement) {
  try {
    // A system_error from creating the file becomes EPakWriteError carrying that error's text.
    File_ = std::make_unique<vks::files::AtomicFile>(
        FileName, 0644, vks::files::Durability::Data,
        Placement == VolumePlacement::New ? vks::files::Links::Replace : vks::files::Links::Follow);
  } catch (const std::system_error& error) {
    throw EPakWriteError("Cannot create file \"" + FileName + "\" (" + WinErrorText(error.code().value()) + ")");
  }
  Buffer_.reserve(kFileBufferSize);
}

// Writes the whole buffer at the file's current position and empties it; throws when there is no
// open file.
void TFileStream::Flush() {
  if (!File_ || File_->fd() < 0) throw EPakWriteError("Stream write error: \"" + FileName_ + "\" is closed");
  if (!vks::files::writeAll(File_->fd(), Buffer_.data(), Buffer_.size()))
    throw EPakWriteError("Stream write error: \"" + FileName_ + "\" (" + WinErrorText(errno) + ")");
  Buffer_.clear();
}

void TFileStream::Write(const void* Data, size_t Count) {
  auto* p = static_cast<const unsigned char*>(Data);
  // Flushes before the buffer would overflow. This also empties it whenever a write of
  // kFileBufferSize or more follows buffered bytes, so the assign below loses nothing.
  if (Buffer_.size() + Count > kFileBufferSize) Flush();
  // Position_ counts every byte given to Write, buffered or not, so Position() is the file offset
  // where the next byte will land.
  Position_ += Count;
  if (Count >= kFileBufferSize) {
    Buffer_.assign(p, p + Count);
    Flush();
    return;
  }
  Buffer_.insert(Buffer_.end(), p, p + Count);
}

void TFileStream::WriteAt(uint64_t Offset, const void* Data, size_t Count) {
  // Buffered bytes go out first so that they cannot later overwrite this positioned write.
  // Position_ is left unchanged.
  Flush();
  if (!vks::files::writeAllAt(File_->fd(), Data, Count, (long long)Offset))
    throw EPakWriteError("Stream write error: \"" + FileName_ + "\" (" + WinErrorText(errno) + ")");
}

void TFileStream::Close() {
  Flush();
  try {
    if (Placement_ == VolumePlacement::New)
      File_->commitNew();
    else
      File_->commit();
  } catch (const std::system_error& error) {
    throw EPakWriteError("Stream write error: \"" + FileName_ + "\" (" + WinErrorText(error.code().value()) + ")");
  }
}

// ---------------------------------------------------------------- entries

TOrvexPakEntry::TOrvexPakEntry(TOrvexPakEntry* OwnerEntry)
    : Owner(OwnerEntry), Attributes(format::DefaultEntryAttributes) {}

TOrvexPakEntry* TOrvexPakEntry::AddDir() {
  // Children are held by unique_ptr, so the returned pointer stays valid as the list grows.
  DirList.push_back(std::make_unique<TOrvexPakEntry>(this));
  return DirList.back().get();
}

TOrvexPakEntry* TOrvexPakEntry::AddFile() {
  FileList.push_back(std::make_unique<TOrvexPakEntry>(this));
  return FileList.back().get();
}

// Deleted markers are never compressed, and "._ximg" and "._xsnd" files in any letter case are
// always stored as they are. Other files are compressed from 65536 bytes up: a 65535-byte file is
// stored, a 65536-byte one goes through zlib.
bool TOrvexPakEntry::IsCompressible() const {
  if (Attributes & format::AttrDeleted) return false;
  std::string ext = asciiLower(vks::fs::extractFileExt(FileName));
  if (ext == "._ximg" || ext == "._xsnd") return false;
  return Size >= format::MinCompressedSize;
}

// The root's record omits the Attributes field, so only its times and FileAttributes reach the
// volume.
TOrvexPakVolume::TOrvexPakVolume(TFileTime Time) : Root(std::make_unique<TOrvexPakEntry>(nullptr)) {
  Root->Created = Root->Accessed = Root->Modified = Time;
  Root->Attributes = format::AttrDirectory;
}

// ---------------------------------------------------------------- routines

void ScanDirectory(TOrvexPakEntry* Parent, const std::string& BaseFolder, const std::string& RelativeFolder,
                   vks::RunReport* Report) {
  // Names are classified in two passes. readdir with fstatat, not following links, decides which
  // names are usable; fs::find then supplies sizes, times and attributes for those names only, so
  // a name added between the passes is not packed.
  std::string folder = vks::fs::excludeTrailingSlash(BaseFolder.empty() ? "." : BaseFolder);
  std::string path = vks::fs::resolve(RelativeFolder.empty() ? folder : folder + "/" + toDiskPath(RelativeFolder));
  auto skip = [&](const std::string& name, const char* why) {
    if (Report) Report->message(vks::MessageLevel::Warning, std::string(why) + ": \"" + path + "/" + name + "\"");
  };

  // What each name is, links not followed; what cannot be packed is told here.
  // A folder or entry that cannot be read fails the pack: the volume would
  // lack it without a word.
  auto unreadable = [&](const std::string& what, int err) {
    return EPakWriteError("Cannot read " + what + " (" + WinErrorText(err) + ")");
  };
  std::unordered_set<std::string> usable;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(path.c_str()), ::closedir);
  if (!listing) throw unreadable("folder \"" + path + "\"", errno);
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(listing.get());
    if (!e) {
      if (errno) throw unreadable("folder \"" + path + "\"", errno);
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(listing.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      throw unreadable("\"" + path + "/" + name + "\"", errno);
    }
    if (S_ISLNK(st.st_mode))
      skip(name, "Symbolic link not followed, skipped");
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      skip(name, "Not a regular file or folder, skipped");
    else if (name.find('\\') != std::string::npos)
      skip(name, "A name holding '\\' cannot stand in a volume, skipped");
    else
      usable.insert(name);
  }
  listing.reset();
  int error = 0;
  std::vector<vks::fs::FindEntry> found;
  for (auto& f : vks::fs::find(path + "/*.*", error))
    if (usable.count(f.name)) found.push_back(std::move(f));
  if (error) throw unreadable("folder \"" + path + "\"", error);

  std::unordered_set<std::string> fileNames;  // folded names of the files
  for (const auto& f : found)
    if (!f.isDirectory()) fileNames.insert(vks::pak::foldedName(f.name));
  auto fileExists = [&](const std::string& name) { return fileNames.count(vks::pak::foldedName(name)) > 0; };
  auto relative = [&](const std::string& name) { return RelativeFolder.empty() ? name : RelativeFolder + "\\" + name; };

  for (const auto& f : found) {
    if (f.isDirectory()) {
      // Folders whose names start with '.' are left out without a warning, so they do not count as
      // skipped.
      if (f.name.front() == '.') continue;
      TOrvexPakEntry* dir = Parent->AddDir();
      dir->FileName = path + "/" + f.name;
      dir->Created = f.creationTime;
      dir->Accessed = f.lastAccessTime;
      dir->Modified = f.lastWriteTime;
      dir->Attributes = format::AttrDirectory;
      dir->FileAttributes = f.attributes & format::SourceAttributeMask;
      // A folder's relative name ends in '\\', which WriteEntry strips when taking the bare name.
      dir->RelativeName = relative(f.name) + "\\";
      ScanDirectory(dir, BaseFolder, relative(f.name), Report);
      continue;
    }
    // A file with a "<name>.deleted" sibling is dropped because the marker takes its place. Names
    // are compared in folded form.
    if (fileExists(f.name + ".deleted")) continue;
    std::string name = f.name;
    uint32_t attributes = f.attributes;
    TFileTime created = f.creationTime, accessed = f.lastAccessTime, modified = f.lastWriteTime;
    uint64_t size = f.size;
    // The marker "a.txt.deleted" becomes the entry "a.txt" with zero times, size 0 and only
    // AttrDeleted. The eight characters removed are ".deleted".
    if (asciiLower(vks::fs::extractFileExt(name)) == ".deleted") {
      name = name.substr(0, name.size() - 8);
      created = accessed = modified = 0;
      attributes = format::AttrDeleted;
      size = 0;
    }
    // A name that is empty after removing the suffix is not packed.
    if (name.empty()) continue;
    if (size > 0xFFFFFFFFull)
      throw EPakWriteError("File too large for a volume entry (4 GiB or more): \"" + path + "/" + name + "\"");
    TOrvexPakEntry* file = Parent->AddFile();
    file->FileName = path + "/" + name;
    file->Created = created;
    file->Accessed = accessed;
    file->Modified = modified;
    // Attributes keeps only the file bits and the deleted bit; a marker's FileAttributes is 0.
    file->Attributes = attributes & (format::FileAttributeMask | format::AttrDeleted);
    file->FileAttributes = (attributes & format::AttrDeleted) ? 0 : attributes & format::SourceAttributeMask;
    file->RelativeName = relative(name);
    file->Size = uint32_t(size);
  }
}

int CompareEntryNames(const TOrvexPakEntry* A, const TOrvexPakEntry* B) {
  // A null entry sorts before any other, and two nulls compare equal.
  if (!A || !B) return (A ? 1 : 0) - (B ? 1 : 0);
  const std::string& a = A->RelativeName;
  const std::string& b = B->RelativeName;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Only ASCII A to Z are folded, so "Abc" and "aBC" compare equal while other bytes compare by
    // value. A name that is a prefix of the other sorts first: "ab" comes before "abc".
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : int(c); };
    int d = lower((unsigned char)a[i]) - lower((unsigned char)b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void SortEntries(TOrvexPakEntry* Entry, bool Recursive) {
  auto less = [](const std::unique_ptr<TOrvexPakEntry>& a, const std::unique_ptr<TOrvexPakEntry>& b) {
    return CompareEntryNames(a.get(), b.get()) < 0;
  };
  // Stable, so that names equal but for letter case keep a fixed order.
  std::stable_sort(Entry->DirList.begin(), Entry->DirList.end(), less);
  std::stable_sort(Entry->FileList.begin(), Entry->FileList.end(), less);
  if (!Recursive) return;
  for (auto& d : Entry->DirList) SortEntries(d.get(), true);
  for (auto& f : Entry->FileList) SortEntries(f.get(), true);
}

// "abc" is written as length 3, the three bytes and a 0, eight bytes in all; an empty name writes
// four bytes.
void WriteString(TStream& Stream, const std::string& Text) {
  writeValue(Stream, uint32_t(Text.size()));
  if (Text.empty()) return;
  Stream.Write(Text.data(), Text.size());
  writeValue(Stream, uint8_t(0));
}

void WriteEntry(TOrvexPakEntry* Entry, TStream& DataStream, TStream& TreeStream, bool IsRoot) {
  // This is the same test the data pass used, so the record's Compression field matches how the
  // data was produced.
  if (Entry->IsCompressible()) Entry->Attributes |= format::AttrCompressed;
  if (IsRoot)
    Entry->FileAttributes |= format::AttrDirectory;
  else
    writeValue(TreeStream, uint32_t(Entry->Attributes | format::AttrPacked));

  std::string name = Entry->RelativeName;
  if (!name.empty() && name.back() == '\\') name.pop_back();
  // Only the last part of the relative name is stored: "sub\\dir\\" gives "dir", and the root's
  // empty name stays empty.
  size_t slash = name.rfind('\\');
  WriteString(TreeStream, slash == std::string::npos ? name : name.substr(slash + 1));

  const bool compressed = Entry->Attributes & format::AttrCompressed;
  if (!Entry->IsDirectory()) {
    if (Entry->IsDeleted()) {
      Entry->DataOffset = 0;
      Entry->StoredSize = 0;
      Entry->Size = 0;
    } else if (!Entry->DataWritten) {
      Entry->DataOffset = DataStream.Position();
      produceEntryData(*Entry, compressed, [&](const unsigned char* p, size_t n) { DataStream.Write(p, n); });
      Entry->StoredSize = uint32_t(DataStream.Position() - Entry->DataOffset);
    }
    writeValue(TreeStream, Entry->DataOffset);
  }
  writeValue(TreeStream, Entry->Created);
  writeValue(TreeStream, Entry->Accessed);
  writeValue(TreeStream, Entry->Modified);
  writeValue(TreeStream, uint32_t(Entry->FileAttributes | format::AttrPacked));
  if (!Entry->IsDirectory()) {
    writeValue(TreeStream, uint32_t(0));
    writeValue(TreeStream, compressed ? format::EntryZlib : format::EntryStored);
    writeValue(TreeStream, Entry->StoredSize);
    writeValue(TreeStream, Entry->Size);
    return;
  }
  // After the count come files from last to first, then folders from last to first, the order
  // collectDataEntries used. With the ascending sort, this puts records in descending name order.
  writeValue(TreeStream, uint32_t(Entry->DirCount() + Entry->FileCount()));
  for (int i = Entry->FileCount() - 1; i >= 0; --i) WriteEntry(Entry->Files(i), DataStream, TreeStream, false);
  for (int i = Entry->DirCount() - 1; i >= 0; --i) WriteEntry(Entry->Dirs(i), DataStream, TreeStream, false);
}

bool TOrvexPakVolume::SaveToFile(const std::string& FileName, vks::RunReport& Report, unsigned Threads,
                                 VolumePlacement Placement) {
  // 0 takes one thread per reported core; hardware_concurrency may report 0, hence at least 1.
  if (Threads == 0) Threads = std::max(1u, std::thread::hardware_concurrency());
  TFileStream file(vks::fs::resolve(FileName), Placement);
  HeaderBytes header;
  writeHeader(header, 0, 0);
  // A header with zero offsets reserves the first HeaderSize bytes, so the data area starts at
  // DataAreaOffset.
  file.Write(header, sizeof header);
  std::vector<TOrvexPakEntry*> entries;
  collectDataEntries(Root.get(), entries);
  Report.begin(entries.size());
  if (Threads > 1) {
    if (!ParallelDataWriter(std::move(entries), file, Threads, Report).Run()) return false;
  } else {
    for (TOrvexPakEntry* entry : entries) {
      // On cancel the function returns without reaching Close.
      if (Report.cancelled()) return false;
      entry->DataOffset = file.Position();
      produceEntryData(*entry, entry->IsCompressible(), [&](const unsigned char* p, size_t n) { file.Write(p, n); });
      entry->StoredSize = uint32_t(file.Position() - entry->DataOffset);
      entry->DataWritten = true;
      Report.step();
    }
  }
  // The tree goes to memory first because both its offset, which is where the data area ends, and
  // its size are needed in the header.
  TMemoryStream tree;
  WriteEntry(Root.get(), file, tree, true);
  uint64_t rootOffset = file.Position();
  uint64_t volumeSize = rootOffset + tree.Data().size();
  file.Write(tree.Data().data(), tree.Data().size());
  writeHeader(header, rootOffset, volumeSize);
  file.WriteAt(0, header, sizeof header);
  file.Close();
  return true;
}

void TOrvexPakVolume::SaveToFile(const std::string& FileName, unsigned Threads) {
  vks::RunReport quiet;
  SaveToFile(FileName, quiet, Threads);
}

namespace {

// Passes messages on and counts the warnings (what the scan left out).
class ScanReport : public vks::RunReport {
public:
  explicit ScanReport(vks::RunReport& target) : target_(target) {}
  void message(vks::MessageLevel level, const std::string& text) override {
    // ScanDirectory warns only when it leaves a name out, so this counts the skipped names.
    if (level == vks::MessageLevel::Warning) ++skipped;
    target_.message(level, text);
  }
  uint64_t skipped = 0;

private:
  vks::RunReport& target_;
};

void countEntries(const TOrvexPakEntry* entry, PackResult& result) {
  // Each folder's children are counted, so the root itself is not; Files includes deleted markers.
  result.Files += uint64_t(entry->FileCount());
  result.Folders += uint64_t(entry->DirCount());
  for (int i = 0; i < entry->DirCount(); ++i) countEntries(entry->Dirs(i), result);
}

}  // namespace

PackResult PackFolder(const std::string& Folder, const std::string& VolumeFile, vks::RunReport& Report,
                      unsigned Threads, VolumePlacement Placement) {
  TFileTime time = vks::fs::fileTimeNow();
  // The root's times come from the folder's last write time when it is a folder, and from the
  // present time otherwise.
  if (auto found = vks::fs::stat(Folder); found && found->isDirectory()) time = found->lastWriteTime;
  TOrvexPakVolume volume(time);
  ScanReport scan(Report);
  ScanDirectory(volume.Root.get(), Folder, "", &scan);
  SortEntries(volume.Root.get(), true);
  PackResult result;
  result.Skipped = scan.skipped;
  countEntries(volume.Root.get(), result);
  result.Cancelled = !volume.SaveToFile(VolumeFile, Report, Threads, Placement);
  return result;
}

void PackFolder(const std::string& Folder, const std::string& VolumeFile, unsigned Threads) {
  vks::RunReport quiet;
  PackFolder(Folder, VolumeFile, quiet, Threads);
}

}  // namespace vks::pak::PakWriter
