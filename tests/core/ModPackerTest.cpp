// Packing a local mod into its preview and full archives: names, links,
// limits, the renames before packing, and that the full archive unpacks
// into the same folder again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <functional>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/zip/ZipExtract.h"
#include "core/online/ModPacker.h"
#include "support/FileTree.h"
#include "support/OrdinaryUser.h"
#include "support/TempDir.h"

using namespace vks::online;
using vks::test::TempDir;
using vks::test::asOrdinaryUser;

namespace {

// The names in an archive; with ZIP_FL_ENC_RAW as stored, whatever their
// encoding.
std::set<std::string> namesIn(const std::string& zipPath, zip_flags_t flags = 0) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr) << zipPath;
  std::set<std::string> names;
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), flags));
  zip_close(archive);
  return names;
}

// The general-purpose flags of each central directory entry, by name.
std::map<std::string, uint16_t> centralFlags(const std::string& zipPath) {
  const std::string bytes = vks::test::readAll(zipPath);
  std::map<std::string, uint16_t> flags;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  for (size_t at = bytes.find("PK\1\2"); at != std::string::npos; at = bytes.find("PK\1\2", at + 4))
    flags[bytes.substr(at + 46, u16(at + 28))] = u16(at + 8);
  return flags;
}

class PackerTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir.write("FanMods/Ünïcode Mod/example.png", "PNGDATA");
    dir.write("FanMods/Ünïcode Mod/notes.txt", "readme text");
    dir.write("FanMods/Ünïcode Mod/Data/файл.xml", "<x/>");
    std::filesystem::create_directories(dir / "FanMods/Ünïcode Mod/Empty");
    dir.write("secret.txt", "outside the mod");
    std::filesystem::create_symlink(dir / "secret.txt", dir / "FanMods/Ünïcode Mod/link.txt");
    std::filesystem::create_directory_symlink(dir.path(), dir / "FanMods/Ünïcode Mod/Data/up");
  }
  TempDir dir;
};

TEST_F(PackerTest, MakesBothArchivesWithoutLinksAndWithUtf8Names) {
  const UploadFiles renamed = renameUploadFiles({dir / "FanMods/Ünïcode Mod/example.png", dir / "FanMods/Ünïcode Mod/notes.txt"});
  EXPECT_EQ(renamed.picture, dir / "FanMods/Ünïcode Mod/example.jpg");
  EXPECT_EQ(renamed.readme, dir / "FanMods/Ünïcode Mod/readme.txt");
  EXPECT_EQ(dir.read("FanMods/Ünïcode Mod/example.jpg"), "PNGDATA");  // content unchanged

  vks::RecordedRunReport report;
  const MadeArchives made = makeModArchives(dir / "Temp/Upload", dir / "FanMods", "UnicodeMod", renamed, &report);
  EXPECT_EQ(made.preview, dir / "Temp/Upload/UnicodeMod_prev.zip");
  EXPECT_EQ(made.full, dir / "Temp/Upload/UnicodeMod_full.zip");
  EXPECT_EQ(namesIn(made.preview), (std::set<std::string>{"readme.txt", "example.jpg"}));
  EXPECT_EQ(namesIn(made.full),
            (std::set<std::string>{"Ünïcode Mod/", "Ünïcode Mod/Data/", "Ünïcode Mod/Data/файл.xml",
                                   "Ünïcode Mod/Empty/", "Ünïcode Mod/example.jpg", "Ünïcode Mod/readme.txt"}));
  EXPECT_EQ(report.done(), report.total());
  const auto flags = centralFlags(made.full);
  ASSERT_TRUE(flags.count("Ünïcode Mod/Data/файл.xml"));
  EXPECT_TRUE(flags.at("Ünïcode Mod/Data/файл.xml") & 0x0800) << "UTF-8 flag";

  // What a player's browser unpacks is the mod as it was.
  TempDir player;
  ASSERT_EQ(vks::files::extractZip(made.full, player.path()), "");
  EXPECT_EQ(player.read("Ünïcode Mod/Data/файл.xml"), "<x/>");
  EXPECT_FALSE(std::filesystem::exists(player / "Ünïcode Mod/link.txt"));

  // Making them again empties the upload folder first.
  dir.write("Temp/Upload/stale.zip", "old");
  makeModArchives(dir / "Temp/Upload", dir / "FanMods", "UnicodeMod", renamed);
  EXPECT_FALSE(std::filesystem::exists(dir / "Temp/Upload/stale.zip"));
}

TEST_F(PackerTest, RenamesNeverReplaceAndPathsFollowTheNewNames) {
  dir.write("FanMods/Ünïcode Mod/example.jpg", "OLDER");
  dir.write("FanMods/Ünïcode Mod/Info.rtf", "{\\rtf1}");
  const UploadFiles renamed = renameUploadFiles({dir / "FanMods/Ünïcode Mod/example.png", dir / "FanMods/Ünïcode Mod/Info.rtf"});
  EXPECT_EQ(renamed.picture, dir / "FanMods/Ünïcode Mod/example.jpg");
  EXPECT_EQ(dir.read("FanMods/Ünïcode Mod/example.jpg"), "OLDER");
  EXPECT_EQ(dir.read("FanMods/Ünïcode Mod/example.png"), "PNGDATA");
  EXPECT_EQ(renamed.readme, dir / "FanMods/Ünïcode Mod/readme.rtf");
  // Upper-case extensions are not renamed.
  dir.write("FanMods/Other/Read.TXT", "x");
  EXPECT_EQ(renameUploadFiles({"", dir / "FanMods/Other/Read.TXT"}).readme, dir / "FanMods/Other/Read.TXT");
}

// Only a folder below FanMods is ever packed: a mod deleted from the list
// ("none"), the launcher's placeholder picture, FanMods itself and links or
// ".." that lead out of it are refused before anything is renamed or written.
TEST_F(PackerTest, PacksNothingOutsideAModFolderBelowFanMods) {
  dir.write("none.png", "placeholder");
  dir.write("vks.ini", "[Main]\r\n1d=secret\r\n");
  dir.write("FanMods/loose.jpg", "in FanMods itself");
  dir.write("Outside/example.jpg", "not a mod");
  std::filesystem::create_directory_symlink(dir / "Outside", dir / "FanMods/Linked");
  dir.write("Temp/Upload/kept.zip", "earlier archive");
  const std::string refused[] = {"none", "", dir / "none.png", dir / "FanMods/loose.jpg",
                                 dir / "FanMods/Linked/example.jpg", dir / "FanMods/../Outside/example.jpg",
                                 dir / "FanMods/Missing/example.jpg"};
  for (const std::string& picture : refused) {
    EXPECT_EQ(modFolderToPack(dir / "FanMods", picture), "") << picture;
    EXPECT_THROW(makeModArchives(dir / "Temp/Upload", dir / "FanMods", "Base", {picture, dir / "vks.ini"}), PackError)
        << picture;
    EXPECT_EQ(dir.read("Temp/Upload/kept.zip"), "earlier archive") << picture;
    EXPECT_FALSE(std::filesystem::exists(dir / "Temp/Upload/Base_full.zip")) << picture;
  }
  EXPECT_EQ(dir.read("none.png"), "placeholder");

  // A mod's own folder is packed; a readme named outside it is not.
  const std::string picture = dir / "FanMods/Ünïcode Mod/example.png";
  EXPECT_EQ(modFolderToPack(dir / "FanMods", picture), dir / "FanMods/Ünïcode Mod");
  const MadeArchives made = makeModArchives(dir / "Temp/Upload", dir / "FanMods", "Base", {picture, dir / "vks.ini"});
  EXPECT_EQ(namesIn(made.preview), std::set<std::string>{"example.jpg"});
  for (const std::string& name : namesIn(made.full)) EXPECT_EQ(name.rfind("Ünïcode Mod/", 0), 0u) << name;
}

TEST(PackerLimits, RefusesWhatOldReadersCannotOpenBeforeWriting) {
  TempDir dir;
  const std::string big = dir.write("Mods/Big/huge.bin", "");
  ASSERT_EQ(::truncate(big.c_str(), (4ll << 30)), 0);  // sparse
  EXPECT_THROW(listModFolder(dir / "Mods", "Big"), PackError);

  std::filesystem::create_directories(dir / "Mods/Many");
  for (int i = 0; i < 65535; ++i) {
    const int fd = ::open((dir / ("Mods/Many/" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // The folder itself and 65,535 files: one entry too many.
  EXPECT_THROW(listModFolder(dir / "Mods", "Many"), PackError);
  std::filesystem::remove(dir / "Mods/Many/0");
  EXPECT_EQ(listModFolder(dir / "Mods", "Many").size(), 65535u);

  // A failed write leaves no archive behind.
  std::vector<PackEntry> missing{{"gone.txt", dir / "gone.txt", 0}};
  EXPECT_THROW(writeZip(dir / "out.zip", missing), PackError);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.zip"));
}

// Mod folders and files named in Latin-1 or CP1251: every name goes into the
// archives as its bytes, without the UTF-8 flag, and unpacks to the same name;
// the picture and readme get their upload names once the archives are made.
TEST(PackerNames, NamesThatAreNotUtf8GoInAsTheirBytes) {
  struct Case {
    const char* label;
    std::string folder, subfolder, file;
  } cases[] = {
      {"Latin-1", "Caf\xE9 No\xEBl", "Donn\xE9" "es", "f\xEAte.xml"},
      {"CP1251", "\xCC\xEE\xE9 \xEC\xEE\xE4", "\xC4\xE0\xED\xED\xFB\xE5", "\xF4\xE0\xE9\xEB.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string mod = "FanMods/" + c.folder + "/";
    dir.write(mod + "Aper\xE7u.png", "PNGDATA");
    dir.write(mod + "Lisez.txt", "readme");
    dir.write(mod + c.subfolder + "/" + c.file, "<x/>");

    const MadeArchives made =
        makeModArchives(dir / "Temp/Upload", dir / "FanMods", "Base", {dir / (mod + "Aper\xE7u.png"), dir / (mod + "Lisez.txt")});

    EXPECT_EQ(made.files.picture, dir / (mod + "example.jpg"));
    EXPECT_EQ(made.files.readme, dir / (mod + "readme.txt"));
    EXPECT_EQ(dir.read(mod + "example.jpg"), "PNGDATA");
    EXPECT_EQ(namesIn(made.preview, ZIP_FL_ENC_RAW), (std::set<std::string>{"readme.txt", "example.jpg"}));
    const std::string top = c.folder + "/";
    EXPECT_EQ(namesIn(made.full, ZIP_FL_ENC_RAW),
              (std::set<std::string>{top, top + c.subfolder + "/", top + c.subfolder + "/" + c.file,
                                     top + "example.jpg", top + "readme.txt"}));
    for (const auto& [name, flags] : centralFlags(made.full)) EXPECT_FALSE(flags & 0x0800) << name;

    // What a player's browser unpacks carries the names the author's folder has.
    TempDir player;
    ASSERT_EQ(vks::files::extractZip(made.full, player.path()), "");
    EXPECT_EQ(player.read(top + c.subfolder + "/" + c.file), "<x/>");
    EXPECT_EQ(player.read(top + "example.jpg"), "PNGDATA");
  }
}

// A folder or file of the mod that cannot be read, or a mod too big for an
// archive, fails the pack with the name and the system's reason before
// anything changes: no archive in the upload folder, and the picture and
// readme keep their names.
TEST(PackerFailures, NothingIsWrittenOrRenamedWhenTheModCannotBeRead) {
  struct Case {
    const char* label;
    std::function<std::string(const TempDir&, const std::string& mod)> spoil;  // gives the path the error names
    std::string reason;
  } cases[] = {
      {"unreadable folder",
       [](const TempDir& dir, const std::string& mod) {
         dir.write(mod + "Verrouill\xE9/a.dat", "a");
         ::chmod((dir / (mod + "Verrouill\xE9")).c_str(), 0);
         return dir / (mod + "Verrouill\xE9");
       },
       std::strerror(EACCES)},
      {"unreadable file",
       [](const TempDir& dir, const std::string& mod) {
         const std::string file = dir.write(mod + "Data/secr\xE8te.dat", "s");
         ::chmod(file.c_str(), 0);
         return file;
       },
       std::strerror(EACCES)},
      {"too big for an archive",
       [](const TempDir& dir, const std::string& mod) {
         const std::string big = dir.write(mod + "huge.bin", "");
         if (::truncate(big.c_str(), (4ll << 30)) != 0) return std::string("no sparse file");
         return std::string();
       },
       "4 GiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string mod = "FanMods/Caf\xE9 No\xEBl/";
    dir.write(mod + "Aper\xE7u.png", "PNGDATA");
    dir.write(mod + "Info.rtf", "{\\rtf1 hi}");
    dir.write("Temp/Upload/earlier.zip", "earlier");
    const std::string named = c.spoil(dir, mod);
    const std::string said = asOrdinaryUser(dir.path(), [&] {
      try {
        makeModArchives(dir / "Temp/Upload", dir / "FanMods", "Base", {dir / (mod + "Aper\xE7u.png"), dir / (mod + "Info.rtf")});
        return std::string("packed");
      } catch (const PackError& e) {
        return std::string("refused: ") + e.what();
      }
    });
    EXPECT_EQ(said.rfind("refused: ", 0), 0u) << said;
    EXPECT_NE(said.find(named), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(vks::test::namesIn(dir / "Temp/Upload"), std::set<std::string>{"earlier.zip"});
    EXPECT_EQ(dir.read(mod + "Aper\xE7u.png"), "PNGDATA");
    EXPECT_EQ(dir.read(mod + "Info.rtf"), "{\\rtf1 hi}");
    EXPECT_FALSE(std::filesystem::exists(dir / (mod + "example.jpg")));
    EXPECT_FALSE(std::filesystem::exists(dir / (mod + "readme.rtf")));
  }
}

// A file that can no longer be read when the archive is written is named
// with the system's reason, and no archive is left.
TEST(PackerFailures, AFileThatTurnsUnreadableWhileWritingIsNamed) {
  TempDir dir;
  const std::string file = dir.write("Mods/Caf\xE9/secr\xE8te.dat", "s");
  const std::string said = asOrdinaryUser(dir.path(), [&] {
    const std::vector<PackEntry> entries = listModFolder(dir / "Mods", "Caf\xE9");
    ::chmod(file.c_str(), 0);
    try {
      writeZip(dir / "out.zip", entries);
      return std::string("packed");
    } catch (const PackError& e) {
      return std::string(e.what());
    }
  });
  EXPECT_NE(said.find(file), std::string::npos) << said;
  EXPECT_NE(said.find(std::strerror(EACCES)), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.zip"));
}

}  // namespace
