/*
 * TModRecordWriter keeps two records in the launcher folder, one line per mod name (AddMod) and
 * one per patch file path (AddFile, AddFiles), each ended by CR LF. Open empties both records,
 * even a read-only one, and deletes the stale copies under the savegame folder's sys/. Close
 * finishes the records, and CopyToSaveGames then copies them into sys/. CopyToSaveGames returns a
 * message for each copy it could not make, and throws EInOutError when sys/ itself cannot be made.
 * ReadRecordLines reads a record back and accepts CR LF, LF or a lone CR as line ends.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/mods/ModRecords.h"
#include "platform/fs.h"
#include "support/TempDir.h"

using namespace vks::mods;
using vks::test::TempDir;

TEST(ModRecords, WritesBothRecordsWithCrLfAndCopiesThemToSys) {
  TempDir app, saves;
  app.write("flm.dat", "Old mod\r\n");
  app.write("fdm.dat", "/old/path\r\n");
  saves.write("sys/flm.dat", "stale");
  // A read-only record must still be emptied by Open.
  vks::fs::setAttributes(app / "flm.dat", vks::fs::AttrReadOnly);
  {
    TModRecordWriter w(app.path(), saves.path());
    w.Open();
    EXPECT_EQ(app.read("flm.dat"), "");
    EXPECT_EQ(app.read("fdm.dat"), "");
    // Open has already removed the stale copy in sys/, so copies from an earlier run never outlive
    // a new one.
    EXPECT_FALSE(vks::fs::exists(saves / "sys/flm.dat"));
    w.AddMod("First mod");
    w.AddFile("/game/Data/common/projects.p03");
    w.AddFile("/game/Data/compiled/strings.p01");
    w.AddMod("Second");
    w.Close();
    // An empty vector means that both copies were made.
    EXPECT_EQ(w.CopyToSaveGames(), std::vector<std::string>{});
  }
  EXPECT_EQ(app.read("flm.dat"), "First mod\r\nSecond\r\n");
  EXPECT_EQ(app.read("fdm.dat"), "/game/Data/common/projects.p03\r\n/game/Data/compiled/strings.p01\r\n");
  EXPECT_EQ(saves.read("sys/flm.dat"), app.read("flm.dat"));
  EXPECT_EQ(saves.read("sys/fdm.dat"), app.read("fdm.dat"));
  EXPECT_TRUE(RecordsExist(app.path()));
  EXPECT_EQ(ReadRecordLines(app / "flm.dat"), (std::vector<std::string>{"First mod", "Second"}));
}

TEST(ModRecords, EmptyRunLeavesEmptyRecordsEverywhere) {
  TempDir app, saves;
  // The savegame path ends in a slash and names a folder that does not exist yet; the copies still
  // land in slot1/sys/.
  TModRecordWriter w(app.path(), saves / "slot1/");
  w.Open();
  w.Close();
  EXPECT_EQ(w.CopyToSaveGames(), std::vector<std::string>{});
  EXPECT_EQ(app.read("flm.dat"), "");
  EXPECT_EQ(app.read("fdm.dat"), "");
  EXPECT_EQ(saves.read("slot1/sys/flm.dat"), "");
  EXPECT_EQ(saves.read("slot1/sys/fdm.dat"), "");
}

TEST(ModRecords, FailuresRaiseInOutError) {
  TempDir app;
  app.write("blocker", "");
  // The launcher folder does not exist, so Open cannot create the records.
  TModRecordWriter w(app / "missing/folder/", app / "blocker/");
  EXPECT_THROW(w.Open(), EInOutError);
  TModRecordWriter v(app.path(), app / "blocker/");
  // Open and Close succeed even though the savegame path lies below a file; that path is first
  // used by CopyToSaveGames.
  v.Open();
  v.Close();
  EXPECT_THROW((void)v.CopyToSaveGames(), EInOutError);  // sys cannot be made below a file
  // Writing after Close throws rather than being dropped.
  EXPECT_THROW(v.AddMod("after close"), EInOutError);
  // A missing record reads as no lines, not as an error.
  EXPECT_EQ(ReadRecordLines(app / "none.dat"), std::vector<std::string>{});
  app.write("mixed.dat", "a\r\nb\nc\rd");
  EXPECT_EQ(ReadRecordLines(app / "mixed.dat"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Lines withdrawn leave the record at once; the lines after them go to the
// record that replaced it.
TEST(ModRecords, WithdrawnFilesLeaveTheRecordAtOnce) {
  TempDir app, saves;
  TModRecordWriter w(app.path(), saves.path());
  w.Open();
  w.AddFile("/g/Data/common/a.pak");
  w.AddFiles({"/g/Data/common/b.pak", "/g/Data/common/c.pak", "/g/Data/common/a.pak"});
  // Of the two a.pak lines, the earlier one, added by AddFile, stays, and c.pak goes; the record
  // on disk already shows this before Close.
  w.WithdrawFiles({"/g/Data/common/a.pak", "/g/Data/common/c.pak"});
  EXPECT_EQ(app.read("fdm.dat"), "/g/Data/common/a.pak\r\n/g/Data/common/b.pak\r\n");
  w.AddFiles({"/g/Data/common/d.pak"});
  // An empty withdrawal leaves the record as it was, and later additions still append.
  w.WithdrawFiles({});
  w.AddFile("/g/Data/compiled/e.pak");
  w.Close();
  EXPECT_EQ(app.read("fdm.dat"),
            "/g/Data/common/a.pak\r\n/g/Data/common/b.pak\r\n/g/Data/common/d.pak\r\n/g/Data/compiled/e.pak\r\n");
}

// A copy that cannot be put into sys/ is named with the reason; the other
// copy and the records in the launcher folder are made all the same.
TEST(ModRecords, FailedCopiesToSysAreReported) {
  // Each record in turn has a folder in place of its copy, so that copy fails with EISDIR while
  // the other copy goes through.
  for (const char* blocked : {ModListRecord, FileListRecord}) {
    TempDir app, saves;
    saves.write(std::string("sys/") + blocked + "/kept.sav", "a folder in the copy's place");
    TModRecordWriter w(app.path(), saves.path());
    w.Open();
    w.AddMod("Mod");
    w.AddFile("/game/Data/common/mod.pak");
    w.Close();
    const std::vector<std::string> failed = w.CopyToSaveGames();
    // A blocked copy is returned as a message and not thrown, unlike the case at 560 where sys/
    // itself could not be made.
    ASSERT_EQ(failed.size(), 1u) << blocked;
    EXPECT_NE(failed[0].find(saves / "sys/" + blocked), std::string::npos) << failed[0];
    EXPECT_NE(failed[0].find(std::strerror(EISDIR)), std::string::npos) << failed[0];
    // The folder in the copy's place is neither replaced nor emptied.
    EXPECT_EQ(saves.read(std::string("sys/") + blocked + "/kept.sav"), "a folder in the copy's place");
    const char* other = blocked == ModListRecord ? FileListRecord : ModListRecord;
    EXPECT_EQ(saves.read(std::string("sys/") + other), app.read(other)) << blocked;
    EXPECT_EQ(app.read("flm.dat"), "Mod\r\n");
  }
}
