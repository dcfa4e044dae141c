/*
 * Reads an archive volume. Open accepts only a regular file, and ReadHeaderAndTree checks the
 * 48-byte header and then reads the folder tree from the root offset, so that ReadEntry builds
 * TOrvexPakEntry children under Root. Every read goes through ReadBuffer, which serves bytes from
 * a 64 KiB window filled by pread at Position_, so Position_ alone marks where the next value
 * comes from. Errors and warnings go to OnMessage, and OnProgress runs after each child is added.
 * Close frees the tree, buffer and handle; it runs at the start of Open and when the header or
 * tree is rejected.
 */
#include "core/pak/OrvexPak.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/WinError.h"
#include "platform/fs.h"

// Header fields and values are copied byte for byte into integers, which gives the format's values
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the volume format is little-endian");

namespace vks::pak::OrvexPak {

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;

// Formats into a 256-byte stack buffer; longer output is formatted again at its exact size, e.g.
// 300 characters give n = 300, a 301-byte string for the terminator, then a resize to 300. A
// formatting error gives an empty string.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0) return {};
  if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(size_t(n));
  return out;
}

// errno as WinErrorFromErrno maps it, for the $-prefixed hex codes in the messages.
uint32_t lastError() { return vks::files::WinErrorFromErrno(errno); }

std::string nativePath(const std::string& fileName) { return vks::fs::resolve(fileName); }

}  // namespace

std::string Hex8(uint32_t Value) { return format("%08X", Value); }

// High word first, e.g. 0x100000030 gives "0000000100000030".
std::string Hex16(uint64_t Value) { return Hex8(uint32_t(Value >> 32)) + Hex8(uint32_t(Value)); }

// ---------------------------------------------------------------- entries

int TOrvexPakEntry::Add(std::unique_ptr<TOrvexPakEntry> Child) {
  // The child's Parent points back here so GetPath can walk upward; the return value is the
  // child's index.
  Child->Parent = this;
  Children.push_back(std::move(Child));
  return int(Children.size()) - 1;
}

std::string TOrvexPakEntry::GetPath() const {
  std::string path = EntryName;
  // Stops at the root, whose name is empty, so a file "a.txt" in folder "Data" gives "Data\a.txt"
  // with no leading separator.
  for (const TOrvexPakEntry* up = Parent; up && !up->EntryName.empty(); up = up->Parent)
    path = up->EntryName + "\\" + path;
  return path;
}

// ---------------------------------------------------------------- volume

TOrvexPakVolume::TOrvexPakVolume() : Root(std::make_unique<TOrvexPakEntry>()) {}

TOrvexPakVolume::~TOrvexPakVolume() { Close(); }

void TOrvexPakVolume::DoMessage(int Level, const std::string& Text) {
  if (OnMessage) OnMessage(Level, Text);
}

void TOrvexPakVolume::Close() {
  // Drops the tree and resets Root to a default entry, so a later Open starts from an empty tree.
  Root->Clear();
  *Root = TOrvexPakEntry();
  if (Handle >= 0) ::close(Handle);
  Handle = -1;
  FileSize_ = 0;
  Position_ = 0;
  BufferLength_ = 0;
  Buffer_.clear();
  // The buffer's memory is released; FillBuffer allocates it again on the next read.
  Buffer_.shrink_to_fit();
}

bool TOrvexPakVolume::FillBuffer() {
  if (Buffer_.size() != kReadBufferSize) Buffer_.resize(kReadBufferSize);
  // The window starts at Position_; pread leaves the descriptor's offset untouched, so Position_
  // is the only read position.
  BufferStart_ = Position_;
  BufferLength_ = 0;
  for (;;) {
    ssize_t n = ::pread(Handle, Buffer_.data(), Buffer_.size(), off_t(Position_));
    // Retries a read cut short by a signal; 0 bytes at the end of the file count as success with
    // an empty window.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    BufferLength_ = size_t(n);
    return true;
  }
}

bool TOrvexPakVolume::ReadBuffer(void* Buffer, uint32_t Count) {
  auto* out = static_cast<unsigned char*>(Buffer);
  uint32_t done = 0;
  uint32_t error = 0;
  while (done < Count) {
    uint64_t offset = Position_ - BufferStart_;
    // Refills when Position_ lies outside the window, before it or past its end.
    if (Position_ < BufferStart_ || offset >= BufferLength_) {
      // Reading at or past FileSize_ stops with a short count and error 0.
      if (Position_ >= FileSize_) break;  // end of file: a short read, no error
      if (!FillBuffer()) {
        error = lastError();
        break;
      }
      // An empty window means the file ended before FileSize_.
      if (BufferLength_ == 0) break;
      continue;
    }
    size_t take = std::min<uint64_t>(Count - done, BufferLength_ - offset);
    // A null Buffer skips Count bytes without copying them.
    if (out) std::memcpy(out + done, Buffer_.data() + offset, take);
    done += uint32_t(take);
    Position_ += take;
  }
  if (done == Count) return true;
  // e.g. a header cut off after 40 bytes reports "40 of 48 bytes read (Error: $00000000)".
  DoMessage(MessageError, format("%u of %u bytes read (Error: $%s)", done, Count, Hex8(error).c_str()));
  return false;
}

// A string is a 32-bit length, that many bytes and a zero byte: "Data" takes 4 + 4 + 1 = 9 bytes.
// Length 0 is only the 4-byte length, with no terminator.
bool TOrvexPakVolume::ReadString(std::string& Text) {
  Text.clear();
  uint32_t length = 0;
  if (!ReadValue(length)) {
    DoMessage(MessageError, "Failed to read string length!");
    return false;
  }
  if (length == 0) return true;
  // A length beyond the end of the file is read as far as the file goes
  // without allocating the whole claimed length.
  uint64_t left = Position_ < FileSize_ ? FileSize_ - Position_ : 0;
  // Position_ moves to the end of the file, just where a short read would leave it.
  if (length > left) {
    Position_ += left;
    DoMessage(MessageError, format("%u of %u bytes read (Error: $%s)", uint32_t(left), length, Hex8(0).c_str()));
    DoMessage(MessageError, "Failed to read string data!");
    return false;
  }
  Text.resize(length);
  if (!ReadBuffer(Text.data(), length)) {
    DoMessage(MessageError, "Failed to read string data!");
    return false;
  }
  unsigned char terminator = 0;
  if (!ReadValue(terminator)) {
    DoMessage(MessageError, "Failed to read string terminator!");
    return false;
  }
  // Any byte other than 0 after the text is rejected, e.g. 65 reports "(#65)".
  if (terminator != 0) {
    DoMessage(MessageError, format("Invalid string terminator! (#%02u)", unsigned(terminator)));
    return false;
  }
  return true;
}

// Attributes come before each entry record and are read by the caller, so ReadEntry already knows
// whether it reads a folder or a file.
bool TOrvexPakVolume::ReadAttributes(TOrvexPakEntry& Entry) { return ReadValue(Entry.Attributes); }

// Only warns; an entry with unknown flags or methods still joins the tree.
void TOrvexPakVolume::CheckEntry(const TOrvexPakEntry& e) {
  const char* name = e.EntryName.c_str();
  if (e.Encryption != 0)
    DoMessage(MessageWarning, format("Unsupported Encryption ($%s, \"%s\")", Hex8(e.Encryption).c_str(), name));
  if (e.Compression != format::EntryStored && e.Compression != format::EntryZlib)
    DoMessage(MessageWarning, format("Unsupported Compression ($%s, \"%s\")", Hex8(e.Compression).c_str(), name));
  if (!(e.Attributes & format::AttrPacked))
    DoMessage(MessageWarning, format("Attribute Packed missing ($%s, \"%s\")", Hex8(e.Attributes).c_str(), name));
  if (e.Attributes & ~format::AllowedAttributes)
    DoMessage(MessageWarning, format("Unsupported Attributes ($%s, \"%s\")", Hex8(e.Attributes).c_str(), name));
  if ((e.Attributes & format::AttrStoreUncompressed) && e.Compression != format::EntryStored)
    DoMessage(MessageWarning, format("Compressed Stream found ($%s, \"%s\")", Hex8(e.Attributes).c_str(), name));
}

// Record layout: the name, a file's data offset, three time stamps and the source attributes. Then
// comes either encryption, compression, stored size and size for a file, or a child count for a
// folder. Depth is the folder's level below the root.
bool TOrvexPakVolume::ReadEntry(TOrvexPakEntry& Entry, unsigned Depth) {
  if (!ReadString(Entry.EntryName)) return false;
  if (!Entry.IsDirectory() && !ReadValue(Entry.DataOffset)) return false;
  if (!ReadValue(Entry.Created) || !ReadValue(Entry.Accessed) || !ReadValue(Entry.Modified) ||
      !ReadValue(Entry.FileAttributes))
    return false;
  if (!Entry.IsDirectory()) {
    Entry.ChildCount = 0;
    if (!ReadValue(Entry.Encryption) || !ReadValue(Entry.Compression) || !ReadValue(Entry.StoredSize) ||
        !ReadValue(Entry.Size))
      return false;
  } else {
    // Folders carry no data, so their data fields are zeroed.
    Entry.DataOffset = 0;
    Entry.Encryption = Entry.Compression = Entry.StoredSize = Entry.Size = 0;
    if (!ReadValue(Entry.ChildCount)) return false;
    // An empty folder may sit at the limit; only one that would put children deeper than
    // MaxNestingDepth fails, which bounds the recursion.
    if (Entry.ChildCount > 0 && Depth >= MaxNestingDepth) {
      DoMessage(MessageError, format("Folders nested too deeply (%u levels, \"%s\")", Depth + 1,
                                     Entry.EntryName.c_str()));
      return false;
    }
    // Children are created one at a time as they are read, so a count that
    // the file cannot hold fails at the end of the file instead of
    // allocating anything for it.
    for (uint32_t i = 0; i < Entry.ChildCount; ++i) {
      auto child = std::make_unique<TOrvexPakEntry>();
      // Each child's attributes come before its record; a failure anywhere ends the whole walk,
      // and the child read so far is discarded.
      if (!ReadAttributes(*child) || !ReadEntry(*child, Depth + 1)) return false;
      Entry.Add(std::move(child));
      if (OnProgress) OnProgress();
    }
  }
  // Runs after the children, so a folder's warnings follow those of its contents.
  CheckEntry(Entry);
  return true;
}

// Failure shows only as messages and a closed volume with Handle at -1.
void TOrvexPakVolume::Open(const std::string& FileName) {
  Close();
  // Non-blocking, so that a FIFO or device cannot hold the open; only a
  // regular file is read.
  int fd = ::open(nativePath(FileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st{};
  // A directory, FIFO or device that opened is closed again and reported as access denied
  // (EACCES).
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    int err = S_ISREG(st.st_mode) ? errno : EACCES;
    ::close(fd);
    fd = -1;
    errno = err;
  }
  if (fd < 0) {
    DoMessage(MessageError, format("Failed to open the volume for read (Error: $%s)", Hex8(lastError()).c_str()));
    return;
  }
  Handle = fd;
  // The size at open bounds every read and the header's offsets.
  FileSize_ = uint64_t(st.st_size);
  // A rejected header or tree closes the volume, so Handle is -1 again.
  if (!ReadHeaderAndTree()) Close();
}

// Steps after the file is open; false means the volume is to be closed.
bool TOrvexPakVolume::ReadHeaderAndTree() {
  unsigned char header[format::HeaderSize];
  // Cleared so that a header cut short by the end of the file, which sets no errno, reports error
  // 0 and no stale code.
  errno = 0;
  if (!ReadBuffer(header, sizeof header)) {
    DoMessage(MessageError, format("Failed to read the volume header (Error: $%s)", Hex8(lastError()).c_str()));
    return false;
  }
  // Read little-endian fields at the format's offsets within the header.
  auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, header + at, 4); return v; };
  auto u64 = [&](size_t at) { uint64_t v; std::memcpy(&v, header + at, 8); return v; };
  using namespace vks::pak::format;
  uint32_t version = u32(HeaderVersion), product = u32(HeaderProduct), revision = u32(HeaderRevision),
           encryption = u32(HeaderEncryption), compression = u32(HeaderCompression);
  uint64_t dataOffset = u64(HeaderDataOffset), rootOffset = u64(HeaderRootOffset), volumeSize = u64(HeaderVolumeSize);
  if (version != Version) {
    DoMessage(MessageError, format("Unsupported Version ($%s)", Hex8(version).c_str()));
    return false;
  }
  // The product is compared as four bytes; its integer form serves only the message.
  if (std::memcmp(header + HeaderProduct, Product, 4) != 0) {
    DoMessage(MessageError, format("Unsupported Product ($%s)", Hex8(product).c_str()));
    return false;
  }
  // A different revision, data offset or volume size only warns; version, product, encryption,
  // compression and the two offset checks reject the volume.
  if (revision != Revision) DoMessage(MessageWarning, format("Unexpected Revision ($%s)", Hex8(revision).c_str()));
  if (encryption != 0) {
    DoMessage(MessageError, format("Unsupported Encryption ($%s)", Hex8(encryption).c_str()));
    return false;
  }
  if (compression > MaxHeaderCompression) {
    DoMessage(MessageError, format("Unsupported Compression ($%s)", Hex8(compression).c_str()));
    return false;
  }
  if (dataOffset != DataAreaOffset) DoMessage(MessageWarning, format("Unexpected Data Offset ($%s)", Hex16(dataOffset).c_str()));
  const int64_t fileSize = int64_t(FileSize_);
  // Signed comparisons make offsets of 2^63 and above negative, so they fail as well:
  // 0xFFFFFFFFFFFFFFFF becomes -1, below 48. The root must lie between the header's end and the
  // file's end.
  if (int64_t(rootOffset) < int64_t(HeaderSize) || int64_t(rootOffset) > fileSize) {
    DoMessage(MessageError, format("Invalid Folders offset ($%s)", Hex16(rootOffset).c_str()));
    return false;
  }
  // The volume must reach past the root offset, e.g. a root offset of 1000 with a volume size of
  // 1000 is rejected.
  if (int64_t(volumeSize) <= int64_t(rootOffset)) {
    DoMessage(MessageError, format("Invalid Volume offset ($%s)", Hex16(volumeSize).c_str()));
    return false;
  }
  if (int64_t(volumeSize) != fileSize)
    DoMessage(MessageWarning, format("Unexpected Volume offset ($%s)", Hex16(volumeSize).c_str()));
  off_t where = ::lseek(Handle, off_t(rootOffset), SEEK_SET);
  if (where < 0 || uint64_t(where) != rootOffset) {
    DoMessage(MessageError, format("Seek to root Folder failed (Error: $%s)", Hex8(lastError()).c_str()));
    return false;
  }
  // Reading starts at the root record with an empty window, which forces a refill there.
  Position_ = rootOffset;
  BufferLength_ = 0;
  // The root has no attributes before it as a child does, so RootAttributes is set here for
  // ReadEntry to decide how to read it.
  Root->Attributes = RootAttributes;
  ReadEntry(*Root);
  // The root record must have an empty name; GetPath stops at that empty name.
  if (!Root->EntryName.empty()) {
    DoMessage(MessageError, "Root entry is Named");
    return false;
  }
  return true;
}

}  // namespace vks::pak::OrvexPak
