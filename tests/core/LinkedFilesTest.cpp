// A player's file kept as a symbolic link: every writer replaces the file
// the link leads to, beside it, keeping its owner and mode, and the link
// stays a link.
#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/game/GameSettingsTune.h"
#include "core/game/XmlSettings.h"
#include "IntegrationFixture.h"
#include "core/mods/HeldIniFile.h"
#include "core/mods/ModList.h"
#include "core/online/PreviewCache.h"
#include "files/AtomicFile.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "support/FileTree.h"
#include "support/TempDir.h"

using namespace vks::test;

namespace {

const std::string ConfigXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<options\r\n"
    "  Version=\"1\">\r\n"
    "<Render\r\n"
    "  Width=\"800\">\r\n"
    "</Render>\r\n"
    "</options>\r\n";

// readlink does not end the buffer with a NUL, so the text is cut to the n bytes it returned; on
// failure the result is empty, which never equals a link text the tests make, so a missing link
// fails the comparison.
std::string linkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

// One row of the table below: before is written into elsewhere/, write is called with the path of
// the link in player/, and after must then be found in the file the link leads to.
struct Writer {
  const char* name;
  const char* file;     // in the player's folder, where the link stands
  std::string before;   // what the linked file holds
  std::function<void(TempDir& dir, const std::string& path)> write;
  std::string after;    // text the new contents hold
  // The default matches the 0640 set on the linked file before each write, so a writer that
  // replaces the file must carry its mode over; the copy row uses 0604 to show that a copy takes
  // the source's mode instead.
  mode_t mode = 0640;   // of the new file: the replaced file's, for a copy the source's
};

}  // namespace

// Eight writers times three link shapes gives 24 runs, each in a fresh TempDir, so no run sees
// files left by another.
TEST(LinkedFiles, EveryWriterReplacesWhatTheLinkLeadsTo) {
  const std::vector<Writer> writers = {
      {"settings xml line", "configuser.xml", ConfigXml,
       [](TempDir&, const std::string& path) {
         ASSERT_TRUE(vks::game::OXMLWriteValue(path, "options", "Render", "Width", "1024"));
       },
       "Width=\"1024\""},
      {"settings xml document", "configuser.xml", ConfigXml,
       [](TempDir&, const std::string& path) {
         auto doc = vks::game::XmlSettingsDocument::load(path);
         ASSERT_TRUE(doc.write("options", "Render", "Height", "600"));
         ASSERT_TRUE(doc.save(path));
       },
       "Height=\"600\""},
      {"settings restored from the backup", "configuser.xml", ConfigXml,
       [](TempDir& dir, const std::string& path) {
         // The backup is written in the TempDir's root, outside both player/ and elsewhere/, and
         // its contents replace the linked file entirely.
         vks::game::restoreConfigBackup(dir.write("backup.xml", "<options\r\n  Restored=\"1\">\r\n</options>\r\n"),
                                        path);
       },
       "Restored=\"1\""},
      {"launcher ini", "vks.ini", "[Main]\r\nLang=English\r\n",
       [](TempDir&, const std::string& path) {
         // The ini layer keeps a cache, and this row runs three times, once per shape, so the
         // cache is cleared before every write.
         vks::ini::clearCache();
         vks::ini::writeString(path, "Main", "Lang", "German");
       },
       "Lang=German"},
      {"logo videos list", "logo.ini", "",
       [](TempDir&, const std::string& path) { vks::game::writeLogoVideos(path, true); }, "logo_01.bik"},
      {"logo videos list emptied", "logo.ini", "logo_01.bik\r\n",
       [](TempDir&, const std::string& path) { vks::game::writeLogoVideos(path, false); }, ""},
      {"held ini", "UserOptions.ini", "[Game]\r\nSpeed=1\r\n",
       [](TempDir&, const std::string& path) {
         auto ini = vks::mods::HeldIniFile::load(path);
         ASSERT_TRUE(ini.writeString("Game", "Speed", "2"));
         ini.save(path);
       },
       "Speed=2"},
      {"preview copied over the mod's picture", "example.jpg", "old picture",
       [](TempDir& dir, const std::string& path) {
         // The source lies in cache/ with mode 0604 rather than 0640, so the expected mode shows
         // whether the result took the source's mode or the replaced file's.
         const std::string source = dir.write("cache/example.jpg", "new picture");
         ASSERT_EQ(chmod(source.c_str(), 0604), 0);
         ASSERT_TRUE(vks::online::copyOverAtomically(source, path));
       },
       "new picture", 0604},
  };
  // How the player made the link: straight, by a relative name, through a
  // second link.
  enum class Shape { Absolute, Relative, Chain };
  for (const Writer& w : writers) {
    for (Shape shape : {Shape::Absolute, Shape::Relative, Shape::Chain}) {
      SCOPED_TRACE(std::string(w.name) + (shape == Shape::Absolute   ? ", absolute link"
                                          : shape == Shape::Relative ? ", relative link"
                                                                     : ", chain of links"));
      TempDir dir;
      // The real file lives in elsewhere/; writing player/.keep only creates the player folder,
      // where the link is placed.
      const std::string real = dir.write(std::string("elsewhere/") + w.file, w.before);
      dir.write("player/.keep", "");
      const std::string path = dir / (std::string("player/") + w.file);
      // The relative text is resolved from player/, so ../elsewhere/ reaches the real file; the
      // chain's link points at player/hop, which does not yet exist and is linked to the real file
      // below.
      const std::string text = shape == Shape::Absolute   ? real
                               : shape == Shape::Relative ? std::string("../elsewhere/") + w.file
                                                          : dir / "player/hop";
      ASSERT_EQ(symlink(text.c_str(), path.c_str()), 0);
      if (shape == Shape::Chain) {
        // symlink does not need its target to exist, so the first link could be made before hop.
        ASSERT_EQ(symlink(real.c_str(), (dir / "player/hop").c_str()), 0);
      }
      // The mode is set after writing, so it is 0640 whatever the process umask gave the new file.
      ASSERT_EQ(chmod(real.c_str(), 0640), 0);
      // Only root may give a file to another owner; the two ids are arbitrary and are checked
      // again after the write, and other users skip both steps.
      const bool root = geteuid() == 0;
      if (root) {
        ASSERT_EQ(chown(real.c_str(), 4321, 4322), 0);
      }

      w.write(dir, path);

      struct stat st{};
      // lstat looks at the link itself rather than at the file it leads to.
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a plain file";
      // The link text must be exactly what was made, so a relative link stays relative and the
      // chain still passes through hop.
      EXPECT_EQ(linkText(path), text);
      // Reading under elsewhere/ checks the real file, not a file that may have been put where the
      // link stood.
      const std::string now = dir.read(std::string("elsewhere/") + w.file);
      EXPECT_NE(now, w.before) << "the linked file kept its old contents";
      EXPECT_NE(now.find(w.after), std::string::npos) << now;
      // stat follows the link, or both links of a chain, to the replaced file.
      ASSERT_EQ(stat(real.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, w.mode);
      if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
      }
      // Both folders are checked, because a writer that replaces the real file works beside it in
      // elsewhere/, not in player/ where the link stands.
      EXPECT_FALSE(holdsTemporary(dir / "player"));
      EXPECT_FALSE(holdsTemporary(dir / "elsewhere"));
    }
  }
}

// The records brought back from the savegames are written only where none
// stands; a link that leads to no file yet gets its file where it points.
TEST(LinkedFiles, RecordsBroughtBackLandWhereTheirLinksPoint) {
  TempDir dir;
  const std::string app = dir / "launcher/";
  const std::string game = dir / "game/";
  const std::string saves = dir / "saves/";
  dir.write("game/Data/common/projects.pak", "game");
  dir.write("saves/sys/flm.dat", "Mod A\r\n");
  dir.write("saves/sys/fdm.dat", game + "Data/common/ModA.p00\r\n");
  dir.write("launcher/.keep", "");
  dir.write("records/.keep", "");
  // Both links lead into records/, which holds only .keep, so each link leads to no file yet.
  for (const char* name : {"flm.dat", "fdm.dat"})
    ASSERT_EQ(symlink((dir / "records/" + name).c_str(), (app + name).c_str()), 0);

  EXPECT_TRUE(vks::mods::BringBackRecords(app, saves, game));

  for (const char* name : {"flm.dat", "fdm.dat"}) {
    SCOPED_TRACE(name);
    struct stat st{};
    ASSERT_EQ(lstat((app + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The file at the link's target must equal the record from saves/sys, so the record was
    // written through the dangling link and did not replace it.
    EXPECT_EQ(dir.read(std::string("records/") + name), dir.read(std::string("saves/sys/") + name));
  }
  EXPECT_FALSE(holdsTemporary(app));
  EXPECT_FALSE(holdsTemporary(dir / "records"));
}

// Records kept as links, in the launcher folder and beside the savegames:
// a run writes where they lead, the removal deletes what they lead to, and
// the links stay for the next run.
TEST(LinkedFiles, RecordsKeptAsLinksStayLinksThroughRunsAndRemovals) {
  vks::test::IntegrationInstallation in;
  const std::string mod = in.mod("Mod A", {{"common/a.p0x", "a"}});
  const std::string patch = in.game.root + "Data/common/a.pak";
  std::filesystem::create_directories(in.saves + "sys");
  in.tmp.write("records/.keep", "");
  struct Record {
    std::string link, target, contents;
  };
  // Four links: two in the launcher folder and two in saves/sys, each leading to its own file in
  // records/ that does not exist before the first run.
  const std::vector<Record> records = {
      {in.app + "flm.dat", in.tmp / "records/flm.dat", "Mod A\r\n"},
      {in.app + "fdm.dat", in.tmp / "records/fdm.dat", patch + "\r\n"},
      {in.saves + "sys/flm.dat", in.tmp / "records/sys-flm.dat", "Mod A\r\n"},
      {in.saves + "sys/fdm.dat", in.tmp / "records/sys-fdm.dat", patch + "\r\n"},
  };
  for (const Record& r : records) {
    ASSERT_EQ(symlink(r.target.c_str(), r.link.c_str()), 0);
  }
  // With filled true, each target must hold the expected record; with false, the target must be
  // gone while the link itself remains. RecordsExist in the launcher folder must follow the same
  // flag.
  auto expectLinks = [&](const char* when, bool filled) {
    for (const Record& r : records) {
      SCOPED_TRACE(std::string(when) + ": " + r.link);
      struct stat st{};
      ASSERT_EQ(lstat(r.link.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a plain file";
      EXPECT_EQ(linkText(r.link), r.target);
      if (filled)
        EXPECT_EQ(vks::fs::readFile(r.target).value_or("<none>"), r.contents);
      else
        EXPECT_FALSE(std::filesystem::exists(r.target)) << "the record stayed where the link leads";
    }
    EXPECT_EQ(vks::mods::RecordsExist(in.app), filled);
  };
  // Two rounds show that the links left after a removal still work for the next run.
  for (const char* round : {"first run", "second run"}) {
    vks::RunReport quiet;
    const auto result = vks::mods::RunIntegration(in.settings({{"Mod A", mod}}, false), quiet);
    EXPECT_TRUE(result.Complete()) << round << ": " << result.Error;
    expectLinks(round, true);
    EXPECT_TRUE(in.freshStartAndRemoval(false).Complete()) << round;
    expectLinks(round, false);
    // The removal also deletes the patch placed in the game's Data/common folder.
    EXPECT_FALSE(std::filesystem::exists(patch)) << round;
  }
}
