#pragma once
// The version text of a program file: the FileVersion string of a PE image's
// version resource, or the ELF section ".vks_version" that the build writes
// into our own programs. Anything else, and every damaged file, gives "".
//
// The parsers read through a ByteSource, so they take only the few bytes
// they need from large files, and can be fed from memory.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vks::version {

class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly length bytes at offset; false when that is not possible.
  virtual bool read(uint64_t offset, void* buffer, size_t length) const = 0;
};

class MemorySource : public ByteSource {
public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* buffer, size_t length) const override;

private:
  const uint8_t* data_;
  size_t size_;
};

// FileVersion of a PE image's version resource: the first entry of
// "\VarFileInfo\Translation" names the string table (language then code
// page, 8 upper-case hex digits). "" when the file is no PE image, has no
// version resource or translation entry, lacks that table or that string,
// or is damaged anywhere on the way.
std::string peFileVersion(const ByteSource& source);

// The NUL-terminated text of the section ".vks_version" of an ELF file, or "".
std::string elfVersionSection(const ByteSource& source);

// Version text of a file on disk (path resolved without regard to case).
std::string fileVersion(const std::string& path);

}  // namespace vks::version
