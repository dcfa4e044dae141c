#include "launcher/GameLocation.h"
#include "launcher/StartupSteps.h"
#include "platform/fs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using vks::test::TempDir;
namespace fs = vks::fs;

TEST(SwapUpdater, Cases) {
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
    auto content = [&](const char* name) { return fs::exists(t / name) ? t.read(name) : std::string(); };
    EXPECT_EQ(content("updater.new"), c.expectFresh);
    EXPECT_EQ(content("vks_updater.exe"), c.expectCurrent);
    EXPECT_EQ(content("vks_updater.old"), c.expectBackup);
  }
}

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
  EXPECT_EQ(FirstMissingTool(t.path())->message.id, 322);
  t.write("Tools/Pellwick.exe", "");
  EXPECT_FALSE(FirstMissingTool(t.path()));
}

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
  EXPECT_EQ(LanguageForLocale("0c0a", {"English", "Russian"}), "");
}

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
