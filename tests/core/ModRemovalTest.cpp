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

TEST(PatchPaths, OnlyLauncherPatchesInTheDataFoldersAreRemovable) {
  ModsInstallation inst;
  const std::string g = inst.game;
  const std::vector<std::string> bases = {"strings", "projects", "ModA"};
  struct Case {
    std::string line;
    PatchPathCheck expected;
  } cases[] = {
      {g + "Data/compiled/strings.p03", PatchPathCheck::Patch},
      {g + "DATA/Compiled/STRINGS.P17", PatchPathCheck::Patch},
      {g + "Data/common/ModA.pak", PatchPathCheck::Patch},
      {g + "Data/common/moda.p00", PatchPathCheck::Patch},
      {g + "Data/compiled/strings.pak", PatchPathCheck::OtherName},  // the game's own archive
      {g + "Data/common/projects.pak", PatchPathCheck::OtherName},
      {g + "Data/common/Other.p01", PatchPathCheck::OtherName},
      {g + "Data/common/ModA.p0x", PatchPathCheck::OtherName},
      {g + "Data/common/ModA.p100", PatchPathCheck::OtherName},
      {g + "Data/common/readme.txt", PatchPathCheck::OtherName},
      {"../../etc/passwd", PatchPathCheck::Outside},
      {"/etc/passwd", PatchPathCheck::Outside},
      {g + "Data/common/../../x/ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common/./ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common//ModA.p00", PatchPathCheck::Outside},
      {g + "Data/common/sub/ModA.p00", PatchPathCheck::Outside},
      {g + "Data/ModA.p00", PatchPathCheck::Outside},
      {"Data/common/ModA.p00", PatchPathCheck::Outside},
      {"", PatchPathCheck::Outside},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckPatchPath(c.line, g, bases), c.expected) << c.line;

  // A link "data" beside "Data" spells the same path but leads elsewhere.
  stdfs::create_directories(inst.tmp / "elsewhere/common");
  stdfs::create_directory_symlink(inst.tmp / "elsewhere", g + "data");
  EXPECT_EQ(CheckPatchPath(g + "data/common/ModA.p00", g, bases), PatchPathCheck::Outside);
  EXPECT_EQ(CheckPatchPath(g + "Data/common/ModA.p00", g, bases), PatchPathCheck::Patch);
}

TEST(PatchBases, AreTheGameBasesAndThoseOfTheModsPatches) {
  ModsInstallation inst;
  auto a = inst.addMod("A", "Lanterns");
  inst.tmp.write("launcher/FanMods/B/compiled/strings.p0x", "");
  inst.tmp.write("launcher/FanMods/B/compiled/Roads.p0x", "");
  auto bases = LauncherPatchBases({a, inst.app + "FanMods/B"});
  EXPECT_EQ(bases, (std::vector<std::string>{"strings", "projects", "Lanterns", "Roads"}));
}

TEST(ModRemoval, WithoutParkingDeletesTheRecordedPatchesAndTheRecords) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  Tree before = inst.gameData();
  inst.save("made with mods.sav", "kept");
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00", "Data/compiled/strings.p01", "Data/common/projects.p00"});
  vks::fs::setAttributes(inst.game + "Data/common/ModA.p00", vks::fs::AttrReadOnly);
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(false), report);

  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.Deleted, 3);
  EXPECT_EQ(inst.gameData(), before);
  for (const char* gone : {"fdm.dat", "flm.dat"}) EXPECT_FALSE(vks::fs::exists(inst.app + gone)) << gone;
  Tree saves = inst.savegames();
  EXPECT_EQ(saves["made with mods.sav"], "kept");
  EXPECT_EQ(saves.count("sys/fdm.dat") + saves.count("sys/flm.dat"), 0u);
}

TEST(ModRemoval, HostileLinesTouchNothingOutsideThePatches) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  const std::string victim = inst.tmp.write("victim/passwd", "root:x:0:0");
  Tree before = inst.gameData();
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00"});
  const std::string hostile = inst.game + "Data/common/../../victim/passwd\r\n" + victim + "\r\n" +
                              inst.game + "Data/compiled/strings.pak\r\n" + inst.game + "Data/compiled/strings.p00\r\n" +
                              "../../victim/passwd\r\n";
  ModsInstallation::write(inst.app + "fdm.dat", inst.tmp.read("launcher/fdm.dat") + hostile);
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(false), report);

  EXPECT_EQ(inst.tmp.read("victim/passwd"), "root:x:0:0");
  EXPECT_EQ(inst.tmp.read("game/Data/compiled/strings.pak"), "game strings");
  EXPECT_FALSE(vks::fs::exists(inst.game + "Data/common/ModA.p00"));
  EXPECT_EQ(result.Refused.size(), 4u);
  EXPECT_FALSE(result.Complete());
  // strings.p00 is named like a launcher patch: the line is trusted that far.
  before.erase("compiled/strings.p00");
  EXPECT_EQ(inst.gameData(), before);
  // The game's archive stays recorded, the rest is dropped.
  EXPECT_EQ(inst.tmp.read("launcher/fdm.dat"), inst.game + "Data/compiled/strings.pak\r\n");
}

TEST(ModRemoval, FilesThatStayAreKeptInTheRecordForTheNextRemoval) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  Tree before = inst.gameData();
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00", "Data/common/ModA.p01"});
  // A folder of that name cannot be deleted as a file.
  stdfs::remove(inst.game + "Data/common/ModA.p01");
  stdfs::create_directories(inst.game + "Data/common/ModA.p01/x");
  vks::RecordedRunReport report;

  auto result = RemoveIntegratedMods(inst.settings(false), report);

  EXPECT_EQ(result.FilesKept, (std::vector<std::string>{inst.game + "Data/common/ModA.p01"}));
  EXPECT_EQ(inst.tmp.read("launcher/fdm.dat"), inst.game + "Data/common/ModA.p01\r\n");
  EXPECT_FALSE(vks::fs::exists(inst.app + "flm.dat"));

  // Once it can go, a removal on fdm.dat alone takes it.
  stdfs::remove_all(inst.game + "Data/common/ModA.p01");
  ModsInstallation::write(inst.game + "Data/common/ModA.p01", "patch");
  result = RemoveIntegratedMods(inst.settings(false), report);
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.Deleted, 1);
  EXPECT_FALSE(vks::fs::exists(inst.app + "fdm.dat"));
  EXPECT_EQ(inst.gameData(), before);
}

TEST(ModRemoval, UnknownFoldersStopItBeforeAnythingChanges) {
  ModsInstallation inst;
  inst.addMod("A", "ModA");
  inst.save("a.sav", "a");
  inst.integrate({"Mod A"}, {"Data/common/ModA.p00"});
  Tree data = inst.gameData(), saves = inst.savegames();
  vks::RecordedRunReport report;
  auto noSaves = inst.settings(true);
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
