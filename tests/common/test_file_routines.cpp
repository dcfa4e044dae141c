#include "common/FileRoutines.h"
#include "platform/fs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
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
    // Refused, with the test file and the system's reason.
    _exit(!TestWriteAccess(folder) && WriteAccessProblem(folder) == folder + "test_temp.vks: " + std::strerror(EACCES)
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(folder + "test_temp.vks"));
}

namespace {

void link(const std::string& target, const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path; }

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
  void expectOutsideUntouched() {
    EXPECT_EQ(t.read("outside/keep.txt"), "keep");
    EXPECT_EQ(t.read("outside/folder/inner.txt"), "inner");
    EXPECT_EQ(fs::getAttributes(outsideFile), outsideAttributes);
    EXPECT_TRUE(outsideAttributes & fs::AttrReadOnly);
  }
};

// Runs fn in a child process as an ordinary user (root may write anywhere);
// the temporary folder is given to that user first.
bool asOrdinaryUser(const TempDir& t, const std::string& folder, bool (*fn)(const std::string&)) {
  if (geteuid() == 0) {
    std::string chown = "chown -R 65534:65534 '" + t.path() + "'";
    if (std::system(chown.c_str()) != 0) return false;
  }
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    _exit(fn(folder) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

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
  chmod((t / "d/closed").c_str(), 0);
  chmod((t / "d").c_str(), 0555);
  EXPECT_TRUE(asOrdinaryUser(t, t / "d", [](const std::string& d) { return FullRemoveDir(d, false, true, true); }));
  EXPECT_FALSE(fs::exists(t / "d"));

  t.write("e/locked/ro.txt", "ro");
  fs::setAttributes(t / "e/locked/ro.txt", fs::AttrReadOnly);
  chmod((t / "e/locked").c_str(), 0555);
  EXPECT_FALSE(asOrdinaryUser(t, t / "e", [](const std::string& d) { return FullRemoveDir(d, false, true, true); }));
  EXPECT_EQ(modeOf(t / "e/locked"), 0555u);
  EXPECT_TRUE(fs::exists(t / "e/locked/ro.txt"));
  EXPECT_TRUE(asOrdinaryUser(t, t / "e", [](const std::string& d) { return DelDir(d); }));
  EXPECT_FALSE(fs::exists(t / "e"));
}

namespace {

// TestSettingsFilesAccess run by an ordinary user (root may write anywhere).
std::string settingsAccessAsOrdinaryUser(const std::string& dir,
                                         const std::vector<std::pair<std::string, std::string>>& files) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::string why = TestSettingsFilesAccess(dir, files);
    _exit(write(out[1], why.data(), why.size()) == ssize_t(why.size()) ? 0 : 4);
  }
  close(out[1]);
  std::string why;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) why.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? why : "the check did not run";
}

}  // namespace

// Every key written and gone again; a refusal names the file and the system's reason.
TEST(TestSettingsFilesAccess, NamesTheFileAndWhy) {
  TempDir t;
  const std::string vks = t.write("app/vks.ini", "[Main]\r\nLanguage=German\r\n");
  const std::string lang = t.write("app/Languages.ini", "[English]\r\n1=One\r\n");
  const std::vector<std::pair<std::string, std::string>> files = {{vks, "Main"}, {lang, "English"}};
  ASSERT_EQ(chmod((t / "app").c_str(), 0755), 0);
  ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(vks.c_str(), 0666), 0);
  ASSERT_EQ(chmod(lang.c_str(), 0666), 0);

  EXPECT_EQ(TestSettingsFilesAccess(t / "app/", files), "");
  EXPECT_EQ(t.read("app/vks.ini"), "[Main]\r\nLanguage=German\r\n");
  EXPECT_EQ(t.read("app/Languages.ini"), "[English]\r\n1=One\r\n");

  // The folder is root's: an ordinary user may write the files but not
  // replace them.
  const std::string why = settingsAccessAsOrdinaryUser(t / "app/", files);
  EXPECT_NE(why.find(vks), std::string::npos) << why;
  EXPECT_NE(why.find(std::strerror(EACCES)), std::string::npos) << why;
}
