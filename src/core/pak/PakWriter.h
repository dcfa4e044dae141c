#pragma once
// Writer of archive volumes: scans a folder into an entry tree, sorts it and
// writes the volume. Packing compresses the entries on every core and writes
// their data in record order, so the file is the same byte for byte as a
// single-threaded pack.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "files/AtomicFile.h"
#include "core/pak/PakFormat.h"

namespace vks::pak::PakWriter {

using TFileTime = uint64_t;  // 100 ns units since 1601-01-01 UTC

// Raised when the volume cannot be written or a source file cannot be read.
class EPakWriteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Output of the writer: appends bytes and knows its position.
class TStream {
public:
  virtual ~TStream() = default;
  virtual void Write(const void* Data, size_t Count) = 0;
  virtual uint64_t Position() const = 0;
};

class TMemoryStream : public TStream {
public:
  void Write(const void* Data, size_t Count) override;
  uint64_t Position() const override { return Data_.size(); }
  const std::string& Data() const { return Data_; }

private:
  std::string Data_;
};

// How a finished volume takes its name: over a file of that name, or only
// where none exists (the name taken is then an error and nothing changes).
enum class VolumePlacement { Replace, New };

// A file written with a buffer under a temporary name beside FileName;
// Close() puts it in place as Placement says. Destroyed without Close(), or
// after an error, it leaves an existing file as it was.
class TFileStream : public TStream {
public:
  explicit TFileStream(const std::string& FileName, VolumePlacement Placement = VolumePlacement::Replace);
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  void Write(const void* Data, size_t Count) override;
  uint64_t Position() const override { return Position_; }
  // Writes Count bytes at Offset (after the buffered data has gone out).
  void WriteAt(uint64_t Offset, const void* Data, size_t Count);
  void Close();

private:
  void Flush();
  std::string FileName_;
  VolumePlacement Placement_;
  std::unique_ptr<vks::files::AtomicFile> File_;
  uint64_t Position_ = 0;
  std::vector<unsigned char> Buffer_;
};

class TOrvexPakEntry {
public:
  explicit TOrvexPakEntry(TOrvexPakEntry* Owner);
  virtual ~TOrvexPakEntry() = default;
  TOrvexPakEntry(const TOrvexPakEntry&) = delete;
  TOrvexPakEntry& operator=(const TOrvexPakEntry&) = delete;

  TOrvexPakEntry* Owner;
  std::string FileName;  // source on disk; for a deleted marker without ".deleted"
  TFileTime Created = 0;
  TFileTime Accessed = 0;
  TFileTime Modified = 0;
  uint32_t Attributes;         // without the packed bit
  uint32_t FileAttributes = 0;
  std::string RelativeName;    // components joined by '\'; a folder's ends with '\'
  uint64_t DataOffset = 0;
  uint32_t StoredSize = 0;
  uint32_t Size = 0;
  // Set when the data has already been written to the data area (parallel
  // packing); WriteEntry then writes only the record.
  bool DataWritten = false;

  int DirCount() const { return int(DirList.size()); }
  TOrvexPakEntry* Dirs(int Index) const { return DirList.at(size_t(Index)).get(); }
  int FileCount() const { return int(FileList.size()); }
  TOrvexPakEntry* Files(int Index) const { return FileList.at(size_t(Index)).get(); }
  TOrvexPakEntry* AddDir();
  TOrvexPakEntry* AddFile();
  bool IsDirectory() const { return Attributes & format::AttrDirectory; }
  bool IsDeleted() const { return Attributes & format::AttrDeleted; }
  bool IsCompressible() const;

  std::vector<std::unique_ptr<TOrvexPakEntry>> DirList;
  std::vector<std::unique_ptr<TOrvexPakEntry>> FileList;
};

class TOrvexPakVolume {
public:
  explicit TOrvexPakVolume(TFileTime Time);
  virtual ~TOrvexPakVolume() = default;
  std::unique_ptr<TOrvexPakEntry> Root;
  // Writes the whole volume under a temporary name and puts it in place when
  // complete. Threads: 0 = one per core, 1 = everything in the caller's
  // thread. The report gets one step per file entry with data; its cancel
  // flag stops the write (false is returned, an existing volume stays).
  // Throws EPakWriteError; an existing volume then stays as it was.
  bool SaveToFile(const std::string& FileName, vks::RunReport& Report, unsigned Threads = 0,
                  VolumePlacement Placement = VolumePlacement::Replace);
  void SaveToFile(const std::string& FileName, unsigned Threads = 0);
};

// Adds what the folder holds below Parent. Symbolic links are never followed,
// names holding '\' cannot stand in a volume and anything that is neither a
// regular file nor a folder (FIFO, device, socket) is not packed: each is
// named to the report (warning) when one is given. A folder that cannot be
// listed (missing ones included) or an entry whose status cannot be read
// throws EPakWriteError with its name and the system's reason.
void ScanDirectory(TOrvexPakEntry* Parent, const std::string& BaseFolder, const std::string& RelativeFolder,
                   vks::RunReport* Report = nullptr);
void SortEntries(TOrvexPakEntry* Entry, bool Recursive);
int CompareEntryNames(const TOrvexPakEntry* A, const TOrvexPakEntry* B);
void WriteString(TStream& Stream, const std::string& Text);
void WriteEntry(TOrvexPakEntry* Entry, TStream& DataStream, TStream& TreeStream, bool IsRoot);

struct PackResult {
  uint64_t Files = 0;    // file entries (deleted markers included)
  uint64_t Folders = 0;  // folder entries below the root
  uint64_t Skipped = 0;  // links, special files and unusable names left out
  bool Cancelled = false;  // nothing was written
};

// Scan, sort and save in one call: what the packer does with a folder.
// The root's time stamp is the folder's last-write time when found.
// Throws EPakWriteError, also for a folder or file below it that cannot be
// read; an existing volume then stays as it was.
PackResult PackFolder(const std::string& Folder, const std::string& VolumeFile, vks::RunReport& Report,
                      unsigned Threads = 0, VolumePlacement Placement = VolumePlacement::Replace);
// The same without a report (what was skipped is not told).
void PackFolder(const std::string& Folder, const std::string& VolumeFile, unsigned Threads = 0);

}  // namespace vks::pak::PakWriter
