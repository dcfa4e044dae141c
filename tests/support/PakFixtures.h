#pragma once
// Builds volume bytes by hand, record by record, for reader and extraction
// tests that need volumes our writer would never make.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/pak/OrvexPak.h"

namespace vks::test {

namespace format = vks::pak::format;

// s compressed in the zlib format, as the archives store entries.
inline std::string zlibOf(const std::string& s) {
  uLongf n = compressBound(uLong(s.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), uLong(s.size()));
  out.resize(n);
  return out;
}

// Attributes of the records our writer makes.
constexpr uint32_t kPackedFile = format::AttrPacked | format::AttrArchive;
constexpr uint32_t kPackedFolder = format::AttrPacked | format::AttrDirectory;

struct Bytes {
  std::string data;
  Bytes& u32(uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); return *this; }
  Bytes& u64(uint64_t v) { data.append(reinterpret_cast<const char*>(&v), 8); return *this; }
  Bytes& u8(uint8_t v) { data.push_back(char(v)); return *this; }
  Bytes& raw(const std::string& s) { data += s; return *this; }
  Bytes& str(const std::string& s) {
    u32(uint32_t(s.size()));
    if (!s.empty()) raw(s).u8(0);
    return *this;
  }
  // A file record (Attributes included).
  Bytes& file(const std::string& name, uint64_t offset, uint32_t stored, uint32_t size, uint32_t compression = 0,
              uint32_t attributes = kPackedFile, uint32_t fileAttributes = kPackedFile, uint64_t time = 0) {
    return u32(attributes).str(name).u64(offset).u64(time).u64(time).u64(time).u32(fileAttributes).u32(0)
        .u32(compression).u32(stored).u32(size);
  }
  // A folder record header (Attributes included); its children follow.
  Bytes& dir(const std::string& name, uint32_t children, uint32_t attributes = kPackedFolder, uint64_t time = 0) {
    return u32(attributes).str(name).u64(time).u64(time).u64(time).u32(kPackedFolder).u32(children);
  }
  // The root record header; its children follow.
  Bytes& root(uint32_t children) { return str("").u64(0).u64(0).u64(0).u32(kPackedFolder).u32(children); }
};

inline std::string header(uint64_t rootOffset, uint64_t volumeSize, uint32_t version = format::Version,
                          const char* product = format::Product, uint32_t revision = format::Revision,
                          uint32_t encryption = 0,
                          uint32_t compression = format::WrittenHeaderCompression,
                          uint64_t dataOffset = format::DataAreaOffset) {
  std::string h(format::HeaderSize, '\0');
  auto put = [&](size_t at, auto value) { std::memcpy(h.data() + at, &value, sizeof value); };
  put(format::HeaderVersion, version);
  std::memcpy(h.data() + format::HeaderProduct, product, 4);
  put(format::HeaderRevision, revision);
  put(format::HeaderEncryption, encryption);
  put(format::HeaderCompression, compression);
  put(format::HeaderDataOffset, dataOffset);
  put(format::HeaderRootOffset, rootOffset);
  put(format::HeaderVolumeSize, volumeSize);
  return h;
}

// A whole volume: header, data area, tree.
inline std::string volume(const std::string& dataArea, const std::string& tree) {
  uint64_t root = format::DataAreaOffset + dataArea.size();
  return header(root, root + tree.size()) + dataArea + tree;
}

// Opens a volume and collects its messages as "level:text".
struct OpenedVolume {
  vks::pak::OrvexPak::TOrvexPakVolume volume;
  std::vector<std::string> messages;
  explicit OpenedVolume(const std::string& path) {
    volume.OnMessage = [this](int level, const std::string& text) {
      messages.push_back(std::to_string(level) + ":" + text);
    };
    volume.Open(path);
  }
};

}  // namespace vks::test
