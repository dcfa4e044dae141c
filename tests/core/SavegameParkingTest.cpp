// Savegames parked per mod set: the folder rule, parking on removal and at the
// end of an integration run, and bringing sets back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ModsFixture.h"
#include "core/mods/ModRecords.h"
#include "core/mods/SavegameParking.h"
#include "platform/fs.h"
#include "support/OrdinaryUser.h"
#include "support/TmpfsMount.h"

using namespace vks::mods;
using namespace vks::test;
namespace stdfs = std::filesystem;

namespace {

class SavegameParking : public ::testing::Test {
protected:
  ModsInstallation inst;
  vks::RecordedRunReport report;
  const std::vector<std::string> setAB{"Mod A", "Mod B"};
};

}  // namespace

TEST(SavegameFolder, FollowsChangeSavAndSavedGames) {
  TempDir tmp;
  const std::string game = tmp / "game/", docs = tmp / "user/Documents/";
  stdfs::create_directories(game);
  stdfs::create_directories(docs);

  // With true, the folder under the game folder is created and returned with a trailing slash.
  EXPECT_EQ(SaveGamesFolder(true, game, docs), game + "Saves/Orvex/SaveGames/");
  EXPECT_TRUE(vks::fs::directoryExists(game + "Saves/Orvex/SaveGames"));

  EXPECT_EQ(SaveGamesFolder(false, game, docs), docs + "Orvex/SaveGames/");
  EXPECT_TRUE(vks::fs::directoryExists(docs + "Orvex/SaveGames"));

  // Once Saved Games exists beside the documents folder, the path moves there. This holds even
  // though Saved Games has no Orvex folder yet.
  stdfs::create_directories(tmp / "user/Saved Games");
  EXPECT_EQ(SaveGamesFolder(false, game, docs), tmp / "user/Saved Games/Orvex/SaveGames/");

  // The file Saves stands where a folder must be created, so EInOutError is thrown.
  tmp.write("blocked/Saves", "a file where the folder belongs");
  EXPECT_THROW(SaveGamesFolder(true, tmp / "blocked/", docs), EInOutError);
}

TEST_F(SavegameParking, RemovalParksEverySavegameButTheOptionsFile) {
  inst.save("one.sav", "1");
  inst.save("userOptions.INI", "moved like any savegame");
  inst.save("keep/inner.sav", "subfolders stay");
  // Only the exact spelling UserOptions.ini stays. userOptions.INI is parked like a savegame,
  // subfolders stay where they are, and Moved counts the two files.
  auto result = ParkModSetSaves(inst.saves, setAB, report);

  EXPECT_EQ(result.Moved, 2);
  EXPECT_TRUE(result.NotMoved.empty());
  // "<dir>" marks a folder in the tree. Modslist.txt lists the set one mod per line, each ending
  // in CR LF.
  Tree expected = {{"UserOptions.ini", "options"},       {"keep", "<dir>"},
                   {"keep/inner.sav", "subfolders stay"}, {"Mods1", "<dir>"},
                   {"Mods1/one.sav", "1"},               {"Mods1/userOptions.INI", "moved like any savegame"},
                   {"Mods1/Modslist.txt", "Mod A\r\nMod B\r\n"}};
  EXPECT_EQ(inst.savegames(), expected);
}

TEST_F(SavegameParking, RemovalWithoutSavegamesLeavesNoFolder) {
  // With nothing to park, no Mods folder and no Modslist.txt are created.
  auto result = ParkModSetSaves(inst.saves, setAB, report);
  EXPECT_EQ(result.Moved, 0);
  EXPECT_EQ(inst.savegames(), (Tree{{"UserOptions.ini", "options"}}));
}

TEST_F(SavegameParking, RemovalTakesTheFirstFreeNumber) {
  inst.save("Mods1/Modslist.txt", "X\r\n");
  inst.save("Mods1/x.sav", "x");
  inst.save("Mods3/Modslist.txt", "Y\r\n");
  inst.save("Mods3/y.sav", "y");
  inst.save("new.sav", "n");
  // Mods1 and Mods3 are taken, so the first free number, 2, is used rather than 4.
  ParkModSetSaves(inst.saves, setAB, report);
  EXPECT_EQ(inst.tmp.read("docs/Orvex/SaveGames/Mods2/new.sav"), "n");
  EXPECT_EQ(inst.tmp.read("docs/Orvex/SaveGames/Mods2/Modslist.txt"), "Mod A\r\nMod B\r\n");
  EXPECT_EQ(ParkedSetNumbers(inst.saves), (std::vector<int>{1, 2, 3}));
}

// At the end of a run with false, the live savegames go to NoModsSaves. Every parked set whose
// list equals the installed set line for line is brought back and its folder removed. Mods1
// (reversed), Mods2 (one more mod) and Mods7 (first line differs) stay parked.
TEST_F(SavegameParking, IntegrationParksWithoutModsAndBringsBackEveryMatchingSet) {
  inst.save("plain.sav", "no mods");
  inst.save("Mods1/Modslist.txt", "Mod B\r\nMod A\r\n");  // order counts
  inst.save("Mods1/ba.sav", "ba");
  inst.save("Mods2/Modslist.txt", "Mod A\r\nMod B\r\nMod C\r\n");
  inst.save("Mods2/abc.sav", "abc");
  inst.save("Mods4/Modslist.txt", "Mod A\r\nMod B\r\n");  // beyond a gap
  inst.save("Mods4/ab1.sav", "ab1");
  inst.save("Mods6/Modslist.txt", "Mod A\r\nMod B\r\n");
  inst.save("Mods6/ab2.sav", "ab2");
  inst.save("Mods7/Modslist.txt", "Mod X\r\nMod B\r\n");  // only the first line differs
  inst.save("Mods7/xb.sav", "xb");

  auto result = ParkAfterIntegration(inst.saves, setAB, false, report);

  EXPECT_TRUE(result.NotMoved.empty());
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["NoModsSaves/plain.sav"], "no mods");
  EXPECT_EQ(saves["ab1.sav"], "ab1");
  EXPECT_EQ(saves["ab2.sav"], "ab2");
  EXPECT_EQ(saves.count("Mods4"), 0u);
  EXPECT_EQ(saves.count("Mods6"), 0u);
  for (const char* kept : {"Mods1/ba.sav", "Mods2/abc.sav", "Mods7/xb.sav"}) EXPECT_EQ(saves.count(kept), 1u) << kept;
  // No parking.dat is left once the run finishes.
  EXPECT_EQ(saves.count("sys/parking.dat"), 0u);
  EXPECT_EQ(saves["UserOptions.ini"], "options");
}

// A parking folder on another disk (a mount, or a link to a folder there):
// the savegames move into it and back whole, none is left behind.
TEST_F(SavegameParking, ParkingFolderOnAnotherFileSystem) {
  // The first pass mounts the other disk as NoModsSaves itself. The second mounts it beside the
  // saves and makes NoModsSaves a link to it. In both, a move between file systems cannot be a
  // rename, so the 100000-byte file checks that the data arrives whole.
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "NoModsSaves a link to another disk" : "NoModsSaves mounted");
    ModsInstallation here;
    const std::string big(100000, 'p');
    here.save("plain.sav", big);
    here.save("other.sav", "other");
    TmpfsMount disk(throughLink ? here.tmp / "disk" : here.saves + NoModsFolder);
    // Mounting needs rights the test may lack; the reason is shown with the skip.
    if (!disk.mounted()) GTEST_SKIP() << disk.error();
    if (throughLink) stdfs::create_directory_symlink(here.tmp / "disk", here.saves + NoModsFolder);

    auto parked = ParkAfterIntegration(here.saves, setAB, false, report);
    EXPECT_TRUE(parked.NotMoved.empty());
    EXPECT_EQ(parked.Moved, 2);
    Tree saves = here.savegames();
    // Neither savegame is left in the saves folder after parking.
    EXPECT_EQ(saves.count("plain.sav") + saves.count("other.sav"), 0u);
    EXPECT_TRUE(here.tmp.read("docs/Orvex/SaveGames/NoModsSaves/plain.sav") == big);

    // Bringing back moves both files out of the mounted folder again, with their full content.
    auto back = BringBackNoModsSaves(here.saves, report);
    EXPECT_TRUE(back.NotMoved.empty());
    EXPECT_EQ(back.Moved, 2);
    EXPECT_TRUE(here.tmp.read("docs/Orvex/SaveGames/plain.sav") == big);
    EXPECT_EQ(here.tmp.read("docs/Orvex/SaveGames/other.sav"), "other");
  }
}

// A folder without Modslist.txt and an empty folder do not stop the search for matching sets. The
// listless Mods1 keeps its savegame, the empty Mods2 is removed, and Mods3 is brought back.
TEST_F(SavegameParking, ListlessAndEmptyFoldersDoNotHideALaterSet) {
  inst.save("Mods1/orphan.sav", "no list");
  stdfs::create_directories(inst.saves + "Mods2");
  inst.save("Mods3/Modslist.txt", "Mod A\r\nMod B\r\n");
  inst.save("Mods3/ab.sav", "ab");

  ParkAfterIntegration(inst.saves, setAB, true, report);

  Tree saves = inst.savegames();
  EXPECT_EQ(saves["ab.sav"], "ab");
  EXPECT_EQ(saves["Mods1/orphan.sav"], "no list");
  EXPECT_EQ(saves.count("Mods2"), 0u);  // empty: removed
  EXPECT_EQ(saves.count("Mods3"), 0u);
}

TEST_F(SavegameParking, ALeftoverNoModsSavesIsParkedIntoAndNeverOverwritten) {
  inst.save("NoModsSaves/old.sav", "parked earlier");
  inst.save("NoModsSaves/same.sav", "parked copy");
  inst.save("same.sav", "live copy");
  inst.save("fresh.sav", "fresh");

  // A NoModsSaves left from earlier is parked into. same.sav already exists there, so the live
  // copy stays put and is listed by its full path. The report gets one warning.
  auto result = ParkAfterIntegration(inst.saves, setAB, false, report);

  EXPECT_EQ(result.NotMoved, (std::vector<std::string>{inst.saves + "same.sav"}));
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["same.sav"], "live copy");
  EXPECT_EQ(saves["NoModsSaves/same.sav"], "parked copy");
  EXPECT_EQ(saves["NoModsSaves/old.sav"], "parked earlier");
  EXPECT_EQ(saves["NoModsSaves/fresh.sav"], "fresh");
  EXPECT_EQ(report.count(vks::MessageLevel::Warning), 1);
}

TEST_F(SavegameParking, BringingBackNeverReplacesALiveSavegame) {
  inst.save("NoModsSaves/a.sav", "parked a");
  inst.save("NoModsSaves/b.sav", "parked b");
  inst.save("a.sav", "live a");
  inst.save("NoModsSaves/c.sav", "parked c");
  inst.save("C.SAV", "live C");  // the same name to the game
  // Bringing back skips any name already live, comparing without letter case as the game does.
  // Moved counts only b.sav, and NotMoved lists the others in folder order.
  auto result = BringBackNoModsSaves(inst.saves, report);
  EXPECT_EQ(result.Moved, 1);
  EXPECT_EQ(result.NotMoved,
            (std::vector<std::string>{inst.saves + "NoModsSaves/a.sav", inst.saves + "NoModsSaves/c.sav"}));
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["a.sav"], "live a");
  EXPECT_EQ(saves["b.sav"], "parked b");
  EXPECT_EQ(saves["NoModsSaves/a.sav"], "parked a");  // the folder stays with what did not move
  EXPECT_EQ(saves["C.SAV"], "live C");

  // A parked set keeps its list while a savegame of it is still there.
  inst.save("Mods1/Modslist.txt", "Mod A\r\nMod B\r\n");
  inst.save("Mods1/b.sav", "set b");
  inst.save("Mods1/d.sav", "set d");
  // Called with true, the live savegames stay in place, and b.sav still reads "parked b". The
  // set's b.sav is not moved over it, while d.sav moves.
  result = ParkAfterIntegration(inst.saves, setAB, true, report);
  saves = inst.savegames();
  EXPECT_EQ(saves["b.sav"], "parked b");
  EXPECT_EQ(saves["d.sav"], "set d");
  EXPECT_EQ(saves["Mods1/b.sav"], "set b");
  EXPECT_EQ(saves["Mods1/Modslist.txt"], "Mod A\r\nMod B\r\n");
}

// A parking.dat left in sys marks an interrupted parking. Recovering with true moves what was left
// behind into NoModsSaves and removes the mark.
TEST_F(SavegameParking, AFreshStartFinishesAnInterruptedParking) {
  inst.save("sys/parking.dat", "");
  inst.save("NoModsSaves/moved.sav", "moved");
  inst.save("left.sav", "left behind");
  RecoverInterruptedParking(inst.saves, true, report);
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["NoModsSaves/left.sav"], "left behind");
  EXPECT_EQ(saves.count("left.sav"), 0u);
  EXPECT_EQ(saves.count("sys/parking.dat"), 0u);
  EXPECT_EQ(saves["UserOptions.ini"], "options");

  // With no set installed the live savegames are where they belong.
  MarkSavegamesWithoutMods(inst.saves);
  inst.save("live.sav", "live");
  // With false the live savegame stays in place, and no parking.dat remains.
  RecoverInterruptedParking(inst.saves, false, report);
  saves = inst.savegames();
  EXPECT_EQ(saves["live.sav"], "live");
  EXPECT_EQ(saves.count("sys/parking.dat"), 0u);
}

// A parked folder the player may not read keeps its savegames and is named
// with the system's reason among those not moved, never passed over; the
// other savegames move as usual. Tried as the user "nobody" (the superuser
// reads everything).
TEST_F(SavegameParking, AParkedFolderThatCannotBeReadIsNamedAndKeepsItsSavegames) {
  struct Case {
    const char* what;
    const char* folder;  // below the savegame folder
    // 0444 lets the folder's names be listed but not entered, and 0 allows neither.
    mode_t mode;
    bool bringBackNoMods;  // else the end of an integration run
  } cases[] = {
      {"matching set that may not be read", "Mods1", 0, false},
      {"matching set that may be listed, not entered", "Mods1", 0444, false},
      {"savegames without mods that may not be read", "NoModsSaves", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModsInstallation in;
    in.save("live.sav", "live");
    in.save("Mods1/Modslist.txt", "Mod A\r\nMod B\r\n");
    in.save("Mods1/ab.sav", "ab");
    in.save("NoModsSaves/plain.sav", "plain");
    const std::string folder = in.saves + c.folder;
    const std::string outcome = asOrdinaryUser(in.tmp.path(), [&] {
      ::chmod(folder.c_str(), c.mode);
      vks::RecordedRunReport recorded;
      const ParkingResult result = c.bringBackNoMods ? BringBackNoModsSaves(in.saves, recorded)
                                                     : ParkAfterIntegration(in.saves, setAB, true, recorded);
      ::chmod(folder.c_str(), 0755);
      std::string text;
      for (const auto& n : result.NotMoved) text += "not moved " + n + "\n";
      for (const auto& [level, message] : recorded.messages()) text += message + "\n";
      return text;
    });
    // In the C locale this reads the folder path, "/: " and "Permission denied".
    const std::string named = folder + "/: " + std::strerror(EACCES);
    // The folder appears once in NotMoved and once in the report, not once per savegame, and no
    // other message is made.
    EXPECT_EQ(outcome, "not moved " + named + "\nCannot read " + named + "\n");
    Tree saves = in.savegames();
    EXPECT_EQ(saves["Mods1/ab.sav"], "ab");
    EXPECT_EQ(saves["NoModsSaves/plain.sav"], "plain");
    EXPECT_EQ(saves["live.sav"], "live");
  }
}
