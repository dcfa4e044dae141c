// The preview cache stamp, and replacing a player's picture or description
// with a cached file: never a torn file, also when the copy is killed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files/AtomicFile.h"
#include "core/online/PreviewCache.h"
#include "support/FileTree.h"
#include "support/KillPoints.h"
#include "support/TempDir.h"

using namespace vks::online;
using vks::test::readAll;
using vks::test::TempDir;

// A folder without DateUpdate.ini is never current. The stamp must match the given date exactly:
// 05.03.2010 does not match 5.3.2010, and an empty date matches nothing.
TEST(PreviewCache, StampMustNameTheSameDate) {
  TempDir tmp;
  const std::string dir = tmp / "Temp/12";
  EXPECT_FALSE(previewCacheCurrent(dir, "5.3.2010"));
  tmp.write("Temp/12/DateUpdate.ini", "[Main]\r\nDate=5.3.2010\r\n");
  EXPECT_TRUE(previewCacheCurrent(dir, "5.3.2010"));
  EXPECT_FALSE(previewCacheCurrent(dir, "05.03.2010"));
  EXPECT_FALSE(previewCacheCurrent(dir, ""));
  tmp.write("Temp/12/DateUpdate.ini", "[Main]\r\n");
  EXPECT_FALSE(previewCacheCurrent(dir, "5.3.2010"));
  EXPECT_TRUE(previewCacheCurrent(dir, "0"));  // a stamp without a date reads "0"
}

// On success the target holds the source's bytes. A missing source or a missing target folder
// returns false and leaves the old target as it was.
TEST(PreviewCache, CopyReplacesOrLeavesTheOldFile) {
  TempDir tmp;
  const std::string source = tmp.write("cache/example.jpg", "new picture");
  const std::string target = tmp.write("FanMods/Mod/example.jpg", "old picture");
  EXPECT_TRUE(copyOverAtomically(source, target));
  EXPECT_EQ(readAll(target), "new picture");
  EXPECT_FALSE(copyOverAtomically(tmp / "cache/missing.jpg", target));
  EXPECT_FALSE(copyOverAtomically(source, tmp / "FanMods/NoSuchFolder/example.jpg"));
  EXPECT_EQ(readAll(target), "new picture");
}

TEST(PreviewCache, KilledCopyLeavesOldOrNewNeverTorn) {
  TempDir tmp;
  // Six megabytes on each side, so that a kill can land while the copy is still writing.
  const std::string oldData(6 << 20, 'o');
  const std::string newData(6 << 20, 'n');
  const std::string source = tmp.write("cache/readme.rtf", newData);
  const std::string target = tmp.write("FanMods/Mod/readme.rtf", oldData);
  int round = 0;
  // cuts counts the kills that the cut callback judged to have landed mid-copy, going by a writer
  // temporary of the killed child in the mod folder.
  const int cuts = vks::test::killsThatCut({
      .run = [&] {
        if (!copyOverAtomically(source, target)) throw std::runtime_error("the copy failed");
      },
      .check =
          [&] {
            const std::string now = readAll(target);
            EXPECT_TRUE(now == oldData || now == newData) << "torn file in round " << round;
            // A fresh start clears what a killed copy left beside the file.
            vks::files::removeStaleTemporaries(tmp / "FanMods/Mod");
            // Clearing the stale temporaries must not touch the target itself.
            EXPECT_EQ(readAll(target), now);
            // The old data is put back so that every round starts from the same target.
            tmp.write("FanMods/Mod/readme.rtf", oldData);
            ++round;
          },
      .cut = [&](pid_t child) { return vks::test::writerTemporaryIn(tmp / "FanMods/Mod", child); },
  });
  // Without at least one kill landing mid-copy, the torn-file check above would have tested
  // nothing.
  EXPECT_GT(cuts, 0) << "no kill cut a copy";
}
