#pragma once
// Writes small, valid Windows PE images with a version resource, for tests of
// version reading and as the fake game's Orvex.exe.
//
// Layout: "MZ" header and stub, "PE\0\0", file header, optional header (PE32
// or PE32+), one section ".rsrc" whose resource tree holds one RT_VERSION
// entry (type 16, id 1, language 0x409) with a VS_VERSIONINFO block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vks::test {

struct PeOptions {
  std::string fileVersion = "1.0.0.95642";  // UTF-8
  bool withVersionResource = true;
  bool withTranslation = true;               // "\VarFileInfo\Translation"
  uint16_t language = 0x0409;
  uint16_t codePage = 0x04B0;
  std::string stringTableKey;                // empty: language and code page as 8 hex digits
  bool withFileVersionString = true;
  bool pe32Plus = false;
  // Further strings of the table, written before FileVersion.
  std::vector<std::pair<std::string, std::string>> extraStrings = {{"CompanyName", "Brakmoor"},
                                                                   {"FileDescription", "Orvex"}};
};

// Where the interesting parts lie, so that tests can damage them.
struct PeLayout {
  size_t peHeaderOffset = 0;       // "PE\0\0"
  size_t sectionTableOffset = 0;
  size_t resourceOffset = 0;       // file offset of the resource tree
  size_t dataEntryOffset = 0;      // the RT_VERSION leaf (RVA, size, code page, reserved)
  size_t versionInfoOffset = 0;    // VS_VERSIONINFO
  size_t versionInfoSize = 0;
};

std::string buildPeImage(const PeOptions& options = {}, PeLayout* layout = nullptr);
// Writes the image to path (creating folders) and returns path.
std::string writePeImage(const std::string& path, const PeOptions& options = {}, PeLayout* layout = nullptr);

// The VS_VERSIONINFO block alone.
std::string buildVersionInfo(const PeOptions& options);

}  // namespace vks::test
