/*
 * Tests reading a program's version text from PE version resources, and from an ELF section named
 * .vks_version, both in memory through MemorySource and from files on disk. PE images come from
 * buildPeImage, configured with PeOptions; PeLayout reports the offsets of the headers, resource
 * tree and version block, so cases can truncate or damage exact fields. elfImage builds small ELF
 * files of either word width and byte order. The damage, truncation and byte-flip tests expect
 * empty or bounded text and no crash. The last tests check versions stamped into the suite's own
 * programs and into a fake game built by a support helper.
 */
#include "platform/version.h"

#include "platform/fs.h"
#include "support/FakeGame.h"
#include "support/PeWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using vks::test::PeLayout;
using vks::test::PeOptions;
using vks::test::TempDir;
using vks::version::MemorySource;

namespace {

// Wraps the bytes in a MemorySource and returns whatever the PE reader finds in them.
std::string peVersionOf(const std::string& image) {
  MemorySource source(image.data(), image.size());
  return vks::version::peFileVersion(source);
}

// Writes v least significant byte first, which is the byte order of PE fields.
void put32(std::string& image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = char(v >> (8 * i));
}
void put16(std::string& image, size_t at, uint16_t v) {
  image[at] = char(v);
  image[at + 1] = char(v >> 8);
}

// A minimal ELF file with a section table: a null section, the section-name
// table, and optionally a section of the given name, type and content.
std::string elfImage(bool is64, bool bigEndian, const std::string& sectionName, const std::string& content,
                     uint32_t type = 1) {
  std::string out;
  // Writes the low `bytes` bytes of v, most significant first when bigEndian is set and least
  // significant first otherwise.
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * (bigEndian ? bytes - 1 - i : i)));
  };
  // The name table starts with a NUL, so ".shstrtab" sits at offset 1 and the extra name at offset
  // 11; the section entries below use these two offsets.
  const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + '\0';
  const uint64_t headerSize = is64 ? 64 : 52, entrySize = is64 ? 64 : 40;
  const uint64_t namesOffset = headerSize, contentOffset = namesOffset + names.size();
  // Rounds up to a multiple of 8; for example, a 32-bit header (52) plus names (24) plus content
  // (8) gives 84, so the table starts at 88.
  const uint64_t tableOffset = (contentOffset + content.size() + 7) / 8 * 8;
  const int word = is64 ? 8 : 4;

  out += "\x7F" "ELF";
  // These three bytes hold the word width, the byte order and the identification version.
  out += char(is64 ? 2 : 1);
  out += char(bigEndian ? 2 : 1);
  out += char(1);
  // Padding fills the 16-byte identification field.
  out.append(9, '\0');
  put(2, 2);            // executable
  // The machine field, chosen by word width.
  put(is64 ? 62 : 3, 2);
  put(1, 4);
  put(0, word);         // entry
  put(0, word);         // program headers
  put(tableOffset, word);
  put(0, 4);            // flags
  put(headerSize, 2);
  // There are no program headers, so their entry size and count are zero.
  put(0, 2);
  put(0, 2);
  put(entrySize, 2);
  put(3, 2);            // sections
  put(1, 2);            // names section
  out += names;
  out += content;
  // Zero padding moves the section table to the aligned tableOffset written in the header.
  out.resize(tableOffset, '\0');
  // Fields are written in the same order for both widths, with flags, address, offset, size,
  // alignment and entry size taking a word each; one entry is 4+4+8*4+4+4+8*2 = 64 bytes in 64-bit
  // files and 10*4 = 40 bytes in 32-bit files.
  auto section = [&](uint32_t name, uint32_t sectionType, uint64_t offset, uint64_t size) {
    put(name, 4);
    put(sectionType, 4);
    put(0, word);       // flags
    put(0, word);       // address
    put(offset, word);
    put(size, word);
    put(0, 4);          // link
    put(0, 4);          // info
    put(1, word);       // alignment
    put(0, word);       // entry size
  };
  // Entry 0 is the null section, entry 1 the name string table, and entry 2 the tested section
  // with its caller-given type.
  section(0, 0, 0, 0);
  section(1, 3, namesOffset, names.size());
  section(11, type, contentOffset, content.size());
  return out;
}

}  // namespace

TEST(FileVersion, ReadsFileVersionOfWellFormedImages) {
  struct Case {
    const char* name;
    std::function<void(PeOptions&)> setup;
    std::string expected;
  };
  // Each case changes one option of the default image and gives the version text it expects.
  const Case cases[] = {
      {"PE32 default", [](PeOptions&) {}, "1.0.0.95642"},
      {"PE32+", [](PeOptions& o) { o.pe32Plus = true; }, "1.0.0.95642"},
      {"older build", [](PeOptions& o) { o.fileVersion = "1.0.0.95641"; }, "1.0.0.95641"},
      {"other language and code page",
       [](PeOptions& o) {
         o.language = 0x0407;
         o.codePage = 0x04E4;
       },
       "1.0.0.95642"},
      {"table key in lower case", [](PeOptions& o) { o.stringTableKey = "040904b0"; }, "1.0.0.95642"},
      {"no other strings", [](PeOptions& o) { o.extraStrings.clear(); }, "1.0.0.95642"},
      {"text beyond ASCII", [](PeOptions& o) { o.fileVersion = "2.0 \xC3\x9F \xF0\x9F\x98\x80"; },
       "2.0 \xC3\x9F \xF0\x9F\x98\x80"},
      {"empty text", [](PeOptions& o) { o.fileVersion = ""; }, ""},
  };
  for (const Case& c : cases) {
    PeOptions o;
    c.setup(o);
    EXPECT_EQ(peVersionOf(vks::test::buildPeImage(o)), c.expected) << c.name;
  }
}

// The version is read only from a string table that matches a translation entry and holds a
// FileVersion string; if anything is missing, the result is empty.
TEST(FileVersion, EmptyWithoutTranslationTableOrString) {
  struct Case {
    const char* name;
    std::function<void(PeOptions&)> setup;
  };
  const Case cases[] = {
      {"no translation entry", [](PeOptions& o) { o.withTranslation = false; }},
      {"table of another code page", [](PeOptions& o) { o.stringTableKey = "040904E4"; }},
      {"no FileVersion string", [](PeOptions& o) { o.withFileVersionString = false; }},
      {"no version resource", [](PeOptions& o) { o.withVersionResource = false; }},
  };
  for (const Case& c : cases) {
    PeOptions o;
    c.setup(o);
    EXPECT_EQ(peVersionOf(vks::test::buildPeImage(o)), "") << c.name;
  }
}

TEST(FileVersion, TruncatedImageGivesEmptyText) {
  PeLayout layout;
  const std::string image = vks::test::buildPeImage({}, &layout);
  const size_t versionEnd = layout.versionInfoOffset + layout.versionInfoSize;
  // Every prefix that ends before the version block is complete gives an empty string, and every
  // longer prefix gives the full version, so the reader needs nothing past that block.
  for (size_t length = 0; length < image.size(); ++length) {
    std::string cut = image.substr(0, length);
    std::string v = peVersionOf(cut);
    if (length < versionEnd)
      EXPECT_EQ(v, "") << "cut at " << length;
    else
      EXPECT_EQ(v, "1.0.0.95642") << "cut at " << length;
  }
}

TEST(FileVersion, DamagedStructuresGiveEmptyTextWithoutCrash) {
  PeLayout l;
  const std::string good = vks::test::buildPeImage({}, &l);
  const size_t root = l.resourceOffset;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Each case damages one field of a good image and expects an empty string without a crash.
  const Case cases[] = {
      {"no MZ", [](std::string& s) { s[0] = 'X'; }},
      {"PE header offset past the end", [](std::string& s) { put32(s, 0x3C, 0xFFFFFFF0u); }},
      {"no PE signature", [&](std::string& s) { s[l.peHeaderOffset] = 'N'; }},
      {"unknown optional header magic", [&](std::string& s) { put16(s, l.peHeaderOffset + 24, 0x107); }},
      {"optional header too small", [&](std::string& s) { put16(s, l.peHeaderOffset + 20, 8); }},
      {"section table past the end", [&](std::string& s) { put16(s, l.peHeaderOffset + 6, 0xFFFF); }},
      {"no sections", [&](std::string& s) { put16(s, l.peHeaderOffset + 6, 0); }},
      {"section raw data past the end", [&](std::string& s) { put32(s, l.sectionTableOffset + 20, 0x7FFFFFF0u); }},
      {"entries run past the tree", [&](std::string& s) {
         // The ID entry count is raised so that the entries run past the resource tree, and the
         // first entry's type is changed.
         put16(s, root + 14, 0xFFFF);
         put32(s, root + 16, 3);
       }},
      {"version type entry missing", [&](std::string& s) { put32(s, root + 16, 3); }},
      {"type entry names a leaf", [&](std::string& s) { put32(s, root + 20, 72); }},
      {"subdirectory outside the tree", [&](std::string& s) { put32(s, root + 20, 0x80000000u | 0x7FFFFFF0u); }},
      {"directory loop", [&](std::string& s) {
         // The type entry points back at the root directory, so following subdirectories without a
         // check would never end.
         put32(s, root + 20, 0x80000000u);  // type -> root
       }},
      {"leaf is a directory", [&](std::string& s) { put32(s, root + 48 + 20, 0x80000000u | 48); }},
      {"data address outside every section", [&](std::string& s) { put32(s, l.dataEntryOffset, 0x90000000u); }},
      {"data size zero", [&](std::string& s) { put32(s, l.dataEntryOffset + 4, 0); }},
      {"root block longer than the data", [&](std::string& s) { put16(s, l.versionInfoOffset, 0xFFFF); }},
      {"root block length below its header", [&](std::string& s) { put16(s, l.versionInfoOffset, 4); }},
      {"root key wrong", [&](std::string& s) { s[l.versionInfoOffset + 6] = 'X'; }},
      {"key without terminator", [&](std::string& s) {
         // Overwrite the whole block after the header with 'A' characters.
         for (size_t i = l.versionInfoOffset + 6; i + 1 < l.versionInfoOffset + l.versionInfoSize; i += 2)
           put16(s, i, 'A');
       }},
  };
  for (const Case& c : cases) {
    std::string image = good;
    c.damage(image);
    EXPECT_EQ(peVersionOf(image), "") << c.name;
  }
}

TEST(FileVersion, EveryFlippedByteIsHandled) {
  PeLayout l;
  const std::string good = vks::test::buildPeImage({}, &l);
  // Every byte up to the end of the version block is flipped with three masks; the only demands
  // are no crash and text of at most 64 bytes.
  for (size_t i = 0; i < l.versionInfoOffset + l.versionInfoSize; ++i) {
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::string image = good;
      image[i] = char(image[i] ^ mask);
      std::string v = peVersionOf(image);  // must not crash or read out of bounds
      EXPECT_LE(v.size(), 64u) << i;
    }
  }
}

TEST(FileVersion, ElfSectionOfEachLayout) {
  struct Case {
    bool is64, bigEndian;
    std::string name, content;
    uint32_t type;
    std::string expected;
  };
  // The cases cover all four combinations of width and byte order, content without a NUL, names
  // that differ by one character, and type 8, whose section has no bytes in the file.
  const Case cases[] = {
      {true, false, ".vks_version", std::string("1.3.0.1\0", 8), 1, "1.3.0.1"},
      {false, false, ".vks_version", std::string("1.3.0.2\0", 8), 1, "1.3.0.2"},
      {true, true, ".vks_version", std::string("1.3.0.3\0", 8), 1, "1.3.0.3"},
      {false, true, ".vks_version", std::string("1.3.0.4\0", 8), 1, "1.3.0.4"},
      {true, false, ".vks_version", "1.3.9.9", 1, "1.3.9.9"},            // no terminator inside
      {true, false, ".vks_versions", std::string("1.3.0.1\0", 8), 1, ""}, // other name
      {true, false, ".vks_versio", std::string("1.3.0.1\0", 8), 1, ""},
      {true, false, ".vks_version", std::string("1.3.0.1\0", 8), 8, ""}, // no bits in the file
  };
  for (const Case& c : cases) {
    std::string image = elfImage(c.is64, c.bigEndian, c.name, c.content, c.type);
    MemorySource source(image.data(), image.size());
    EXPECT_EQ(vks::version::elfVersionSection(source), c.expected) << c.name << " " << c.is64 << c.bigEndian;
  }
}

TEST(FileVersion, DamagedElfGivesEmptyText) {
  const std::string good = elfImage(true, false, ".vks_version", std::string("1.3.0.1\0", 8));
  // Every truncated prefix of a valid ELF image gives an empty string.
  for (size_t length = 0; length < good.size(); ++length) {
    std::string cut = good.substr(0, length);
    MemorySource source(cut.data(), cut.size());
    EXPECT_EQ(vks::version::elfVersionSection(source), "") << "cut at " << length;
  }
  // Bytes 16 to 63 lie in the header after the identification field; damaging any of them gives
  // either nothing or the correct text.
  for (size_t i = 16; i < 64; ++i) {
    std::string image = good;
    image[i] = char(0xFF);
    MemorySource source(image.data(), image.size());
    std::string v = vks::version::elfVersionSection(source);
    EXPECT_TRUE(v.empty() || v == "1.3.0.1") << i;
  }
}

TEST(FileVersion, FilesOnDisk) {
  TempDir dir;
  vks::test::writePeImage(dir / "Game/Bin/Orvex.exe");
  vks::test::writePeImage(dir / "old.exe", [] {
    PeOptions o;
    o.fileVersion = "1.0.0.95641";
    return o;
  }());
  // The file starts with "MZ" but is too short for a PE header, so it must give an empty version.
  dir.write("readme.txt", "MZ but no more");
  dir.write("empty.exe", "");
  dir.write("elf.bin", elfImage(true, false, ".vks_version", std::string("1.3.0.7\0", 8)));

  EXPECT_EQ(vks::version::fileVersion(dir / "Game/Bin/Orvex.exe"), "1.0.0.95642");
  // The path matches the file on disk even though its letter case differs.
  EXPECT_EQ(vks::version::fileVersion(dir / "game/bin/ORVEX.EXE"), "1.0.0.95642");  // letter case ignored
  EXPECT_EQ(vks::version::fileVersion(dir / "old.exe"), "1.0.0.95641");
  // A file without a PE version falls back to the ELF section.
  EXPECT_EQ(vks::version::fileVersion(dir / "elf.bin"), "1.3.0.7");
  EXPECT_EQ(vks::version::fileVersion(dir / "readme.txt"), "");
  EXPECT_EQ(vks::version::fileVersion(dir / "empty.exe"), "");
  EXPECT_EQ(vks::version::fileVersion(dir / "missing.exe"), "");
  // A folder and an empty path also give an empty string.
  EXPECT_EQ(vks::version::fileVersion(dir.path()), "");
  EXPECT_EQ(vks::version::fileVersion(""), "");
}

TEST(FileVersion, OurProgramsCarryTheBuildVersion) {
  // The helper program is built like every program of the suite.
  EXPECT_EQ(vks::version::fileVersion(VKS_TEST_PEER), VKS_EXPECTED_VERSION);
  // The test runner itself is not such a program.
  EXPECT_EQ(vks::version::fileVersion("/proc/self/exe"), "");
}

TEST(FileVersion, FakeGameExecutableCarriesItsBuild) {
  TempDir dir;
  vks::test::FakeGameOptions options;
  options.exe.fileVersion = "1.0.0.95641";
  options.localAppData = dir / "AppData/Local";
  bool filled = false;
  // The callback records whether the compiled-data folder already exists at the moment archives
  // are filled.
  options.fillArchives = [&](const vks::test::FakeGame& g) { filled = vks::fs::directoryExists(g.dataCompiled); };
  vks::test::FakeGame game = vks::test::buildFakeGame(dir / "Orvex", options);

  EXPECT_EQ(game.root, dir / "Orvex/");
  EXPECT_EQ(vks::version::fileVersion(game.exe), "1.0.0.95641");
  EXPECT_TRUE(filled);
  // The settings are named "data/..." and found in the game's "Data" folder.
  EXPECT_EQ(vks::fs::resolve(game.configDefaultXml), dir / "Orvex/Data/ini/ConfigDefault.xml");
  EXPECT_TRUE(vks::fs::fileExists(game.configDefaultXml));
  EXPECT_TRUE(vks::fs::fileExists(game.logoIni));
  EXPECT_TRUE(vks::fs::fileExists(game.launcherIni));
  EXPECT_TRUE(vks::fs::directoryExists(game.dataCommon));
  // The configuration folder is created under the given localAppData folder, in a subfolder named
  // after the game folder.
  EXPECT_EQ(game.configDir, dir / "AppData/Local/Orvex/");
  EXPECT_TRUE(vks::fs::fileExists(game.configUserXml));
  // A fake game built without options carries the default version.
  EXPECT_EQ(vks::version::fileVersion(vks::test::buildFakeGame(dir / "Default").exe), "1.0.0.95642");
}
