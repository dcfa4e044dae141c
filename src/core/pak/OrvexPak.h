#pragma once
// Reader of archive volumes: opens a volume, checks its header and reads the
// whole entry tree into memory. Every problem is reported through OnMessage;
// the reader never throws and never reads entry data.
//
// A volume is outside input: every length and count is checked against what
// is left of the file before anything is allocated, and folders nest at most
// MaxNestingDepth levels.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pak/PakFormat.h"

namespace vks::pak::OrvexPak {

// Levels of OnMessage.
enum : int { MessageError = 1, MessageWarning = 2, MessageHint = 3 };

using TFileTime = uint64_t;  // 100 ns units since 1601-01-01 UTC
using TMessageEvent = std::function<void(int Level, const std::string& Text)>;

// Deeper folders cannot be extracted anywhere; the limit keeps a hostile
// volume from exhausting the stack.
constexpr unsigned MaxNestingDepth = 256;

class TOrvexPakEntry {
public:
  TOrvexPakEntry() = default;
  virtual ~TOrvexPakEntry() = default;
  TOrvexPakEntry(const TOrvexPakEntry&) = delete;
  TOrvexPakEntry& operator=(const TOrvexPakEntry&) = delete;

  uint32_t Attributes = 0;
  std::string EntryName;
  uint64_t DataOffset = 0;
  TFileTime Created = 0;
  TFileTime Accessed = 0;
  TFileTime Modified = 0;
  uint32_t FileAttributes = 0;
  uint32_t Encryption = 0;
  uint32_t Compression = 0;
  uint32_t StoredSize = 0;
  uint32_t Size = 0;
  uint32_t ChildCount = 0;
  TOrvexPakEntry* Parent = nullptr;  // not owned; null for the root

  TOrvexPakEntry(TOrvexPakEntry&&) = default;
  TOrvexPakEntry& operator=(TOrvexPakEntry&&) = default;

  int GetCount() const { return int(Children.size()); }
  TOrvexPakEntry* GetItem(int Index) const { return Children.at(size_t(Index)).get(); }
  int Add(std::unique_ptr<TOrvexPakEntry> Child);
  void Clear() { Children.clear(); }
  // Path inside the volume, components joined by '\'; empty for the root.
  std::string GetPath() const;
  bool IsDirectory() const { return Attributes & format::AttrDirectory; }
  bool IsDeleted() const { return Attributes & format::AttrDeleted; }
  bool IsCompressed() const { return Compression == format::EntryZlib && StoredSize != Size; }

private:
  std::vector<std::unique_ptr<TOrvexPakEntry>> Children;
};

class TOrvexPakVolume {
public:
  TOrvexPakVolume();
  virtual ~TOrvexPakVolume();
  TOrvexPakVolume(const TOrvexPakVolume&) = delete;
  TOrvexPakVolume& operator=(const TOrvexPakVolume&) = delete;

  TMessageEvent OnMessage;
  // Called after each entry read, so that a caller can show that the reading goes on.
  std::function<void()> OnProgress;
  std::unique_ptr<TOrvexPakEntry> Root;
  int Handle = -1;  // open file descriptor of the volume, -1 while closed

  void Open(const std::string& FileName);
  void Close();

private:
  bool ReadBuffer(void* Buffer, uint32_t Count);
  bool ReadString(std::string& Text);
  bool ReadAttributes(TOrvexPakEntry& Entry);
  bool ReadEntry(TOrvexPakEntry& Entry, unsigned Depth = 0);
  void DoMessage(int Level, const std::string& Text);
  template <typename T> bool ReadValue(T& Value) { return ReadBuffer(&Value, sizeof(T)); }
  void CheckEntry(const TOrvexPakEntry& Entry);
  bool ReadHeaderAndTree();

  // Buffered reading of the tree.
  bool FillBuffer();
  uint64_t Position_ = 0;
  uint64_t FileSize_ = 0;
  std::vector<unsigned char> Buffer_;
  uint64_t BufferStart_ = 0;
  size_t BufferLength_ = 0;
};

// Message formatting in the tools' usual form.
std::string Hex8(uint32_t Value);                 // %.8x, upper case
std::string Hex16(uint64_t Value);                // $%1:.8x%0:.8x without the '$'

}  // namespace vks::pak::OrvexPak
