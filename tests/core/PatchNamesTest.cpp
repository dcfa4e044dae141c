/*
 * Checks how FindNextPatchName picks the next free patch name for an archive in a game folder. The
 * name is the highest patch number of the same base name plus one, with file names compared
 * without letter case and the base spelled as the caller gave it. Each case writes empty files
 * into a fresh temporary folder and checks the result's next name, last number and exhausted flag.
 * Later tests cover folder attributes, the p99 ceiling, and names taken between calls, both by the
 * test's own copies and by another process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/mods/IntegrationRun.h"
#include "core/mods/PatchNames.h"
#include "platform/fs.h"
#include "support/TempDir.h"

using namespace vks::mods;
using vks::test::TempDir;

// Gaps are never filled: with strings.p00 and strings.p05 present, the highest number, 5, gives
// strings.p06. Only a folder with no file of the base name gives the file name itself back. Once
// any such file exists, even strings.pak or a bare strings, the next name starts at p00. Blanks
// around the base are dropped, so " font .00" gives font.p42.
TEST(PatchNames, WorkedCases) {
  struct Case {
    const char* fileName;
    std::vector<std::string> present;
    const char* next;
    // The highest patch number found. It reads 0 both when none is found and when only p00 is
    // there, so the next name, not this value, tells those apart.
    int last;
  } cases[] = {
      {"strings.pak", {}, "strings.pak", 0},
      {"strings.pak", {"strings.pak"}, "strings.p00", 0},
      {"strings.pak", {"strings.pak", "strings.p00"}, "strings.p01", 0},
      {"strings.pak", {"strings.p00", "strings.p01", "strings.p02", "strings.p03", "strings.p04", "strings.p05",
                       "strings.p06", "strings.p07", "strings.p08"}, "strings.p09", 8},
      {"strings.pak", {"strings.p00", "strings.p01", "strings.p02", "strings.p03", "strings.p04", "strings.p05",
                       "strings.p06", "strings.p07", "strings.p08", "strings.p09"}, "strings.p10", 9},
      {"strings.pak", {"strings.p00", "strings.p05"}, "strings.p06", 5},
      {"projects.pak", {"projects.pak", "projects.p10"}, "projects.p11", 10},
      {"strings.pak", {"strings.pak", "strings.bak1"}, "strings.p02", 1},
      {"Strings.pa", {"STRINGS.PAK", "strings.P02"}, "Strings.p03", 2},
      {" font .00", {"font.p41"}, "font.p42", 41},
      {"strings.pak", {"strings.p_x", "strings.~1"}, "strings.p00", 0},  // neither letter nor digit: ignored
      {"strings.pak", {"strings.p98"}, "strings.p99", 98},
      {"strings.pak", {"other.p05", "strings"}, "strings.p00", 0},
      {"Mod.00", {"mod.PAK", "MOD.p03", "Mod.P07", "mod.p1", "modX.p20", "Mo.p30"}, "Mod.p08", 7},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.present) dir.write(f, "");
    // One loop runs every case, so each failure is labelled with the file name and the files that
    // were present.
    SCOPED_TRACE(c.fileName + (" in " + testing::PrintToString(c.present)));
    PatchNameResult r = FindNextPatchName(c.fileName, dir.path());
    EXPECT_EQ(r.NextPatchName, c.next);
    EXPECT_EQ(r.LastPatchNumber, c.last);
    EXPECT_FALSE(r.Exhausted);
  }
}

TEST(PatchNames, PlainFolderDoesNotCountButOtherAttributesDo) {
  TempDir dir;
  // A plain folder named like a patch is not counted. Once it also carries the archive attribute
  // it is counted, and the next name moves from p00 to p06.
  vks::fs::forceDirectories(dir / "strings.p05");
  EXPECT_EQ(FindNextPatchName("strings.pak", dir.path()).NextPatchName, "strings.p00");
  vks::fs::setAttributes(dir / "strings.p05", vks::fs::AttrDirectory | vks::fs::AttrArchive);
  EXPECT_EQ(FindNextPatchName("strings.pak", dir.path()).NextPatchName, "strings.p06");
}

// p99 is the last patch name. Past it the result is exhausted with an empty next name, while the
// last number and base name are still filled in.
TEST(PatchNames, NoNameAfterP99) {
  TempDir dir;
  dir.write("strings.p99", "");
  PatchNameResult r = FindNextPatchName("strings.pak", dir.path());
  EXPECT_TRUE(r.Exhausted);
  EXPECT_EQ(r.NextPatchName, "");
  EXPECT_EQ(r.LastPatchNumber, 99);
  EXPECT_EQ(r.PatchBaseName, "strings");
}

// Patches copied in one after another, as the integration run does: each
// next name counts the copies before it and a patch another program put
// there meanwhile, in another letter case.
TEST(PatchNames, NextNamesFollowOurCopiesAndOtherWriters) {
  TempDir game, mod;
  game.write("Data/common/Mod.P02", "old");
  game.write("Data/common/mod.pak", "base");
  mod.write("common/mod.p0x", "patch");
  const std::string folder = game / "Data/common/";
  std::vector<std::string> placed;
  for (int i = 0; i < 6; ++i) {
    PatchNameResult next = FindNextPatchName("mod.p0x", folder);
    // The name is asked for again after every copy, so each copy is counted. Mod.P02 gives
    // mod.p03, then mod.p04 and mod.p05, in the lower case of the mod.p0x file name.
    ASSERT_TRUE(copyPatchArchive(mod / "common/mod.p0x", folder + next.NextPatchName)) << next.NextPatchName;
    placed.push_back(next.NextPatchName);
    if (i == 2) {
      // After the third copy a separate process creates MOD.P10. The next name then follows it to
      // mod.p11 instead of mod.p06.
      pid_t pid = fork();
      // If open fails, close(-1) fails too and the child exits 1. _exit skips the exit handlers
      // and stdio flushing of the forked copy of the test.
      if (pid == 0) _exit(close(open((folder + "MOD.P10").c_str(), O_CREAT | O_WRONLY, 0644)) == 0 ? 0 : 1);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_EQ(status, 0);
    }
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"mod.p03", "mod.p04", "mod.p05", "mod.p11", "mod.p12", "mod.p13"}));
}
