// Removal of integrated mods: which fdm.dat lines it acts on, what it keeps,
// and the savegames it parks and brings back.
#include <gtest/gtest.h>

#include <filesystem>

#include "ModsFixture.h"
#include "core/mods/ModList.h"
#include "core/mods/ModRemoval.h"
#include "platform/fs.h"

using namespace vks::mods;
using namespace vks::test;
namespace stdfs = std::filesystem;

// Tests how mod removal picks the fdm.dat lines it may act on and what it does with each. The
// ModsInstallation fixture lays out a launcher folder, a game and a savegame folder in a temporary
// directory. Its integrate call writes the patch files, fdm.dat (patch paths) and flm.dat (mod
// names) in the launcher folder, and copies of both in the savegame folder's sys/. Each removal
// test then calls RemoveIntegratedMods with the fixture's settings and compares snapshots of the
// game data and savegame trees. Path classification is checked through three entry points that
// must agree, and BringBackRecords through its restoring of the records from sys/.
TEST(PatchPaths, PatchNamesInTheDataFoldersAreRemovableWhateverTheirBase) {
  ModsInstallation inst;
  // g is used directly as a prefix, so each case line is built the way integrate builds fdm.dat
  // lines: the game folder followed by a relative path.
  const std::string g = inst.game;
  // Patch means a name directly in Data/common or Data/compiled, with a two-digit .pNN or a .pak
  // ending, other than the game's own archive in that folder. Folder and file names match in any
  // case. OtherName means inside those folders but not such a name: p0x, p100, p5, a bare .pak,
  // readme.txt. Outside is anything else: relative, absolute, with dot segments, doubled or back
  // slashes, control characters, a subfolder, or Data itself.
  struct Case {
    std::string line;
    PatchPathCheck expected;
  } cases[] = {
      {g + "Data/compiled/strings.p03", PatchPathCheck::Patch},
      {g + "DATA/Compiled/STRINGS.P17", PatchPathCheck::Patch},
      {g + "Data/common/ModA.pak", PatchPathCheck::Patch},
      {g + "Data/common/moda.p00", PatchPathCheck::Patch},
      {g + "Data/common/Gone.p99", PatchPathCheck::Patch},  // no mod of that base is listed
      {g + "Data/common/strings.pak", PatchPathCheck::Patch},   // the game reads no strings.pak here
      {g + "Data/compiled/projects.PAK", PatchPathCheck::Patch},
      {g + "Data/compiled/strings.pak", PatchPathCheck::OtherName},  // the game's own archives
      {g + "Data/compiled/STRINGS.Pak", PatchPathCheck::OtherName},
      {g + "data/Common/projects.pak", PatchPathCheck::OtherName},
      {g + "Data/common/ModA.p0x", PatchPathCheck::OtherName},
      {g + "Data/common/ModA.p100", PatchPathCheck::OtherName},
      {g + "Data/common/ModA.p5", PatchPathCheck::OtherName},
      {g + "Data/common/.pak", PatchPathCheck::OtherName},
      {g + "Data/common/readme.txt", PatchPathCheck::OtherName},
      {g + "Data/common/a", PatchPathCheck::OtherName},  // the first half of a broken line
      {"b.p00", PatchPathCheck::Outside},                // and the second
      {"../../etc/passwd", PatchPathCheck::Outside},
      {"/etc/passwd", PatchPathCheck::Outside},
      {g + "Data/common/../../x/ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common/./ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common//ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common/sub/ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common\\ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common/Mod\tA.p00", PatchPathCheck::Outside},
      {g + "Data/common/a\\b.pak", PatchPathCheck::Outside},
      {g + "Data/common/line\nbreak.pak", PatchPathCheck::Outside},
      {g + "Data/ModA.p00", PatchPathCheck::Outside},
      {"Data/common/ModA.p00", PatchPathCheck::Outside},
      {"", PatchPathCheck::Outside},
  };
  // Built once for the game folder. The loop expects it and both free functions to classify each
  // line alike.
  const PatchPathRule rule(g);
  for (const auto& c : cases) {
    EXPECT_EQ(rule.check(c.line), c.expected) << c.line;
    EXPECT_EQ(CheckPatchPath(c.line, g), c.expected) << c.line;
    EXPECT_EQ(PatchPathByName(c.line, g), c.expected) << c.line;  // the copy's rule: the same
  }

  // A link "data" beside "Data" spells the same path but leads elsewhere.
  stdfs::create_directories(inst.tmp / "elsewhere/common");
  stdfs::create_directory_symlink(inst.tmp / "elsewhere", g + "data");
  // CheckPatchPath goes by where the path leads on disk. This spelling leads through the link to a
  // folder outside the game, so it is Outside, even though the name-only cases above accept other
  // spellings of Data. The real Data folder still gives Patch.
  EXPECT_EQ(CheckPatchPath(g + "data/common/ModA.p00", g), PatchPathCheck::Outside);
  EXPECT_EQ(CheckPatchPath(g + "Data/common/ModA.p00", g), PatchPathCheck::Patch);
}

// settings(false) turns SavWorker off, so no savegame is parked. Only the patches and both records
// go.
TEST(ModRemoval, WithoutParkingDeletesTheRecordedPatchesAndTheRecords) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  // Taken after addMod but before integrate. Equality later shows that exactly the integrated
  // patches went, while the game's strings.pak, strings.p00 and projects.pak stayed.
  Tree before = inst.gameData();
  inst.save("made with mods.sav", "kept");
  // strings.p01 and projects.p00 reuse the bases of the game's archives, yet they are patch names
  // and are removed like ModA.p00.
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00", "Data/compiled/strings.p01", "Data/common/projects.p00"});
  // A read-only patch must still be deleted and counted among the three.
  vks::fs::setAttributes(inst.game + "Data/common/ModA.p00", vks::fs::AttrReadOnly);
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(false), report);

  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.Deleted, 3);
  EXPECT_EQ(inst.gameData(), before);
  for (const char* gone : {"fdm.dat", "flm.dat"}) EXPECT_FALSE(vks::fs::exists(inst.app + gone)) << gone;
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["made with mods.sav"], "kept");
  // The records' copies in sys/ go as well, while the savegame itself is untouched.
  EXPECT_EQ(saves.count("sys/fdm.dat") + saves.count("sys/flm.dat"), 0u);
}

// Patches of mods that are no longer listed (the folder was deleted by hand,
// or a new version carries other names) go like any other.
TEST(ModRemoval, TakesOutPatchesOfModsThatAreGone) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  Tree before = inst.gameData();
  // Old is named in flm.dat but has no mod folder, and A's folder is deleted below. No patch here
  // belongs to a listed mod, yet all five go, because lines are judged by path alone. strings.pak
  // in common and projects.pak in compiled are patch names there.
  inst.integrate({"Mod A", "Old"},
                 {"Data/common/ModA.pak", "Data/common/Old.pak", "Data/common/strings.pak", "Data/compiled/Old.p00",
                  "Data/compiled/projects.pak"});
  stdfs::remove_all(inst.app + "FanMods/A");
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(false), report);

  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.Deleted, 5);
  EXPECT_EQ(inst.gameData(), before);
  EXPECT_FALSE(vks::fs::exists(inst.app + "fdm.dat"));
}

// Lines it does not act on touch nothing and stay in fdm.dat, in their order,
// for the player to see at the next removal; the rest goes.
TEST(ModRemoval, LinesItCannotActOnTouchNothingAndStayRecorded) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  // Content outside the game that must survive every refused line leading to it.
  const std::string victim = inst.tmp.write("victim/passwd", "root:x:0:0");
  const std::string g = inst.game;
  // A name with a line break, recorded before such names were refused: its
  // line came apart in two.
  ModsInstallation::write(g + "Data/common/a\nb.p00", "split");
  // A patch-shaped name that is a symlink to the outside file: it must be refused, and neither it
  // nor its target deleted.
  stdfs::create_symlink(victim, g + "Data/common/Link.p00");
  // A folder with a patch name, which the removal does not delete.
  stdfs::create_directories(g + "Data/compiled/Folder.p01/x");
  ModsInstallation::write(g + "Data/common/notes.txt", "game notes");
  // Taken with the odd entries in place, so equality later shows that none of them was removed.
  Tree before = inst.gameData();
  inst.integrate({"Mod A"}, {"Data/common/ModA.pak"});
  // Expected back in Refused, and rewritten into fdm.dat, in exactly this order.
  const std::vector<std::string> refused = {
      g + "Data/common/../../victim/passwd",
      victim,
      g + "Data/compiled/strings.pak",
      g + "DATA/COMMON/Projects.PAK",
      g + "Data/common/a",
      "b.p00",
      g + "Data/common/Link.p00",
      g + "Data/compiled/Folder.p01",
      g + "Data/common/notes.txt",
      g + "Data/common/gone.txt",
      "../../victim/passwd",
  };
  // Among them the integrated patch, and a patch already gone: both lines go.
  std::vector<std::string> record = refused;
  // Placed among the refused lines. The existing patch is deleted and counted, and the missing
  // Gone.p04 is dropped silently. A missing non-patch name such as gone.txt stays refused instead.
  record.insert(record.begin() + 2, {g + "Data/common/ModA.pak", g + "Data/compiled/Gone.p04"});
  // Replaces the fdm.dat that integrate wrote with this hand-made record.
  ModsInstallation::write(inst.app + "fdm.dat", ModsInstallation::lines(record));
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(false), report);

  EXPECT_EQ(result.Deleted, 1);
  EXPECT_EQ(result.Refused, refused);
  // Any refused line makes the run incomplete, even though the one real patch was deleted.
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(inst.tmp.read("victim/passwd"), "root:x:0:0");
  EXPECT_EQ(inst.gameData(), before);
  // fdm.dat now holds only the refused lines, each ending in CRLF. flm.dat is removed regardless.
  EXPECT_EQ(inst.tmp.read("launcher/fdm.dat"), ModsInstallation::lines(refused));
  EXPECT_FALSE(vks::fs::exists(inst.app + "flm.dat"));

  // The next removal sees the same lines again and still touches nothing.
  result = RemoveIntegratedMods(inst.settings(false), report);
  EXPECT_EQ(result.Refused, refused);
  EXPECT_EQ(inst.gameData(), before);
  EXPECT_EQ(inst.tmp.read("launcher/fdm.dat"), ModsInstallation::lines(refused));
}

TEST(ModRemoval, LinesKeptForTheNextRemovalGoOnceTheyCan) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  Tree before = inst.gameData();
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00", "Data/common/ModA.p01"});
  // A folder of that name is not a patch the removal deletes.
  stdfs::remove(inst.game + "Data/common/ModA.p01");
  stdfs::create_directories(inst.game + "Data/common/ModA.p01/x");
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(false), report);

  // Only the folder line is refused. The deleted ModA.p00 line is gone from the record.
  EXPECT_EQ(result.Refused, (std::vector<std::string>{inst.game + "Data/common/ModA.p01"}));
  EXPECT_EQ(inst.tmp.read("launcher/fdm.dat"), inst.game + "Data/common/ModA.p01\r\n");
  EXPECT_FALSE(vks::fs::exists(inst.app + "flm.dat"));

  // Once it is a file, a removal on fdm.dat alone takes it.
  stdfs::remove_all(inst.game + "Data/common/ModA.p01");
  // The same name, now a plain file, becomes deletable on the next run.
  ModsInstallation::write(inst.game + "Data/common/ModA.p01", "patch");
  // This run has fdm.dat but no flm.dat, which was removed by the first run.
  result = RemoveIntegratedMods(inst.settings(false), report);
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.Deleted, 1);
  // With nothing refused, fdm.dat itself is removed.
  EXPECT_FALSE(vks::fs::exists(inst.app + "fdm.dat"));
  EXPECT_EQ(inst.gameData(), before);
}

// Two settings each lack one folder. Either must raise invalid_argument before any file, savegame
// or record changes.
TEST(ModRemoval, UnknownFoldersStopItBeforeAnythingChanges) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  inst.save("a.sav", "a");
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00"});
  Tree data = inst.gameData(), saves = inst.savegames();
  vks::RecordedRunReport report;
  auto noSaves = inst.settings(true);
  // Parking is on here, so the cleared savegame folder is one the run would need.
  noSaves.SaveGamesDir.clear();
  EXPECT_THROW(RemoveIntegratedMods(noSaves, report), std::invalid_argument);
  auto noGame = inst.settings(false);
  noGame.GameDir.clear();
  EXPECT_THROW(RemoveIntegratedMods(noGame, report), std::invalid_argument);
  EXPECT_EQ(inst.gameData(), data);
  EXPECT_EQ(inst.savegames(), saves);
  EXPECT_TRUE(vks::fs::exists(inst.app + "fdm.dat"));
  EXPECT_TRUE(vks::fs::exists(inst.app + "flm.dat"));
}

// With no fdm.dat the run reports NothingInstalled. A lone flm.dat and the savegames stay exactly
// as they were, even with parking on.
TEST(ModRemoval, WithoutFileRecordNothingChanges) {
  ModsInstallation inst;
  ModsInstallation::write(inst.app + "flm.dat", "Mod A\r\n");
  inst.save("a.sav", "a");
  Tree saves = inst.savegames();
  vks::RecordedRunReport report;
  auto result = RemoveIntegratedMods(inst.settings(true), report);
  EXPECT_TRUE(result.NothingInstalled);
  EXPECT_EQ(inst.savegames(), saves);
  EXPECT_EQ(inst.tmp.read("launcher/flm.dat"), "Mod A\r\n");
}

// With parking on, loose savegames move into Mods1 along with a Modslist.txt copied from flm.dat.
// Those parked in NoModsSaves come back to the top level, and that folder disappears. sys stays as
// an empty folder once its record copies are gone.
TEST(ModRemoval, ParksTheSetsSavegamesAndBringsBackThoseWithoutMods) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  inst.save("NoModsSaves/plain.sav", "plain");
  inst.save("with A.sav", "with A");
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00"});
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(true), report);

  EXPECT_TRUE(result.Complete());
  Tree expected = {{"UserOptions.ini", "options"},
                   {"plain.sav", "plain"},
                   {"Mods1", "<dir>"},
                   {"Mods1/with A.sav", "with A"},
                   {"Mods1/Modslist.txt", "Mod A\r\n"},
                   {"sys", "<dir>"}};
  EXPECT_EQ(inst.savegames(), expected);
}

// IntegrationRunning keeps NoModsSaves in place, while savegames made with mods are still parked
// under Mods1.
TEST(ModRemoval, DuringAnIntegrationRunTheSavegamesWithoutModsStayParked) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  inst.save("NoModsSaves/plain.sav", "plain");
  inst.save("with A.sav", "with A");
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00"});
  vks::RecordedRunReport report;
  RemoveIntegratedMods(inst.settings(true, true), report);
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["NoModsSaves/plain.sav"], "plain");
  EXPECT_EQ(saves["Mods1/with A.sav"], "with A");
  EXPECT_EQ(saves.count("plain.sav"), 0u);
}

// fdm.dat alone is enough for the patches to be removed and NoModsSaves to be emptied back.
TEST(ModRemoval, AFileRecordWithoutModRecordIsActedOn) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  Tree before = inst.gameData();
  inst.save("NoModsSaves/plain.sav", "plain");
  inst.save("live.sav", "live");
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00"});
  stdfs::remove(inst.app + "flm.dat");
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(true), report);

  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(inst.gameData(), before);
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["plain.sav"], "plain");
  EXPECT_EQ(saves["live.sav"], "live");  // no list to park it under: it stays
  EXPECT_EQ(saves.count("NoModsSaves"), 0u);
}

// BringBackRecords copies both records from sys/ into the launcher folder only when both are
// there, no fdm.dat line is Outside, and the launcher folder does not already hold both records.
// Otherwise it returns false.
TEST(RecordsFromSaveGames, ComeBackOnlyAsACompleteValidPair) {
  struct Case {
    const char* name;
    bool sysMods, sysFiles, hostile, appHasBoth;
    bool expected;
  } cases[] = {
      {"complete pair", true, true, false, false, true},
      {"mod record alone", true, false, false, false, false},
      {"file record alone", false, true, false, false, false},
      {"hostile file line", true, true, true, false, false},
      {"launcher folder has both", true, true, false, true, false},
  };
  for (const auto& c : cases) {
    ModsInstallation inst;
    // /etc/passwd is Outside for the path rule and so spoils the pair.
    const std::string line = c.hostile ? "/etc/passwd" : inst.game + "Data/common/ModA.p00";
    if (c.sysMods) ModsInstallation::write(inst.saves + "sys/flm.dat", "Mod A\r\n");
    if (c.sysFiles) ModsInstallation::write(inst.saves + "sys/fdm.dat", line + "\r\n");
    if (c.appHasBoth) {
      ModsInstallation::write(inst.app + "flm.dat", "Mine\r\n");
      ModsInstallation::write(inst.app + "fdm.dat", "");
    }
    EXPECT_EQ(BringBackRecords(inst.app, inst.saves, inst.game), c.expected) << c.name;
    if (c.expected) {
      EXPECT_EQ(inst.tmp.read("launcher/flm.dat"), "Mod A\r\n");
      EXPECT_EQ(inst.tmp.read("launcher/fdm.dat"), line + "\r\n");
    } else if (!c.appHasBoth) {
      EXPECT_FALSE(vks::fs::exists(inst.app + "flm.dat")) << c.name;
      EXPECT_FALSE(vks::fs::exists(inst.app + "fdm.dat")) << c.name;
    }
  }
}
