/*
 * Tests for the folder routines: clearing file attributes, removing trees with DelDir and
 * FullRemoveDir, and testing write access to a folder and to settings files. Permission cases run
 * as an ordinary user, because root may write anywhere. LinkedTree builds a tree with links that
 * lead out of it, loop back or point nowhere, to check that no routine follows a link. The
 * routines' results are checked against the files left on disk and their attributes.
 */
#include "common/FileRoutines.h"
#include "platform/fs.h"
#include "support/OrdinaryUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace vks;
using vks::test::TempDir;
using vks::test::asOrdinaryUser;

// The files end with the archive attribute alone, at every depth. The hidden folder keeps its
// attributes.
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

// A read-only file inside does not stop DelDir. A missing folder gives false.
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
    // The flags passed to FullRemoveDir, then the expected result and whether the root folder and
    // the read-only file remain.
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
  // A missing folder gives false, even with every flag set.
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

// The folder is 0555, and its parent 0755 so that an ordinary user can reach it. The expected text
// is the test file's path, then the system's reason.
TEST(TestWriteAccess, ReadOnlyFolderFails) {
  TempDir t;
  std::string folder = t / "ro/";
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  chmod(t.path().c_str(), 0755);
  // Root may write anywhere: check as an unprivileged user. Refused, with
  // the test file and the system's reason.
  const std::string outcome = asOrdinaryUser("", [&] {
    return std::string(TestWriteAccess(folder) ? "written" : "refused") + ": " + WriteAccessProblem(folder);
  });
  EXPECT_EQ(outcome, "refused: " + folder + "test_temp.vks: " + std::strerror(EACCES));
  EXPECT_FALSE(fs::exists(folder + "test_temp.vks"));
}

namespace {

void link(const std::string& target, const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path; }

// lstat, so a link's own mode is read. Only the permission bits are kept.
mode_t modeOf(const std::string& path) {
  struct stat st{};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A tree with links that lead out of it: to a folder and to a read-only file
// outside, and two loops.
struct LinkedTree {
  TempDir t;
  std::string outsideFile, outsideFolder;
  uint32_t outsideAttributes = 0;
  LinkedTree() {
    outsideFile = t.write("outside/keep.txt", "keep");
    t.write("outside/folder/inner.txt", "inner");
    outsideFolder = t / "outside/folder";
    fs::setAttributes(outsideFile, fs::AttrReadOnly);
    outsideAttributes = fs::getAttributes(outsideFile);
    t.write("tree/sub/own.txt", "own");
    fs::setAttributes(t / "tree/sub/own.txt", fs::AttrReadOnly);
    link(outsideFolder, t / "tree/to-folder");
    link(outsideFile, t / "tree/sub/to-file");
    link("..", t / "tree/sub/loop-up");  // loops back to tree
    link(t / "tree", t / "tree/sub/loop-abs");
    link(t / "tree/nowhere", t / "tree/dangling");
  }
  // The outside file's text and its read-only attribute prove that neither clearing nor deleting
  // went through a link.
  void expectOutsideUntouched() {
    EXPECT_EQ(t.read("outside/keep.txt"), "keep");
    EXPECT_EQ(t.read("outside/folder/inner.txt"), "inner");
    EXPECT_EQ(fs::getAttributes(outsideFile), outsideAttributes);
    EXPECT_TRUE(outsideAttributes & fs::AttrReadOnly);
  }
};

// Whether fn removed the folder, run by an ordinary user (root may write
// anywhere) to whom the temporary folder is given first.
bool removedAsOrdinaryUser(const TempDir& t, const std::string& folder, bool (*fn)(const std::string&)) {
  return asOrdinaryUser(t.path(), [&] { return std::string(fn(folder) ? "removed" : "kept"); }) == "removed";
}

}  // namespace

// own.txt inside loses its read-only mark, while the file outside keeps its own.
TEST(FileAccess, NeverFollowsLinksAndEndsOnLoops) {
  LinkedTree tree;
  FileAccess(tree.t / "tree/");
  EXPECT_EQ(fs::getAttributes(tree.t / "tree/sub/own.txt"), fs::AttrArchive);
  tree.expectOutsideUntouched();
}

TEST(FullRemoveDir, DeletesLinksNotWhatTheyPointAt) {
  for (bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "clearing attributes" : "keeping attributes");
    LinkedTree tree;
    // own.txt is made plain first, so that keeping attributes does not stop the removal.
    fs::setAttributes(tree.t / "tree/sub/own.txt", fs::AttrArchive);
    EXPECT_TRUE(FullRemoveDir(tree.t / "tree", clear, true, true));
    EXPECT_FALSE(fs::exists(tree.t / "tree"));
    tree.expectOutsideUntouched();
  }
  LinkedTree tree;
  EXPECT_TRUE(DelDir(tree.t / "tree"));
  EXPECT_FALSE(fs::exists(tree.t / "tree"));
  tree.expectOutsideUntouched();

  // A link given as the folder itself goes as a link.
  LinkedTree linked;
  link(linked.outsideFolder, linked.t / "mod");
  // With the root kept, a link given as the folder gives false. With the root removed, the link
  // itself goes (lstat fails) and its target stays.
  EXPECT_FALSE(FullRemoveDir(linked.t / "mod", true, true, false));
  EXPECT_TRUE(FullRemoveDir(linked.t / "mod", true, true, true));
  struct stat st;
  EXPECT_EQ(lstat((linked.t / "mod").c_str(), &st), -1);
  EXPECT_TRUE(DelDir(linked.t / "tree/to-folder"));
  linked.expectOutsideUntouched();
}

// Folders the user may not write (or list) are opened up before their
// contents go, as Windows deletes them; one that stays gets its mode back.
TEST(FullRemoveDir, FoldersWithoutWritePermission) {
  TempDir t;
  t.write("d/locked/a.txt", "a");
  t.write("d/locked/deeper/b.txt", "b");
  t.write("d/closed/c.txt", "c");
  chmod((t / "d/locked/deeper").c_str(), 0555);
  chmod((t / "d/locked").c_str(), 0555);
  // Mode 0: the folder can be neither listed nor written until it is opened up.
  chmod((t / "d/closed").c_str(), 0);
  chmod((t / "d").c_str(), 0555);
  EXPECT_TRUE(removedAsOrdinaryUser(t, t / "d", [](const std::string& d) { return FullRemoveDir(d, false, true, true); }));
  EXPECT_FALSE(fs::exists(t / "d"));

  t.write("e/locked/ro.txt", "ro");
  fs::setAttributes(t / "e/locked/ro.txt", fs::AttrReadOnly);
  chmod((t / "e/locked").c_str(), 0555);
  // Without clearing, the read-only file stops the removal. The locked folder gets its 0555 back,
  // and DelDir can still remove the whole tree.
  EXPECT_FALSE(removedAsOrdinaryUser(t, t / "e", [](const std::string& d) { return FullRemoveDir(d, false, true, true); }));
  EXPECT_EQ(modeOf(t / "e/locked"), 0555u);
  EXPECT_TRUE(fs::exists(t / "e/locked/ro.txt"));
  EXPECT_TRUE(removedAsOrdinaryUser(t, t / "e", [](const std::string& d) { return DelDir(d); }));
  EXPECT_FALSE(fs::exists(t / "e"));
}

// Every key written and gone again; a refusal names the file and the system's reason.
TEST(TestSettingsFilesAccess, NamesTheFileAndWhy) {
  TempDir t;
  const std::string vks = t.write("app/vks.ini", "[Main]\r\nLanguage=German\r\n");
  const std::string lang = t.write("app/Languages.ini", "[English]\r\n1=One\r\n");
  const std::vector<std::pair<std::string, std::string>> files = {{vks, "Main"}, {lang, "English"}};
  ASSERT_EQ(chmod((t / "app").c_str(), 0755), 0);
  ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
  // The files are 0666, so an ordinary user can write them. The folder stays root's and 0755.
  ASSERT_EQ(chmod(vks.c_str(), 0666), 0);
  ASSERT_EQ(chmod(lang.c_str(), 0666), 0);

  // As root every test key is written and removed again, and both files end byte for byte as
  // before.
  EXPECT_EQ(TestSettingsFilesAccess(t / "app/", files), "");
  EXPECT_EQ(t.read("app/vks.ini"), "[Main]\r\nLanguage=German\r\n");
  EXPECT_EQ(t.read("app/Languages.ini"), "[English]\r\n1=One\r\n");

  // The folder is root's: an ordinary user may write the files but not
  // replace them.
  const std::string why = asOrdinaryUser("", [&] { return TestSettingsFilesAccess(t / "app/", files); });
  EXPECT_NE(why.find(vks), std::string::npos) << why;
  EXPECT_NE(why.find(std::strerror(EACCES)), std::string::npos) << why;
}
