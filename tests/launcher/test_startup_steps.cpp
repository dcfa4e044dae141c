/*
 * These are table-driven tests of the start-up helpers that work without the window. The tests
 * cover how SwapUpdater renames updater.new, vks_updater.exe and vks_updater.old, how it combines
 * with applyUpdate and rollBack, the order of FirstMissingTool's checks, locale and stored-name
 * language choice, and how the game folder and build number are derived from paths and version
 * text. Each case gets its own TempDir, so no files carry over between cases.
 */
#include "launcher/GameLocation.h"
#include "core/web/UpdateApply.h"
#include "launcher/StartupSteps.h"
#include "platform/fs.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

using vks::test::TempDir;
namespace fs = vks::fs;

TEST(SwapUpdater, Cases) {
  // Each row gives which of the three files exist before the swap and the expected contents of
  // each afterwards. For example, with new, cur and bak all present, updater.new disappears,
  // vks_updater.exe becomes "new", and the old backup is replaced by "cur".
  struct Case {
    const char* name;
    bool fresh, current, backup;
    // contents afterwards ("" = absent)
    const char* expectFresh;
    const char* expectCurrent;
    const char* expectBackup;
  } cases[] = {
      {"nothing delivered", false, true, true, "", "cur", "bak"},
      {"delivered, no current updater: nothing renamed", true, false, false, "new", "", ""},
      {"delivered with old backup", true, true, true, "", "new", "cur"},
      {"delivered, no backup", true, true, false, "", "new", "cur"},
      {"cut between the two renames: old one restored, then swapped", true, false, true, "", "new", "bak"},
      {"only a backup left: restored", false, false, true, "", "bak", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    if (c.fresh) t.write("updater.new", "new");
    if (c.current) t.write("vks_updater.exe", "cur");
    if (c.backup) t.write("vks_updater.old", "bak");
    SwapUpdater(t.path());
    // An absent file reads as an empty string, which matches the table's "" for absent.
    auto content = [&](const char* name) { return fs::exists(t / name) ? t.read(name) : std::string(); };
    EXPECT_EQ(content("updater.new"), c.expectFresh);
    EXPECT_EQ(content("vks_updater.exe"), c.expectCurrent);
    EXPECT_EQ(content("vks_updater.old"), c.expectBackup);
  }
}

// After a rollback the launcher's next start leaves the updater of the
// launcher rolled back to, whether the update's updater was swapped in before
// the rollback or was still waiting.
TEST(SwapUpdater, AfterARollbackTheUpdaterIsTheLaunchersOwn) {
  // Builds an update zip holding VKS.exe and, when asked, an updater.new, each tagged with the
  // version text.
  auto package = [](const std::string& version, bool withUpdater) {
    std::vector<vks::test::RawZipEntry> entries = {{"VKS.exe", "launcher " + version}};
    if (withUpdater) entries.push_back({"updater.new", "updater " + version});
    return vks::test::buildZip(entries);
  };
  struct Case {
    const char* name;
    // In the two-update case the rollback must return to the first update's contents: launcher 2
    // and updater 2.
    bool secondUpdate;         // a second update (carrying an updater) before any start
    bool startBeforeRollback;  // the launcher started (and swapped) between update and rollback
    bool withUpdater;          // the (first) package carries an updater
    const char* launcherAfter;
    const char* updaterAfter;
  } cases[] = {
      {"swapped in, then rolled back", false, true, true, "launcher 1", "updater 1"},
      {"rolled back before any start", false, false, true, "launcher 1", "updater 1"},
      {"two updates, no start between", true, false, true, "launcher 2", "updater 2"},
      {"package without an updater", false, true, false, "launcher 1", "updater 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.write("VKS.exe", "launcher 1");
    t.write("vks.ini", "[Main]\r\nLanguage=English\r\n");
    t.write("vks_updater.exe", "updater 1");
    // A leftover backup from an earlier update is planted so the test can check that nothing of it
    // survives.
    t.write(vks::web::UpdaterBackupName, "stale backup of an earlier update");
    t.write("vks.new", package("2", c.withUpdater));
    // An empty string from applyUpdate and rollBack means success.
    ASSERT_EQ(vks::web::applyUpdate(t.path(), "VKS.exe", t / "vks.new"), "");
    if (c.secondUpdate) {
      t.write("vks.new", package("3", true));
      ASSERT_EQ(vks::web::applyUpdate(t.path(), "VKS.exe", t / "vks.new"), "");
    }
    if (c.startBeforeRollback) SwapUpdater(t.path());
    ASSERT_EQ(vks::web::rollBack(t.path(), t / "VKS.exe"), "");
    // This final swap stands for the launcher's next start after the rollback.
    SwapUpdater(t.path());
    EXPECT_EQ(t.read("VKS.exe"), c.launcherAfter);
    EXPECT_EQ(t.read("vks_updater.exe"), c.updaterAfter);
    // After that start, none of the delivered updater, the updater backup or the journal is left.
    for (const char* gone : {"updater.new", vks::web::UpdaterBackupName, vks::web::JournalName})
      EXPECT_FALSE(fs::exists(t / gone)) << gone;
  }
}

// The missing tools are reported in a fixed order, one message id at a time. An empty folder gives
// id 1. With the first two tools present it gives id 2 (Quarnel.exe), then 322, and nothing once
// all four exist.
TEST(FirstMissingTool, OrderOfTheCheck) {
  TempDir t;
  auto missing = FirstMissingTool(t.path());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message.id, 1);
  t.write("Tools/orvexcsv.EXE", "");  // any letter case
  t.write("Tools/OrvexTAB.exe", "");
  missing = FirstMissingTool(t.path());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message.id, 2);
  EXPECT_STREQ(missing->message.def, "File Quarnel.exe not found in \"Tools\" folder !");
  t.write("Tools/Quarnel.exe", "");
  // Dereferenced directly because Pellwick.exe is still missing here, so a result is expected.
  EXPECT_EQ(FirstMissingTool(t.path())->message.id, 322);
  t.write("Tools/Pellwick.exe", "");
  EXPECT_FALSE(FirstMissingTool(t.path()));
}

// The sections list holds "Español (old)" and "Español". The Español ids must pick the exact
// "Español" name, not the one with the suffix. Unlisted ids and the empty id give English.
TEST(LanguageForLocale, Table) {
  const std::vector<std::string> sections{"English", "Español (old)", "Russian", "Español"};
  struct Case {
    const char* id;
    const char* expected;
  } cases[] = {
      {"0422", "Ukrainian"}, {"0419", "Russian"}, {"0407", "German"},  {"0410", "Italian"},
      {"0415", "Polish"},    {"0405", "Czech"},   {"0c0a", "Español"}, {"080a", "Español"},
      {"2c0a", "Español"},   {"0409", "English"}, {"0c07", "English"}, {"", "English"},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageForLocale(c.id, sections), c.expected) << c.id;
  // With no Español section, an Español id returns an empty name rather than English.
  EXPECT_EQ(LanguageForLocale("0c0a", {"English", "Russian"}), "");
}

// The stored name matches a section only with the same letter case; otherwise English is chosen.
// "none" is never chosen, and a name absent from the list also falls back to English. The menu
// flags follow which sections are listed.
TEST(ChooseLanguage, StoredNameAndMenuItems) {
  auto c = ChooseLanguage({"English", "none", "Russian"}, "russian");
  EXPECT_EQ(c.langName, "English");  // letter case differs: no match
  EXPECT_TRUE(c.english);
  EXPECT_TRUE(c.russian);
  EXPECT_FALSE(c.german);
  EXPECT_FALSE(c.ukrainian);
  EXPECT_EQ(ChooseLanguage({"English", "German"}, "German").langName, "German");
  EXPECT_EQ(ChooseLanguage({"English", "none"}, "none").langName, "English");
  EXPECT_EQ(ChooseLanguage({"English"}, "Italian").langName, "English");
}

// The game folder is two levels above the exe, keeping the trailing slash, and is empty when the
// path has too few levels. The build text is what follows the last dot. BuildNumberOf gives 0 for
// empty text or for text with a non-digit.
TEST(GameLocation, DerivedFolderAndBuild) {
  EXPECT_EQ(GameDirFromExePath("/games/Orvex/bin/Orvex.exe"), "/games/Orvex/");
  EXPECT_EQ(GameDirFromExePath("/Orvex.exe"), "");
  EXPECT_EQ(GameDirFromExePath("Orvex.exe"), "");
  EXPECT_EQ(BuildTextOf("1.0.0.95642"), "95642");
  EXPECT_EQ(BuildTextOf("1.0.0.956"), "956");
  EXPECT_EQ(BuildTextOf(""), "");
  EXPECT_EQ(BuildNumberOf("95642"), 95642);
  EXPECT_EQ(BuildNumberOf("9564x"), 0);
  EXPECT_EQ(BuildNumberOf(""), 0);
}
