// The checked zip extractor against hostile and ordinary archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zip/ZipExtract.h"
#include "platform/fs.h"
#include "support/FileTree.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

using vks::test::buildZip;
using vks::test::RawZipEntry;
using vks::test::snapshot;
using vks::test::TempDir;

// One refused archive: a label for the trace, the raw entries for buildZip, and the limits to
// extract under. Most cases use default limits.
struct HostileCase {
  const char* label;
  std::vector<RawZipEntry> entries;
  vks::files::ZipLimits limits;
};

// Path escapes, absolute or drive names, empty path components, link and device modes, names that
// clash by case, a name used as both file and folder, a bad checksum, a size that understates the
// content, and the two limits.
std::vector<HostileCase> hostileCases() {
  // 200 KiB of zero bytes compresses to little, which gives the size-lie case much content behind
  // a small archive.
  std::string big(200 * 1024, '\0');
  vks::files::ZipLimits fewEntries;
  // Three entries against a limit of 2.
  fewEntries.maxEntries = 2;
  vks::files::ZipLimits smallTotal;
  // Two entries of 600 bytes make 1200 in all, over the limit of 1000.
  smallTotal.maxTotalBytes = 1000;
  return {
      {"parent", {{"ok.txt", "fine"}, {"../escape.txt", "x"}}, {}},
      {"nested parent", {{"a/../../escape.txt", "x"}}, {}},
      {"backslash parent", {{"a\\..\\..\\escape.txt", "x"}}, {}},
      {"absolute", {{"/tmp/escape.txt", "x"}}, {}},
      {"drive", {{"C:/escape.txt", "x"}}, {}},
      {"empty component", {{"a//b.txt", "x"}}, {}},
      {"symbolic link", {{"ok.txt", "fine"}, {"link", "/etc/passwd", false, 0120777}}, {}},
      {"device", {{"dev", "", false, 020644}}, {}},
      {"same name in other case", {{"Readme.txt", "one"}, {"README.TXT", "two"}}, {}},
      {"file and folder", {{"data", "file"}, {"data/inner.txt", "x"}}, {}},
      {"bad crc", {{"ok.txt", "fine"}, {"bad.txt", std::string(5000, 'b'), true, 0100644, -1, 0x1234}}, {}},
      {"size lies", {{"bomb.bin", big, true, 0100644, 10}}, {}},
      {"too many entries", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, fewEntries},
      {"too large in all", {{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}}, smallTotal},
  };
}

// Every hostile archive must give a non-empty error and leave dest exactly as the snapshot had it,
// old file included, so nothing is written before the whole archive passes its checks. No
// escape.txt may appear beside dest.
TEST(ZipExtract, HostileArchivesWriteNothing) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    std::string zip = tmp.write("pkg.zip", buildZip(c.entries));
    tmp.write("dest/existing.txt", "old");
    auto before = snapshot(tmp / "dest/");
    std::string error = vks::files::extractZip(zip, tmp / "dest/", c.limits);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(snapshot(tmp / "dest/"), before);
    EXPECT_FALSE(vks::fs::exists(tmp / "escape.txt"));
  }
}

// VKS.exe replaces the existing read-only vks.exe and keeps its lower-case name, and Data/ merges
// into data/ without touching keep.txt. Modes: the entry given mode 0 ends as 0755, en.txt as
// 0644, and tool.sh keeps its 0755.
TEST(ZipExtract, UnpacksFilesFoldersAndModes) {
  TempDir tmp;
  std::string zip = tmp.write("pkg.zip", buildZip({
                                             {"VKS.exe", "new program", true, 0},
                                             {"Data/Strings/en.txt", "hello"},
                                             {"tool.sh", "#!/bin/sh\n", false, 0100755},
                                             {"empty/", "", false, 040755},
                                         }));
  tmp.write("dest/vks.exe", "old program");  // replaced without regard to case
  tmp.write("dest/data/keep.txt", "kept");
  ::chmod((tmp / "dest/vks.exe").c_str(), 0444);
  ASSERT_EQ(vks::files::extractZip(zip, tmp / "dest/"), "");
  auto after = snapshot(tmp / "dest/");
  EXPECT_EQ(after["vks.exe"], "new program");
  EXPECT_EQ(after.count("VKS.exe"), 0u);
  EXPECT_EQ(after["data/Strings/en.txt"], "hello");
  EXPECT_EQ(after["data/keep.txt"], "kept");
  EXPECT_EQ(after["empty"], "<dir>");
  struct stat st {};
  ::stat((tmp / "dest/vks.exe").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ::stat((tmp / "dest/data/Strings/en.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::stat((tmp / "dest/tool.sh").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // No staging folder stays behind.
  for (const auto& [name, content] : after) EXPECT_EQ(name.find(".vks-unzip"), std::string::npos) << name;
}

// dest/mods links to a folder outside dest. An entry under mods must fail rather than write
// through the link.
TEST(ZipExtract, NeverWritesThroughALinkInTheDestination) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "outside");
  std::filesystem::create_directories(tmp / "dest");
  std::filesystem::create_directory_symlink(tmp / "outside", tmp / "dest/mods");
  std::string zip = tmp.write("pkg.zip", buildZip({{"mods/evil.txt", "x"}}));
  EXPECT_NE(vks::files::extractZip(zip, tmp / "dest/"), "");
  EXPECT_FALSE(vks::fs::exists(tmp / "outside/evil.txt"));
}

// The archive is cut at 0 bytes, at 10, at half its size and 5 bytes short of the end. Each cut
// must report an error and leave no a.txt behind.
TEST(ZipExtract, DamagedArchiveIsReported) {
  TempDir tmp;
  std::string good = buildZip({{"a.txt", std::string(10000, 'a')}});
  for (size_t cut : {size_t(0), size_t(10), good.size() / 2, good.size() - 5}) {
    std::string zip = tmp.write("cut.zip", good.substr(0, cut));
    EXPECT_NE(vks::files::extractZip(zip, tmp / "dest/"), "") << cut;
    EXPECT_FALSE(vks::fs::exists(tmp / "dest/a.txt"));
  }
}

}  // namespace
