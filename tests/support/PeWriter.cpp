/*
 * Builds a minimal Windows PE image in memory: a DOS header that points at a PE header, a file
 * header, a PE32 or PE32+ optional header, one section table entry and one resource section.
 * buildVersionInfo nests version blocks from the bottom up: strings go into a table, the table
 * into StringFileInfo, and an optional VarFileInfo follows, all under VS_VERSION_INFO with the
 * fixed file info as its value. resourceSection wraps that block in a three-level resource
 * directory. buildPeImage places headers and section at fixed offsets and records them in
 * PeLayout, and writePeImage puts the bytes on disk.
 */
#include "support/PeWriter.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vks::test {

namespace {

// File offsets and raw sizes round to 0x200 and memory sizes to 0x1000; the single section sits at
// RVA 0x1000 and at file offset 0x200, right after the headers.
constexpr uint32_t FileAlignment = 0x200;
constexpr uint32_t SectionAlignment = 0x1000;
constexpr uint32_t ResourceRva = 0x1000;
constexpr uint32_t HeadersSize = 0x200;
constexpr uint32_t PeOffset = 0x80;

// Little-endian byte writer over a growing string: u32(0x12345678) appends 78 56 34 12.
class Bytes {
public:
  void u8(uint8_t v) { s_.push_back(char(v)); }
  void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
  void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
  void u64(uint64_t v) { u32(uint32_t(v)), u32(uint32_t(v >> 32)); }
  void raw(const std::string& b) { s_ += b; }
  void zeros(size_t n) { s_.append(n, '\0'); }
  // Never shrinks; a target below the current size leaves the bytes as they are.
  void padTo(size_t size) {
    if (s_.size() < size) zeros(size - s_.size());
  }
  // Rounds the size up to a multiple of a, e.g. size 10 with a = 4 pads to 12; an aligned size
  // stays.
  void align(size_t a) { padTo((s_.size() + a - 1) / a * a); }
  // Overwrites two bytes already written, used to patch a length once a block is complete; at + 1
  // must be below size().
  void put16(size_t at, uint16_t v) {
    s_[at] = char(v);
    s_[at + 1] = char(v >> 8);
  }
  size_t size() const { return s_.size(); }
  const std::string& str() const { return s_; }

private:
  std::string s_;
};

// Emits UTF-16LE bytes per QString code unit, so characters outside the BMP become surrogate
// pairs; no terminator is added.
std::string utf16(const std::string& utf8) {
  QString q = QString::fromUtf8(utf8);
  std::string out;
  for (QChar c : q) {
    out += char(c.unicode() & 0xFF);
    out += char(c.unicode() >> 8);
  }
  return out;
}

// Counts UTF-16 code units, the same units utf16() writes, not bytes.
size_t utf16Length(const std::string& utf8) { return size_t(QString::fromUtf8(utf8).size()); }

// One version block: wLength, wValueLength, wType, key, padding, value,
// padding, children (each starting on a 32-bit boundary).
std::string versionBlock(const std::string& key, uint16_t type, const std::string& value,
                         uint16_t valueLength, const std::vector<std::string>& children) {
  // wLength starts as 0 and is patched at the end, once key, value and children are in.
  Bytes b;
  b.u16(0);
  b.u16(valueLength);
  b.u16(type);
  b.raw(utf16(key));
  // Null terminator of the key, then padding so the value starts on a 4-byte boundary.
  b.u16(0);
  b.align(4);
  b.raw(value);
  for (const std::string& child : children) {
    b.align(4);
    b.raw(child);
  }
  // wLength covers header, key, value and children but no padding after the last child; the cast
  // keeps only the low 16 bits.
  b.put16(0, uint16_t(b.size()));
  return b.str();
}

std::string stringBlock(const std::string& key, const std::string& value) {
  // The value carries its UTF-16 null, and valueLength counts UTF-16 units including it: "Orvex"
  // gives 6 while taking 12 bytes. Type 1 marks text.
  std::string text = utf16(value) + std::string(2, '\0');
  return versionBlock(key, 1, text, uint16_t(utf16Length(value) + 1), {});
}

// Up to four dotted numbers, for the fixed part of the version information.
void versionNumbers(const std::string& text, uint16_t out[4]) {
  std::istringstream in(text);
  std::string part;
  // Missing parts become 0 and each part is cut to 16 bits by the cast, so "2.5" yields 2, 5, 0,
  // 0.
  for (int i = 0; i < 4; ++i) {
    out[i] = 0;
    if (std::getline(in, part, '.')) out[i] = uint16_t(std::strtoul(part.c_str(), nullptr, 10));
  }
}

std::string fixedFileInfo(const std::string& version) {
  uint16_t v[4];
  versionNumbers(version, v);
  Bytes b;
  // Signature and structure version; the fixed info is 13 dwords, 52 bytes, which becomes the
  // root's value length.
  b.u32(0xFEEF04BD);
  b.u32(0x00010000);
  for (int twice = 0; twice < 2; ++twice) {  // file version, product version
    b.u32(uint32_t(v[0]) << 16 | v[1]);
    b.u32(uint32_t(v[2]) << 16 | v[3]);
  }
  b.u32(0x3F);     // flags mask
  b.u32(0);        // flags
  b.u32(0x40004);  // VOS_NT_WINDOWS32
  b.u32(1);        // VFT_APP
  b.u32(0);
  b.u32(0);
  b.u32(0);
  return b.str();
}

// Four uppercase, zero-padded hex digits: 0x409 and 0x4B0 give "0409" and "04B0", so the default
// table key is "040904B0".
std::string hex4(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// Resource tree: root (type 16) -> id 1 -> language 0x409 -> data entry,
// then the data. Offsets are relative to the start of the section.
std::string resourceSection(const std::string& versionInfo, PeLayout* layout) {
  Bytes b;
  // Each call writes one 16-byte directory header plus its single 8-byte id entry, so the
  // directories lie 24 bytes apart.
  auto directory = [&b](uint32_t id, uint32_t target) {
    b.u32(0);   // characteristics
    b.u32(0);   // time stamp
    b.u16(4);   // major version
    b.u16(0);
    b.u16(0);   // named entries
    b.u16(1);   // id entries
    b.u32(id);
    b.u32(target);
  };
  // The high bit marks a subdirectory: type 16 points to the directory at 24 and id 1 to the one
  // at 48. The language entry has no high bit, so 72 is a data entry.
  directory(16, 0x80000000u | 24);
  directory(1, 0x80000000u | 48);
  directory(0x409, 72);
  // Section-relative (72); buildPeImage adds the section's file offset.
  if (layout) layout->dataEntryOffset = b.size();
  // The 16-byte data entry: RVA of the version block, which starts at 72 + 16 = 88, then its size,
  // code page and a reserved field.
  b.u32(ResourceRva + 88);
  b.u32(uint32_t(versionInfo.size()));
  b.u32(0);
  b.u32(0);
  b.raw(versionInfo);
  return b.str();
}

}  // namespace

std::string buildVersionInfo(const PeOptions& o) {
  std::vector<std::string> strings;
  // Extra strings come first, then FileVersion when asked for; ProductVersion is always written,
  // and both take fileVersion.
  for (const auto& [key, value] : o.extraStrings) strings.push_back(stringBlock(key, value));
  if (o.withFileVersionString) strings.push_back(stringBlock("FileVersion", o.fileVersion));
  strings.push_back(stringBlock("ProductVersion", o.fileVersion));
  std::string tableKey = o.stringTableKey.empty() ? hex4(o.language) + hex4(o.codePage) : o.stringTableKey;
  std::string table = versionBlock(tableKey, 1, "", 0, strings);
  std::string stringInfo = versionBlock("StringFileInfo", 1, "", 0, {table});

  std::vector<std::string> children = {stringInfo};
  // Translation is binary (type 0) with a 4-byte value: language, then code page.
  if (o.withTranslation) {
    Bytes pair;
    pair.u16(o.language);
    pair.u16(o.codePage);
    std::string translation = versionBlock("Translation", 0, pair.str(), 4, {});
    children.push_back(versionBlock("VarFileInfo", 1, "", 0, {translation}));
  }
  std::string fixed = fixedFileInfo(o.fileVersion);
  return versionBlock("VS_VERSION_INFO", 0, fixed, uint16_t(fixed.size()), children);
}

std::string buildPeImage(const PeOptions& o, PeLayout* layout) {
  // A local layout stands in when the caller passes none, so the offsets below can always be
  // written.
  PeLayout local;
  PeLayout& l = layout ? *layout : local;
  std::string versionInfo = o.withVersionResource ? buildVersionInfo(o) : std::string();
  // Without a version resource the section still holds 16 zero bytes, and the resource directory
  // entry stays zero.
  std::string resources = o.withVersionResource ? resourceSection(versionInfo, &l) : std::string(16, '\0');
  // The raw size rounds to 0x200, and the image size adds one 0x1000 page for the headers: a
  // 700-byte section gives raw 1024 and image 0x2000.
  const uint32_t rawSize = uint32_t((resources.size() + FileAlignment - 1) / FileAlignment * FileAlignment);
  const uint32_t imageSize = SectionAlignment +
      uint32_t((resources.size() + SectionAlignment - 1) / SectionAlignment * SectionAlignment);

  Bytes b;
  // DOS header and stub.
  b.raw("MZ");
  // Bytes on the last page and page count of the DOS header; the rest up to e_lfanew stays zero.
  b.u16(0x90);
  b.u16(3);
  b.padTo(0x3C);
  b.u32(PeOffset);
  b.raw("This program cannot be run in DOS mode.\r\r\n$");
  b.padTo(PeOffset);

  l.peHeaderOffset = b.size();
  b.raw(std::string("PE\0\0", 4));
  // 224 is 96 fixed bytes plus 16 directories of 8 bytes; PE32+ drops base of data and widens five
  // fields to 64 bits, which gives 240.
  const uint16_t optionalSize = o.pe32Plus ? 240 : 224;
  b.u16(o.pe32Plus ? 0x8664 : 0x14C);   // machine
  b.u16(1);                             // sections
  b.u32(0);                             // time stamp
  b.u32(0);
  b.u32(0);
  b.u16(optionalSize);
  b.u16(o.pe32Plus ? 0x0022 : 0x0102);  // executable image (large-address aware / 32-bit)

  b.u16(o.pe32Plus ? 0x20B : 0x10B);
  b.u8(14);                             // linker version
  b.u8(0);
  b.u32(0);                             // size of code
  b.u32(rawSize);                       // size of initialised data
  b.u32(0);
  b.u32(0);                             // entry point
  b.u32(ResourceRva);                   // base of code
  if (o.pe32Plus) {
    b.u64(0x140000000ull);
  } else {
    b.u32(ResourceRva);                 // base of data
    b.u32(0x400000);
  }
  b.u32(SectionAlignment);
  b.u32(FileAlignment);
  b.u16(6), b.u16(0);                   // OS version
  b.u16(0), b.u16(0);                   // image version
  b.u16(6), b.u16(0);                   // subsystem version
  b.u32(0);
  b.u32(imageSize);
  b.u32(HeadersSize);
  b.u32(0);                             // checksum
  b.u16(2);                             // Windows GUI
  b.u16(0);
  for (int i = 0; i < 4; ++i) {         // stack and heap sizes
    if (o.pe32Plus) b.u64(0x100000); else b.u32(0x100000);
  }
  b.u32(0);                             // loader flags
  b.u32(16);                            // data directories
  for (int i = 0; i < 16; ++i) {
    // Directory 2 is the resource table, pointing at the whole .rsrc section.
    bool resourcesEntry = i == 2 && o.withVersionResource;
    b.u32(resourcesEntry ? ResourceRva : 0);
    b.u32(resourcesEntry ? uint32_t(resources.size()) : 0);
  }

  l.sectionTableOffset = b.size();
  // Virtual size is the unpadded section size. The headers end at 0x1A0 for PE32 and 0x1B0 for
  // PE32+, so raw data fits at HeadersSize.
  b.raw(std::string(".rsrc\0\0\0", 8));
  b.u32(uint32_t(resources.size()));
  b.u32(ResourceRva);
  b.u32(rawSize);
  b.u32(HeadersSize);
  b.u32(0);
  b.u32(0);
  b.u16(0);
  b.u16(0);
  b.u32(0x40000040);                    // initialised data, readable
  b.padTo(HeadersSize);

  l.resourceOffset = b.size();
  if (o.withVersionResource) {
    // Turns the section-relative offset into a file offset; the version data starts 88 bytes into
    // the section. Without a version resource these three fields are left as they were.
    l.dataEntryOffset += l.resourceOffset;
    l.versionInfoOffset = l.resourceOffset + 88;
    l.versionInfoSize = versionInfo.size();
  }
  b.raw(resources);
  // Pads the file so it ends where the section's raw size says.
  b.padTo(HeadersSize + rawSize);
  return b.str();
}

// Parent folders are created first; a failure to open or write leaves the stream failed and
// surfaces as the exception.
std::string writePeImage(const std::string& path, const PeOptions& options, PeLayout* layout) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  const std::string image = buildPeImage(options, layout);
  out.write(image.data(), std::streamsize(image.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace vks::test
