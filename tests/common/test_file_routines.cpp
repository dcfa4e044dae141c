#include "common/FileRoutines.h"
#include "platform/fs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vks;
using vks::test::TempDir;

TEST(FileAccess, ClearsMarksOfFilesDeepDownAndKeepsFolders) {
  TempDir t;
  std::string deep = t.write("a/b/deep.txt", "x");
  std::string top = t.write("top.txt", "x");
  fs::setAttributes(deep, fs::AttrReadOnly | fs::AttrHidden | fs::AttrSystem);
  fs::setAttributes(top, fs::AttrHidden);
  fs::setAttributes(t / "a", fs::AttrDirectory | fs::AttrHidden);
  FileAccess(t.path());
  EXPECT_EQ(fs::getAttributes(deep), fs::AttrArchive);
  EXPECT_EQ(fs::getAttributes(top), fs::AttrArchive);
  EXPECT_EQ(fs::getAttributes(t / "a"), fs::AttrDirectory | fs::AttrHidden);
}

TEST(DelDir, RemovesTreeOrReportsMissing) {
  TempDir t;
  std::string ro = t.write("tree/sub/ro.txt", "x");
  fs::setAttributes(ro, fs::AttrReadOnly);
  EXPECT_TRUE(DelDir(t / "tree"));
  EXPECT_FALSE(fs::exists(t / "tree"));
  EXPECT_FALSE(DelDir(t / "missing"));
}

TEST(FullRemoveDir, FlagsDecideWhatGoes) {
  struct Case {
    const char* name;
    bool clear, stop, removeRoot;
    bool result, rootLeft, fileLeft;
  } cases[] = {
      {"clear, stop, remove root", true, true, true, true, false, false},
      {"no clearing: read-only file stops it", false, true, true, false, true, true},
      {"keep root", true, true, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string file = t.write("d/ro.txt", "x");
    t.write("d/sub/x.txt", "x");
    fs::setAttributes(file, fs::AttrReadOnly);
    fs::setAttributes(t / "d/sub", fs::AttrDirectory | fs::AttrHidden | fs::AttrNotContentIndexed | fs::AttrArchive);
    EXPECT_EQ(FullRemoveDir(t / "d", c.clear, c.stop, c.removeRoot), c.result);
    EXPECT_EQ(fs::directoryExists(t / "d"), c.rootLeft);
    EXPECT_EQ(fs::exists(file), c.fileLeft);
  }
  TempDir t;
  EXPECT_FALSE(FullRemoveDir(t / "missing", true, true, true));
}

TEST(TestWriteAccess, WritableFolderLeavesNothingBehind) {
  TempDir t;
  EXPECT_TRUE(TestWriteAccess(t.path()));
  EXPECT_FALSE(fs::exists(t / "test_temp.vks"));
  // A stale read-only test file is replaced.
  t.write("test_temp.vks", "old");
  EXPECT_TRUE(TestWriteAccess(t.path()));
  EXPECT_FALSE(fs::exists(t / "test_temp.vks"));
}

TEST(TestWriteAccess, ReadOnlyFolderFails) {
  TempDir t;
  std::string folder = t / "ro/";
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  chmod(t.path().c_str(), 0755);
  // Root may write anywhere: check as an unprivileged user.
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    _exit(TestWriteAccess(folder) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(folder + "test_temp.vks"));
}
