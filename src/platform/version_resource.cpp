// Parsers of PE version resources and of the ELF version section. Plain C++
// only (the fuzz targets build this file on its own). Every offset and length
// read from the file is checked before use; a damaged file gives "".
#include "platform/version.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vks::version {

// The subtraction keeps large values from wrapping: offset 10 with length 5 on 12 bytes fails,
// since 5 > 12 - 10.
bool MemorySource::read(uint64_t offset, void* buffer, size_t length) const {
  if (offset > size_ || length > size_ - offset) return false;
  if (length) std::memcpy(buffer, data_ + offset, length);
  return true;
}

namespace {

// ---------------------------------------------------------------- reading --

class Reader {
public:
  explicit Reader(const ByteSource& source, bool bigEndian = false) : src_(source), big_(bigEndian) {}

  // Bytes 34 12 give 0x1234, or 0x3412 from a big-endian reader; a failed read or more than 8
  // bytes gives nullopt, so a caller's check of the optional also covers reading past the source.
  std::optional<uint64_t> unsignedAt(uint64_t offset, size_t bytes) const {
    uint8_t b[8];
    if (bytes > sizeof b || !src_.read(offset, b, bytes)) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t(b[big_ ? bytes - 1 - i : i]) << (8 * i);
    return v;
  }
  std::optional<uint16_t> u16(uint64_t offset) const {
    auto v = unsignedAt(offset, 2);
    return v ? std::optional<uint16_t>(uint16_t(*v)) : std::nullopt;
  }
  std::optional<uint32_t> u32(uint64_t offset) const {
    auto v = unsignedAt(offset, 4);
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
  }
  std::optional<uint64_t> u64(uint64_t offset) const { return unsignedAt(offset, 8); }
  bool bytes(uint64_t offset, void* out, size_t length) const { return src_.read(offset, out, length); }
  uint64_t size() const { return src_.size(); }

private:
  const ByteSource& src_;
  bool big_;
};

// ------------------------------------------------------------- PE layout --

constexpr uint16_t ResourceTypeVersion = 16;
constexpr size_t MaxVersionInfoSize = 0xFFFF;  // a block length is 16 bits
constexpr uint32_t HighBit = 0x80000000u;

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

struct PeImage {
  std::vector<Section> sections;
  uint32_t resourceRva = 0;
};

// Goes from the pointer at 0x3C to the PE signature. It then takes the section count and optional
// header size from the COFF header, the resource directory address from the optional header, and
// the section table placed right after the optional header. An unreadable field, an unknown magic,
// fewer than 3 directories or a zero resource address gives nullopt.
std::optional<PeImage> readPeHeaders(const Reader& r) {
  auto mz = r.u16(0);
  if (!mz || *mz != 0x5A4D) return std::nullopt;  // "MZ"
  auto peOffset = r.u32(0x3C);
  if (!peOffset) return std::nullopt;
  auto signature = r.u32(*peOffset);
  if (!signature || *signature != 0x00004550) return std::nullopt;  // "PE\0\0"

  const uint64_t coff = uint64_t(*peOffset) + 4;
  auto sectionCount = r.u16(coff + 2);
  auto optionalSize = r.u16(coff + 16);
  if (!sectionCount || !optionalSize) return std::nullopt;

  const uint64_t optional = coff + 20;
  auto magic = r.u16(optional);
  if (!magic) return std::nullopt;
  uint64_t countOffset, directoriesOffset;
  if (*magic == 0x10B) {         // PE32
    countOffset = 92;
    directoriesOffset = 96;
  } else if (*magic == 0x20B) {  // PE32+
    countOffset = 108;
    directoriesOffset = 112;
  } else {
    return std::nullopt;
  }
  auto directoryCount = r.u32(optional + countOffset);
  // Directories are 8 bytes each, so directory 2 starts 16 bytes in, and it must end inside the
  // declared optional header.
  const uint64_t resourceEntry = directoriesOffset + 2 * 8;  // data directory 2
  if (!directoryCount || *directoryCount < 3 || resourceEntry + 8 > *optionalSize) return std::nullopt;
  auto resourceRva = r.u32(optional + resourceEntry);
  if (!resourceRva || *resourceRva == 0) return std::nullopt;

  PeImage image;
  image.resourceRva = *resourceRva;
  const uint64_t table = optional + *optionalSize;
  // The whole table, 40 bytes a header, must fit in the file before any header is read.
  if (table + uint64_t(*sectionCount) * 40 > r.size()) return std::nullopt;
  for (uint16_t i = 0; i < *sectionCount; ++i) {
    const uint64_t h = table + uint64_t(i) * 40;
    Section s;
    auto vsize = r.u32(h + 8), va = r.u32(h + 12), rawSize = r.u32(h + 16), rawOffset = r.u32(h + 20);
    if (!vsize || !va || !rawSize || !rawOffset) return std::nullopt;
    s.virtualSize = *vsize;
    s.virtualAddress = *va;
    s.rawSize = *rawSize;
    s.rawOffset = *rawOffset;
    image.sections.push_back(s);
  }
  return image;
}

// File offset of an address and the number of file bytes that follow it in
// its section.
struct Mapped {
  uint64_t offset = 0;
  uint64_t available = 0;
};

// The first section whose raw data covers the address wins. With a section at address 0x2000, raw
// offset 0x600 and raw size 0x400, address 0x2100 maps to offset 0x700 with 0x300 bytes available,
// or fewer if the file ends sooner. An address beyond every section's raw data gives nullopt.
std::optional<Mapped> mapRva(const PeImage& image, uint32_t rva, uint64_t fileSize) {
  for (const Section& s : image.sections) {
    if (rva < s.virtualAddress) continue;
    const uint64_t delta = rva - s.virtualAddress;
    if (delta >= s.rawSize) continue;
    const uint64_t offset = uint64_t(s.rawOffset) + delta;
    if (offset >= fileSize) return std::nullopt;
    return Mapped{offset, std::min<uint64_t>(s.rawSize - delta, fileSize - offset)};
  }
  return std::nullopt;
}

// The resource tree: offsets inside it are relative to its start.
class ResourceTree {
public:
  ResourceTree(const Reader& r, Mapped area) : r_(r), area_(area) {}

  // OffsetToData of the entry with the given id, or of the first entry.
  std::optional<uint32_t> entry(uint32_t directory, std::optional<uint16_t> id) const {
    // A directory is 16 bytes ending in its named and id entry counts, followed by 8-byte entries
    // of name then data. Named entries have the name's high bit set, so they never match an id;
    // with no id, the first entry of either kind is taken.
    auto named = u16(directory + 12), ids = u16(directory + 14);
    if (!named || !ids) return std::nullopt;
    const uint32_t total = uint32_t(*named) + *ids;
    for (uint32_t i = 0; i < total; ++i) {
      const uint64_t e = uint64_t(directory) + 16 + uint64_t(i) * 8;
      auto name = u32(e), data = u32(e + 4);
      if (!name || !data) return std::nullopt;
      if (!id || (!(*name & HighBit) && *name == *id)) return *data;
    }
    return std::nullopt;
  }
  // A subdirectory's offset, when the entry points at one.
  static std::optional<uint32_t> subdirectory(std::optional<uint32_t> data) {
    // With the high bit clear, the entry points at a data entry instead, which gives nullopt here.
    if (!data || !(*data & HighBit)) return std::nullopt;
    return *data & ~HighBit;
  }
  std::optional<uint32_t> u32(uint64_t offset) const {
    // Every read is bounded by the bytes mapped for the resource section, so offsets taken from
    // the file stay inside it.
    if (offset + 4 > area_.available) return std::nullopt;
    return r_.u32(area_.offset + offset);
  }

private:
  std::optional<uint16_t> u16(uint64_t offset) const {
    if (offset + 2 > area_.available) return std::nullopt;
    return r_.u16(area_.offset + offset);
  }
  const Reader& r_;
  Mapped area_;
};

// Takes type 16, then its first name, then that name's first language, whose entry must be a data
// entry. That data entry's first field is an image address, not a tree offset, so it is mapped
// again. At most 0xFFFF bytes are copied, and fewer when the section or the file ends first.
std::optional<std::vector<uint8_t>> readVersionResource(const Reader& r) {
  auto image = readPeHeaders(r);
  if (!image) return std::nullopt;
  auto area = mapRva(*image, image->resourceRva, r.size());
  if (!area) return std::nullopt;
  ResourceTree tree(r, *area);

  auto names = ResourceTree::subdirectory(tree.entry(0, ResourceTypeVersion));
  if (!names) return std::nullopt;
  auto languages = ResourceTree::subdirectory(tree.entry(*names, std::nullopt));
  if (!languages) return std::nullopt;
  auto leaf = tree.entry(*languages, std::nullopt);
  if (!leaf || (*leaf & HighBit)) return std::nullopt;

  auto dataRva = tree.u32(*leaf), dataSize = tree.u32(uint64_t(*leaf) + 4);
  if (!dataRva || !dataSize) return std::nullopt;
  auto data = mapRva(*image, *dataRva, r.size());
  if (!data) return std::nullopt;
  const size_t length = size_t(std::min<uint64_t>({*dataSize, data->available, MaxVersionInfoSize}));
  std::vector<uint8_t> buffer(length);
  if (!r.bytes(data->offset, buffer.data(), length)) return std::nullopt;
  return buffer;
}

// ---------------------------------------------------- VS_VERSIONINFO tree --

// One block: wLength, wValueLength, wType, a NUL-terminated UTF-16 key,
// padding to 32 bits, the value, padding, then child blocks up to wLength.
struct Block {
  size_t end = 0;
  std::u16string key;
  size_t valueStart = 0;
  size_t valueBytes = 0;
  size_t childrenStart = 0;
};

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

class VersionInfo {
public:
  explicit VersionInfo(const std::vector<uint8_t>& data) : d_(data) {}

  // Positions count from the start of the resource data, where alignment is measured. For the
  // root, the key VS_VERSION_INFO fills bytes 6 to 36 and its NUL 36 to 38, so the value starts at
  // 40; a 52-byte value puts the children at 92. Type 1 counts the value in UTF-16 units, hence
  // the doubling, and every position is clamped to the block's end.
  std::optional<Block> block(size_t pos, size_t limit) const {
    if (pos + 6 > limit) return std::nullopt;
    const size_t length = u16(pos), valueLength = u16(pos + 2), type = u16(pos + 4);
    if (length < 6 || pos + length > limit) return std::nullopt;
    Block b;
    b.end = pos + length;
    size_t p = pos + 6;
    for (;; p += 2) {
      if (p + 2 > b.end) return std::nullopt;  // key without terminator
      char16_t c = char16_t(u16(p));
      if (c == 0) break;
      b.key.push_back(c);
    }
    b.valueStart = std::min(align4(p + 2), b.end);
    const size_t declared = type == 1 ? valueLength * 2 : valueLength;
    b.valueBytes = std::min(declared, b.end - b.valueStart);
    b.childrenStart = std::min(align4(b.valueStart + b.valueBytes), b.end);
    return b;
  }

  // The first child whose key equals name without regard to ASCII case.
  std::optional<Block> child(const Block& parent, const std::u16string& name) const {
    // Siblings start at 4-byte boundaries; a child that cannot be parsed ends the search, so no
    // later child is reached.
    size_t pos = parent.childrenStart;
    while (pos + 6 <= parent.end) {
      auto c = block(pos, parent.end);
      if (!c) return std::nullopt;
      if (sameKey(c->key, name)) return c;
      pos = align4(c->end);
    }
    return std::nullopt;
  }

  // Every call in this file reads inside a block already checked to end within the data.
  uint16_t u16(size_t pos) const { return uint16_t(d_[pos] | d_[pos + 1] << 8); }

  // The value as text: UTF-16 code units up to the first NUL.
  std::u16string text(const Block& b) const {
    std::u16string s;
    // An odd last byte of the value is dropped.
    for (size_t p = b.valueStart; p + 2 <= b.valueStart + b.valueBytes; p += 2) {
      char16_t c = char16_t(u16(p));
      if (c == 0) break;
      s.push_back(c);
    }
    return s;
  }

private:
  // Only ASCII letters fold; other letters must match exactly.
  static char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
  static bool sameKey(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return fold(x) == fold(y); });
  }
  const std::vector<uint8_t>& d_;
};

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string toUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate with a low one after it joins into one code point: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // lone surrogate
    }
    appendUtf8(out, c);
  }
  return out;
}

// Language 0x0409 and code page 0x04B0 give 040904B0.
std::u16string translationKey(uint16_t language, uint16_t codePage) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string key;
  for (uint16_t v : {language, codePage})
    for (int shift = 12; shift >= 0; shift -= 4) key.push_back(digits[(v >> shift) & 0xF]);
  return key;
}

// Only the first language and code page pair of Translation is used. When StringFileInfo has no
// table for that pair, or that table has no FileVersion, the result is empty and no other table is
// tried.
std::string fileVersionFromInfo(const std::vector<uint8_t>& data) {
  VersionInfo info(data);
  auto root = info.block(0, data.size());
  if (!root || root->key != u"VS_VERSION_INFO") return {};

  auto varInfo = info.child(*root, u"VarFileInfo");
  if (!varInfo) return {};
  auto translation = info.child(*varInfo, u"Translation");
  if (!translation || translation->valueBytes < 4) return {};
  const uint16_t language = info.u16(translation->valueStart);
  const uint16_t codePage = info.u16(translation->valueStart + 2);

  auto stringInfo = info.child(*root, u"StringFileInfo");
  if (!stringInfo) return {};
  auto table = info.child(*stringInfo, translationKey(language, codePage));
  if (!table) return {};
  auto value = info.child(*table, u"FileVersion");
  if (!value) return {};
  return toUtf8(info.text(*value));
}

// -------------------------------------------------------------------- ELF --

constexpr char VersionSectionName[] = ".vks_version";
// Caps the copied text, however large the section claims to be.
constexpr size_t MaxVersionText = 4096;
constexpr uint32_t SectionNoBits = 8;

struct ElfSection {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

struct ElfLayout {
  bool is64 = false;
  uint64_t tableOffset = 0;
  uint64_t entrySize = 0;
};

// Field offsets follow the ELF section header of each class: name and type first, then offset,
// size and link. A header that cannot be read gives nullopt.
std::optional<ElfSection> elfSection(const Reader& r, const ElfLayout& l, uint64_t index) {
  const uint64_t h = l.tableOffset + index * l.entrySize;
  ElfSection s;
  auto name = r.u32(h), type = r.u32(h + 4);
  if (!name || !type) return std::nullopt;
  s.name = *name;
  s.type = *type;
  if (l.is64) {
    auto offset = r.u64(h + 24), size = r.u64(h + 32);
    auto link = r.u32(h + 40);
    if (!offset || !size || !link) return std::nullopt;
    s.offset = *offset;
    s.size = *size;
    s.link = *link;
  } else {
    auto offset = r.unsignedAt(h + 16, 4), size = r.unsignedAt(h + 20, 4);
    auto link = r.u32(h + 24);
    if (!offset || !size || !link) return std::nullopt;
    s.offset = *offset;
    s.size = *size;
    s.link = *link;
  }
  return s;
}

// Compares the name together with its NUL, so a longer name beginning .vks_version does not match.
// The name must lie inside the names section and inside the file; both checks subtract rather than
// add.
bool sectionHoldsName(const Reader& r, const ElfSection& names, uint32_t nameOffset) {
  const size_t wanted = sizeof VersionSectionName;  // with its NUL
  if (nameOffset >= names.size || names.size - nameOffset < wanted) return false;
  if (names.offset > r.size() || names.offset + nameOffset > r.size() - wanted) return false;
  char buf[sizeof VersionSectionName];
  return r.bytes(names.offset + nameOffset, buf, wanted) && std::memcmp(buf, VersionSectionName, wanted) == 0;
}

}  // namespace

std::string peFileVersion(const ByteSource& source) {
  Reader r(source);
  auto data = readVersionResource(r);
  return data ? fileVersionFromInfo(*data) : std::string();
}

std::string elfVersionSection(const ByteSource& source) {
  uint8_t ident[16];
  if (!source.read(0, ident, sizeof ident) || std::memcmp(ident, "\x7F" "ELF", 4) != 0) return {};
  // Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the encoding (1 little-endian, 2
  // big-endian); other values give an empty string.
  if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return {};
  ElfLayout l;
  l.is64 = ident[4] == 2;
  Reader r(source, ident[5] == 2);

  // Reads the section table offset, entry size, entry count and names index from the file header
  // of each class; a zero table offset means there are no section headers.
  std::optional<uint64_t> tableOffset = l.is64 ? r.u64(0x28) : r.unsignedAt(0x20, 4);
  auto entrySize = r.u16(l.is64 ? 0x3A : 0x2E);
  auto count16 = r.u16(l.is64 ? 0x3C : 0x30);
  auto namesIndex16 = r.u16(l.is64 ? 0x3E : 0x32);
  if (!tableOffset || !entrySize || !count16 || !namesIndex16 || *tableOffset == 0) return {};
  l.tableOffset = *tableOffset;
  l.entrySize = *entrySize;
  // An entry must hold a whole section header of its class; larger entries are stepped over by
  // entrySize.
  if (l.entrySize < (l.is64 ? 64u : 40u)) return {};

  // Extended numbering keeps large counts in section 0.
  auto first = elfSection(r, l, 0);
  if (!first) return {};
  // A count of 0 means the real count is section 0's size, and a names index of 0xFFFF means
  // section 0's link holds it.
  uint64_t count = *count16 ? *count16 : first->size;
  uint64_t namesIndex = *namesIndex16 == 0xFFFF ? first->link : *namesIndex16;
  // Dividing instead of multiplying avoids overflow: 1000 bytes after the table hold at most 15
  // entries of 64 bytes.
  if (l.tableOffset > r.size() || count > (r.size() - l.tableOffset) / l.entrySize) return {};
  if (namesIndex >= count) return {};
  auto names = elfSection(r, l, namesIndex);
  if (!names) return {};

  for (uint64_t i = 0; i < count; ++i) {
    auto s = elfSection(r, l, i);
    if (!s) return {};
    if (!sectionHoldsName(r, *names, s->name)) continue;
    // The first matching section decides: with no file bytes, or a start past the file, the result
    // is empty and later sections are not tried.
    if (s->type == SectionNoBits || s->offset > r.size()) return {};
    const size_t length = size_t(std::min<uint64_t>({s->size, r.size() - s->offset, MaxVersionText}));
    std::string text(length, '\0');
    if (!r.bytes(s->offset, text.data(), length)) return {};
    // With no NUL, find gives npos and the whole copied length stays.
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
  }
  return {};
}

}  // namespace vks::version
