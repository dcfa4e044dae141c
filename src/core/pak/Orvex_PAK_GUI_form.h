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

namespace Orvex_PAK_GUI_form {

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

// A file created (replacing an existing one) for writing, with a buffer.
class TFileStream : public TStream {
public:
  explicit TFileStream(const std::string& FileName);
  ~TFileStream() override;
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
  int Fd_ = -1;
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
  bool IsDirectory() const { return Attributes & 0x10; }
  bool IsDeleted() const { return Attributes & 0x8000; }
  bool IsCompressible() const;

  std::vector<std::unique_ptr<TOrvexPakEntry>> DirList;
  std::vector<std::unique_ptr<TOrvexPakEntry>> FileList;
};

class TOrvexPakVolume {
public:
  explicit TOrvexPakVolume(TFileTime Time);
  virtual ~TOrvexPakVolume() = default;
  std::unique_ptr<TOrvexPakEntry> Root;
  // Writes the whole volume. Threads: 0 = one per core, 1 = the plain
  // single-threaded order of WriteEntry. Throws EPakWriteError.
  void SaveToFile(const std::string& FileName, unsigned Threads = 0);
};

void ScanDirectory(TOrvexPakEntry* Parent, const std::string& BaseFolder, const std::string& RelativeFolder);
void SortEntries(TOrvexPakEntry* Entry, bool Recursive);
int CompareEntryNames(const TOrvexPakEntry* A, const TOrvexPakEntry* B);
void WriteString(TStream& Stream, const std::string& Text);
void WriteEntry(TOrvexPakEntry* Entry, TStream& DataStream, TStream& TreeStream, bool IsRoot);

// Scan, sort and save in one call: what the packer does with a folder.
// Time is the root's time stamp (the folder's last-write time when found).
void PackFolder(const std::string& Folder, const std::string& VolumeFile, unsigned Threads = 0);

}  // namespace Orvex_PAK_GUI_form
