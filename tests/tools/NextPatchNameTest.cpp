/*
 * Expects ApplyNextPatchName to fall back to GameDir's Data folder for a blank folder, turning
 * projects.p03 into number 3 and Projects.p04, and to keep a name without patches.
 */
#include <gtest/gtest.h>

#include "launcher/LauncherGlobals.h"
#include "launcher/NextPatchName.h"
#include "support/TempDir.h"

using vks::launcher::ApplyNextPatchName;
using vks::test::TempDir;

TEST(PatchNames, GlobalsAndGameDataFallback) {
  TempDir game;
  game.write("Data/projects.p03", "");
  std::string savedGameDir = GameDir;
  GameDir = game.path();
  EXPECT_EQ(ApplyNextPatchName("Projects.pa", "  ").LastPatchNumber, 3);
  EXPECT_EQ(NextPatchName, "Projects.p04");
  EXPECT_EQ(PatchBaseName, "Projects");
  EXPECT_EQ(ApplyNextPatchName("none.pak", game / "Data/").LastPatchNumber, 0);
  EXPECT_EQ(NextPatchName, "none.pak");
  EXPECT_EQ(PatchBaseName, "none");
  // GameDir is global, so later tests get their own value back.
  GameDir = savedGameDir;
}
