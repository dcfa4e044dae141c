#include "files/AtomicFile.h"
#include "platform/foldercache.h"
#include "platform/fs.h"
#include "support/KillPoints.h"
#include "support/OpenWatch.h"
#include "support/OrdinaryUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vks;
using vks::test::OpenWatch;
using vks::test::TempDir;

namespace {
std::vector<std::string> names(const std::vector<fs::FindEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Runs work in a child process of its own and waits for it.
void inAnotherProcess(const std::function<void()>& work) {
  pid_t pid = fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool folderWatchesWork() {
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The folder cache without inotify watches while it lives, as where the
// per-user watch limit is 0.
struct WatchesOff {
  WatchesOff() { fs::FolderCache::instance().setWatching(false); }
  ~WatchesOff() { fs::FolderCache::instance().setWatching(true); }
  WatchesOff(const WatchesOff&) = delete;
  WatchesOff& operator=(const WatchesOff&) = delete;
};

}  // namespace

TEST(FsResolve, ComponentsMatchWithoutCase) {
  TempDir t;
  t.write("Data/compiled/strings.pak", "x");
  EXPECT_EQ(fs::resolve(t / "data/COMPILED/Strings.PAK"), t / "Data/compiled/strings.pak");
  EXPECT_EQ(fs::resolve(t / "Data/compiled/"), fs::resolve(t / "data/compiled/"));
  EXPECT_TRUE(fs::directoryExists(t / "DATA/Compiled"));
  EXPECT_TRUE(fs::fileExists(t / "data/compiled/STRINGS.pak"));
  EXPECT_FALSE(fs::fileExists(t / "data/compiled"));
}

TEST(FsResolve, MissingTailKeepsItsSpelling) {
  TempDir t;
  t.write("Data/x", "");
  EXPECT_EQ(fs::resolve(t / "data/New/Sub/file.TXT"), t / "Data/New/Sub/file.TXT");
  ASSERT_TRUE(fs::forceDirectories(t / "data/New/Sub"));
  EXPECT_TRUE(fs::directoryExists(t / "Data/New/Sub"));
  EXPECT_FALSE(fs::directoryExists(t / "data-other"));
}

TEST(FsWildcard, WindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.p0x", "A.P0X", true},      {"*.p0x", "a.p0xy", false},   {"*.*", "noext", true},
      {"*", ".hidden", true},        {"*.pak", "strings.pak", true}, {"strings.p??", "strings.p07", true},
      {"strings.p??", "strings.p7", false}, {"readme.*", "README", true}, {"*Mod.csv", "BigMod.CSV", true},
      {"*Mod.csv", "BigMod.csv.bak", false}, {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
      {"ÄRGER*", "ärger.txt", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fs::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FsFind, SortedByUpperCasedNameWithoutCase) {
  TempDir t;
  // "_" sorts after the letters once they are upper-cased; "b" before "C".
  for (const char* n : {"c.p0x", "_x.p0x", "A.P0X", "b.p0x", "Z.p0X", "c.txt"}) t.write(std::string("m/") + n, "1");
  t.write("m/sub/inner.p0x", "1");
  EXPECT_EQ(names(fs::find(t / "M/*.p0x")),
            (std::vector<std::string>{"A.P0X", "b.p0x", "c.p0x", "Z.p0X", "_x.p0x"}));
  EXPECT_TRUE(fs::find(t / "missing/*.*").empty());
  auto all = fs::find(t / "m/*.*");
  EXPECT_EQ(all.size(), 7u);
  auto sub = std::find_if(all.begin(), all.end(), [](auto& e) { return e.name == "sub"; });
  ASSERT_NE(sub, all.end());
  EXPECT_TRUE(sub->isDirectory());
  EXPECT_EQ(names(fs::find(t / "m/C.TXT")), std::vector<std::string>{"c.txt"});
}

// A search tells why a folder could not be listed whole, so that a walk can
// say so instead of passing over what it holds; a name that is simply not
// there is no error. Tried as the user "nobody" (the superuser reads
// everything).
TEST(FsFind, TellsWhyAFolderCouldNotBeListed) {
  TempDir t;
  t.write("open/a.p0x", "1");
  t.write("locked/a.p0x", "1");
  t.write("seen/a.p0x", "1");
  struct Case {
    const char* pattern;
    size_t found;
    int error;
  } cases[] = {
      {"open/*.p0x", 1, 0},        {"open/a.p0x", 1, 0},       {"open/b.p0x", 0, 0},
      {"open/*.txt", 0, 0},        {"missing/*.*", 0, ENOENT}, {"missing/a.p0x", 0, ENOENT},
      {"locked/*.*", 0, EACCES},   {"locked/a.*", 0, EACCES},  {"locked/a.p0x", 0, EACCES},
      {"seen/*.*", 0, EACCES},  // listed, but its entries cannot be looked at
  };
  const std::string outcome = vks::test::asOrdinaryUser(t.path(), [&] {
    ::chmod((t / "locked").c_str(), 0);
    ::chmod((t / "seen").c_str(), 0444);
    std::string text;
    for (const auto& c : cases) {
      int error = -1;
      const size_t found = fs::find(t / c.pattern, error).size();
      if (found != c.found || error != c.error)
        text += std::string(c.pattern) + ": " + std::to_string(found) + " found, error " + std::to_string(error) + "\n";
    }
    return text;
  });
  EXPECT_EQ(outcome, "");
}

TEST(FsFind, ExactNameGivesOneEntryAndIgnoresTrailingDots) {
  TempDir t;
  for (const char* n : {"Save.sav", "save.sav", "SAVE.SAV", "plain"}) t.write(std::string("f/") + n, n);
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"save.sav", {"save.sav"}},   // the exact case wins
      {"SAVE.SAV", {"SAVE.SAV"}},
      {"sAvE.sav", {"SAVE.SAV"}},   // else the first in listing order
      {"plain.", {"plain"}},
      {"PLAIN...", {"plain"}},
      {"...", {}},
      {"missing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(fs::find(t / "f/" + c.pattern)), c.expected) << c.pattern;
}

TEST(FsNames, OneCaseRuleForEveryLetter) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Readme.TXT", "readme.txt", true},
      {"\xC3\x84rger", "\xC3\xA4RGER", true},                      // Ä / ä
      {"\xD0\x9F\xD0\xB0\xD0\xBA", "\xD0\xBF\xD0\x90\xD0\x9A", true},  // Пак / пАК
      {"\xE2\x84\xAA", "k", true},                                  // Kelvin sign folds to k
      {"\xE1\xBA\x9E", "\xC3\x9F", true},                         // capital sharp s folds to ß
      {"\xC3\x9F", "ss", false},                                     // simple folding only
      {"a\xFF", "A\xFF", true},                                      // stray byte stays, letters fold
      {"a\xFF", "a\xFE", false},                                     // stray bytes compare as they are
      {"\xC3", "\xE3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::sameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(fs::foldCase(c.a) == fs::foldCase(c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(fs::wildcardMatch(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(fs::wildcardMatch("?rger", "\xC3\x84rger"));  // '?' is one character, not one byte
  EXPECT_FALSE(fs::wildcardMatch("??rger", "\xC3\x84rger"));
}

TEST(FsAttributes, StoredWordAndReadOnlyBit) {
  TempDir t;
  std::string f = t.write("f.txt", "x");
  EXPECT_EQ(fs::getAttributes(f), fs::AttrArchive);
  ASSERT_TRUE(fs::setAttributes(f, fs::AttrReadOnly | fs::AttrHidden | fs::AttrSystem));
  EXPECT_EQ(fs::getAttributes(f), fs::AttrReadOnly | fs::AttrHidden | fs::AttrSystem);
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IWUSR);
  ASSERT_TRUE(fs::setAttributes(f, fs::AttrArchive));
  EXPECT_EQ(fs::getAttributes(f), fs::AttrArchive);
  EXPECT_EQ(fs::getAttributes(t / "nothing"), fs::InvalidAttributes);
  EXPECT_TRUE(fs::getAttributes(t.path()) & fs::AttrDirectory);
}

TEST(FsAttributes, ReadOnlyFileCannotBeDeletedOrReplaced) {
  TempDir t;
  std::string f = t.write("ro.txt", "old");
  std::string src = t.write("src.txt", "new");
  ASSERT_TRUE(fs::setAttributes(f, fs::AttrReadOnly));
  EXPECT_FALSE(fs::deleteFile(f));
  EXPECT_FALSE(fs::copyFile(src, f));
  EXPECT_EQ(t.read("ro.txt"), "old");
  ASSERT_TRUE(fs::setAttributes(f, fs::AttrArchive));
  EXPECT_TRUE(fs::copyFile(src, f));
  EXPECT_EQ(t.read("ro.txt"), "new");
  EXPECT_TRUE(fs::deleteFile(f));
  EXPECT_FALSE(fs::exists(f));
}

TEST(FsTimes, FileTimeRoundTripAndCopyKeepsWriteTime) {
  TempDir t;
  std::string f = t.write("f", "data");
  const fs::FileTime when = fs::fileTimeFromUnix(1262304000, 500);  // 2010-01-01, 100 ns units kept
  ASSERT_TRUE(fs::setFileTimes(f, when, when));
  auto times = fs::getFileTimes(f);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->lastWrite, when);
  EXPECT_EQ(times->lastAccess, when);
  EXPECT_EQ(fs::fileTimeFromUnix(0), 116444736000000000ULL);
  ASSERT_TRUE(fs::copyFile(f, t / "copy"));
  EXPECT_EQ(fs::getFileTimes(t / "copy")->lastWrite, when);
  EXPECT_EQ(t.read("copy"), "data");
}

TEST(FsRename, NeverReplaces) {
  TempDir t;
  t.write("a", "A");
  t.write("b", "B");
  EXPECT_FALSE(fs::renameNoReplace(t / "a", t / "b"));
  EXPECT_FALSE(fs::renameNoReplace(t / "a", t / "B"));  // same file in other case
  EXPECT_EQ(t.read("a"), "A");
  EXPECT_EQ(t.read("b"), "B");
  EXPECT_TRUE(fs::renameNoReplace(t / "A", t / "c"));
  EXPECT_EQ(t.read("c"), "A");
  EXPECT_FALSE(fs::exists(t / "a"));
  EXPECT_FALSE(fs::renameNoReplace(t / "missing", t / "d"));
}

TEST(FsCopy, FailIfExistsAndFolders) {
  TempDir t;
  t.write("a", "A");
  t.write("b", "B");
  EXPECT_FALSE(fs::copyFile(t / "a", t / "b", true));
  EXPECT_EQ(t.read("b"), "B");
  EXPECT_FALSE(fs::copyFile(t / "missing", t / "x"));
  EXPECT_FALSE(fs::exists(t / "x"));
  EXPECT_FALSE(fs::deleteFile(t.path()));
  ASSERT_TRUE(fs::createDirectory(t / "d"));
  EXPECT_FALSE(fs::createDirectory(t / "D"));
  EXPECT_TRUE(fs::isDirectoryEmpty(t / "d"));
  EXPECT_TRUE(fs::removeDirectory(t / "D"));
}

TEST(FsPaths, TextHelpers) {
  EXPECT_EQ(fs::extractFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(fs::extractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(fs::extractFileExt("/a.b/c"), "");
  EXPECT_EQ(fs::extractFileExt("x.tar.gz"), ".gz");
  EXPECT_EQ(fs::changeFileExt("/a/t.tab", ".ini"), "/a/t.ini");
  EXPECT_EQ(fs::changeFileExt("/a.b/t", ".ini"), "/a.b/t.ini");
  EXPECT_EQ(fs::includeTrailingSlash("/a"), "/a/");
  EXPECT_EQ(fs::excludeTrailingSlash("/a/"), "/a");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x"}) EXPECT_FALSE(fs::isPlainName(bad)) << bad;
  for (const char* good : {"a", "..a", "a..", "file.txt"}) EXPECT_TRUE(fs::isPlainName(good)) << good;
}

TEST(FsAttributes, ReadOnlyFolderStillTakesNewFiles) {
  TempDir t;
  ASSERT_TRUE(fs::createDirectory(t / "d"));
  ASSERT_TRUE(fs::setAttributes(t / "d", fs::AttrReadOnly | fs::AttrHidden));
  EXPECT_EQ(fs::getAttributes(t / "d"), fs::AttrDirectory | fs::AttrReadOnly | fs::AttrHidden);
  struct stat st;
  ASSERT_EQ(::stat((t / "d").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  ASSERT_TRUE(fs::setAttributes(t / "d", fs::AttrDirectory));
  EXPECT_EQ(fs::getAttributes(t / "d"), fs::AttrDirectory);
}

namespace {

bool onlyFiles(const std::string& folder, std::vector<std::string> expected) {
  std::vector<std::string> found = names(fs::find(folder + "*"));
  std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return fs::nameLess(a, b); });
  return found == expected;
}

// Runs copy in a child process whose files may not grow past 64 KiB; the
// copy must report that it failed.
void failsWithFilesCapped(const std::function<bool()>& copy) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(copy() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy must report its failure";
}

}  // namespace

// A copy that fails half-way (here: the file size limit) leaves the target it
// was to replace as it was, and no temporary file.
TEST(FsCopy, FailedCopyKeepsTheTarget) {
  TempDir t;
  std::string source = t.write("big.bin", std::string(1 << 20, 'n'));
  std::string target = t.write("save.sav", "precious");
  failsWithFilesCapped([&] { return fs::copyFile(source, target); });
  EXPECT_EQ(t.read("save.sav"), "precious");
  EXPECT_TRUE(onlyFiles(t.path(), {"big.bin", "save.sav"}));
}

// Killed at any moment, a copy over a file leaves the old file or the whole
// new one; what the killed copy left beside it is cleaned up by the next start.
TEST(FsCopy, KilledCopyLeavesOldOrNewFile) {
  TempDir t;
  const std::string oldData(3 << 20, 'o'), newData(3 << 20, 'N');
  std::string source = t.write("new.bin", newData);
  std::string target = t.write("save.sav", oldData);
  int round = 0;
  const int cuts = vks::test::killsThatCut({
      .run = [&] {
        if (!fs::copyFile(source, target)) throw std::runtime_error("the copy failed");
      },
      .check =
          [&] {
            std::string now = t.read("save.sav");
            EXPECT_TRUE(now == oldData || now == newData) << "round " << round << ": " << now.size() << " bytes";
            t.write("save.sav", oldData);
            ++round;
          },
      .cut = [&](pid_t child) { return vks::test::writerTemporaryIn(t.path(), child); },
  });
  EXPECT_GT(cuts, 0) << "no kill cut a copy";
  vks::files::removeStaleTemporaries(t.path());
  EXPECT_TRUE(onlyFiles(t.path(), {"new.bin", "save.sav"}));
}

// A new copy goes in whole or not at all, never over a name taken in any
// letter case; a plain copy is writable whatever the source's marks are.
TEST(FsCopy, NewCopyNeverReplacesAndLeavesNothingWhenItFails) {
  struct Case {
    const char* what;
    fs::NewCopy how;
  };
  const Case cases[] = {{"kept and flushed", {true, true}}, {"plain, flushed later", {false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string data(3 << 20, 'p');
    const std::string source = t.write("mod/a.p0x", data);
    const fs::FileTime when = fs::fileTimeFromUnix(1262304000);
    ASSERT_TRUE(fs::setFileTimes(source, when, when));
    ASSERT_TRUE(fs::setAttributes(source, fs::AttrReadOnly | fs::AttrArchive));
    t.write("data/taken.p00", "taken");

    errno = 0;
    EXPECT_FALSE(fs::copyNew(source, t / "data/TAKEN.P00", c.how));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(t.read("data/taken.p00"), "taken");
    EXPECT_FALSE(fs::copyNew(t / "mod/missing.p0x", t / "data/b.p00", c.how));
    EXPECT_FALSE(fs::copyNew(t / "mod", t / "data/b.p00", c.how));

    ASSERT_TRUE(fs::copyNew(source, t / "data/a.p00", c.how));
    EXPECT_EQ(t.read("data/a.p00"), data);
    EXPECT_EQ(fs::getAttributes(t / "data/a.p00") & fs::AttrReadOnly, c.how.keepAttributes ? fs::AttrReadOnly : 0u);
    EXPECT_EQ(fs::getFileTimes(t / "data/a.p00")->lastWrite == when, c.how.keepAttributes);

    failsWithFilesCapped([&] { return fs::copyNew(source, t / "data/a.p01", c.how); });
    EXPECT_TRUE(onlyFiles(t / "data/", {"a.p00", "taken.p00"}));
  }
}

TEST(FsMove, NeverReplacesAndSaysWhy) {
  TempDir t;
  t.write("parked/Save1.sav", "parked");
  t.write("saves/save1.sav", "current");
  t.write("saves/other.sav", "other");
  struct Case {
    const char* from;
    const char* to;
    fs::MoveResult result;
  } cases[] = {
      {"saves/save1.sav", "parked/Save1.sav", fs::MoveResult::TargetExists},
      {"saves/save1.sav", "parked/SAVE1.SAV", fs::MoveResult::TargetExists},  // same name, other case
      {"saves/missing.sav", "parked/missing.sav", fs::MoveResult::SourceMissing},
      {"saves/other.sav", "no/such/folder/other.sav", fs::MoveResult::Failed},
      {"SAVES/OTHER.SAV", "parked/other.sav", fs::MoveResult::Moved},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::moveNoReplace(t / c.from, t / c.to), c.result) << c.from << " -> " << c.to;
  EXPECT_EQ(t.read("parked/Save1.sav"), "parked");
  EXPECT_EQ(t.read("saves/save1.sav"), "current");
  EXPECT_EQ(t.read("parked/other.sav"), "other");
  EXPECT_FALSE(fs::exists(t / "saves/other.sav"));
}

// Between file systems a move copies, flushes and only then deletes the source.
TEST(FsMove, AcrossFileSystems) {
  TempDir t(vks::test::TempPlace::Disk);
  struct stat here, shm;
  if (stat(t.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string other = "/dev/shm/vks-move-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  std::string source = t.write("a.sav", "across");
  std::string taken = other + "/taken.sav";
  ASSERT_TRUE(fs::writeFile(taken, "kept"));
  EXPECT_EQ(fs::moveNoReplace(source, other + "/TAKEN.SAV"), fs::MoveResult::TargetExists);
  EXPECT_EQ(fs::moveNoReplace(source, other + "/a.sav"), fs::MoveResult::Moved);
  EXPECT_EQ(*fs::readFile(other + "/a.sav"), "across");
  EXPECT_EQ(*fs::readFile(taken), "kept");
  EXPECT_FALSE(fs::exists(source));
  unlink((other + "/a.sav").c_str());
  unlink(taken.c_str());
  rmdir(other.c_str());
}

// Names made by another program are found although the folder's names are
// kept between lookups; our own changes keep them right as well. With
// watches and without.
TEST(FsResolve, KeptFolderNamesFollowEveryChange) {
  for (const bool watches : {true, false}) {
    SCOPED_TRACE(watches ? "watches" : "no watches");
    std::optional<WatchesOff> off;
    if (!watches) off.emplace();
    TempDir t;
    t.write("f/First.txt", "1");
    EXPECT_EQ(fs::resolve(t / "f/first.TXT"), t / "f/First.txt");
    EXPECT_EQ(fs::resolve(t / "f/second.txt"), t / "f/second.txt");
    t.write("f/SECOND.txt", "2");  // another writer
    EXPECT_EQ(fs::resolve(t / "f/second.txt"), t / "f/SECOND.txt");
    // Look up until a lookup no longer reads the folder: its kept names are
    // trusted from then on, and changes must still show.
    OpenWatch watch(t / "f", "");
    ASSERT_TRUE(watch.ok());
    ASSERT_TRUE(watch.waitUntilKept([&] { EXPECT_EQ(fs::resolve(t / "f/third.txt"), t / "f/third.txt"); }));
    t.write("f/Third.TXT", "3");
    EXPECT_EQ(fs::resolve(t / "f/THIRD.txt"), t / "f/Third.TXT");
    ASSERT_TRUE(fs::renameNoReplace(t / "f/third.txt", t / "f/Fourth.txt"));
    EXPECT_EQ(fs::resolve(t / "f/third.txt"), t / "f/third.txt");
    EXPECT_EQ(fs::resolve(t / "f/fourth.txt"), t / "f/Fourth.txt");
    ASSERT_EQ(unlink((t / "f/Fourth.txt").c_str()), 0);  // another writer again
    // Without a watch, within the time stamp of our own change it may not show yet.
    if (!watches) usleep(60'000);
    EXPECT_EQ(fs::resolve(t / "f/fourth.txt"), t / "f/fourth.txt");
    ASSERT_TRUE(fs::copyFile(t / "f/first.txt", t / "f/Copy.txt"));
    EXPECT_EQ(fs::resolve(t / "f/COPY.TXT"), t / "f/Copy.txt");
  }
}

// Our own change is applied to the kept names; a change another process makes
// right after it, within the same time stamp of the folder, must still show:
// at once with a watch; without one (where it may stay unseen while the
// folder is busy) once the folder has settled.
TEST(FsResolve, KeptNamesSeeAnotherProcessRightAfterOurOwnChange) {
  for (const bool watches : {true, false}) {
    if (watches && !folderWatchesWork()) continue;
    SCOPED_TRACE(watches ? "watches" : "no watches");
    std::optional<WatchesOff> off;
    if (!watches) off.emplace();
    // Longer than any time stamp tick.
    auto settle = [&] {
      if (!watches) usleep(60'000);
    };
    TempDir t;
    t.write("f/Kept.txt", "k");
    EXPECT_EQ(fs::resolve(t / "f/kept.TXT"), t / "f/Kept.txt");
    for (int round = 0; round < (watches ? 40 : 10); ++round) {
      const std::string r = std::to_string(round);
      ASSERT_TRUE(fs::copyFile(t / "f/Kept.txt", t / ("f/Mine" + r + ".txt")));
      EXPECT_EQ(fs::resolve(t / ("f/MINE" + r + ".txt")), t / ("f/Mine" + r + ".txt"));
      inAnotherProcess([&] { close(open((t / ("f/Theirs" + r + ".TXT")).c_str(), O_CREAT | O_WRONLY, 0644)); });
      settle();
      EXPECT_EQ(fs::resolve(t / ("f/theirs" + r + ".txt")), t / ("f/Theirs" + r + ".TXT")) << r;
      EXPECT_EQ(names(fs::find(t / ("f/THEIRS" + r + ".*"))), std::vector<std::string>{"Theirs" + r + ".TXT"}) << r;

      ASSERT_TRUE(fs::renameNoReplace(t / ("f/mine" + r + ".txt"), t / ("f/Renamed" + r + ".txt")));
      EXPECT_EQ(fs::resolve(t / ("f/renamed" + r + ".TXT")), t / ("f/Renamed" + r + ".txt")) << r;
      inAnotherProcess([&] { unlink((t / ("f/Theirs" + r + ".TXT")).c_str()); });
      settle();
      EXPECT_EQ(fs::resolve(t / ("f/theirs" + r + ".txt")), t / ("f/theirs" + r + ".txt")) << r;
      EXPECT_TRUE(fs::find(t / ("f/theirs" + r + ".*")).empty()) << r;
      EXPECT_EQ(fs::resolve(t / ("f/mine" + r + ".txt")), t / ("f/mine" + r + ".txt")) << r;
    }
  }
}

// As a run puts patches into a game folder: the next free name is looked up,
// the copy made under it and looked up again, with and without watches, and
// with lookups in more other folders than the cache keeps between them. The
// patch folder is not read again for each patch.
TEST(FsResolve, PatchFolderIsNotReadAgainForEachOfOurChanges) {
  for (const bool watches : {true, false}) {
    if (watches && !folderWatchesWork()) continue;
    SCOPED_TRACE(watches ? "watches" : "no watches");
    std::optional<WatchesOff> off;
    if (!watches) off.emplace();
    TempDir t;
    for (int i = 0; i < 50; ++i) t.write("Data/common/Game" + std::to_string(i) + ".pak", "g");
    const std::string source = t.write("mod.p0x", "patch");
    for (int i = 0; i < 300; ++i) t.write("mods/M" + std::to_string(i) + "/common/x.p0x", "m");
    usleep(60'000);  // names read right after another writer's change are read again until it settled
    EXPECT_EQ(fs::resolve(t / "data/COMMON/game0.PAK"), t / "Data/common/Game0.pak");
    const uint64_t readsBefore = fs::FolderCache::instance().reads();
    const int patches = 300;
    for (int i = 0; i < patches; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_TRUE(fs::find(t / ("data/common/patch" + n + ".*")).empty()) << n;
      ASSERT_TRUE(fs::copyNew(source, t / ("data/common/Patch" + n + ".pak"), {.flush = false}));
      EXPECT_EQ(names(fs::find(t / ("Data/Common/PATCH" + n + ".*"))), std::vector<std::string>{"Patch" + n + ".pak"});
      ASSERT_TRUE(fs::renameNoReplace(t / ("data/common/patch" + n + ".PAK"), t / ("data/common/Patch" + n + ".p00")));
      EXPECT_EQ(fs::resolve(t / ("data/common/PATCH" + n + ".P00")), t / ("Data/common/Patch" + n + ".p00"));
      // The mod's own folder, one of many.
      EXPECT_EQ(fs::resolve(t / ("mods/m" + n + "/Common/X.P0X")), t / ("mods/M" + n + "/common/x.p0x"));
    }
    // Each mod's two folders are read once; the folders above them and the
    // patch folder stay kept (without a watch the patch folder is read once
    // more after each pause of more than a time stamp tick).
    const uint64_t others = fs::FolderCache::instance().reads() - readsBefore - 2 * patches;
    EXPECT_LE(others, watches ? 5u : uint64_t(patches / 20)) << others;
    ASSERT_TRUE(fs::deleteFile(t / "data/common/patch0.p00"));
    EXPECT_EQ(fs::resolve(t / "data/common/PATCH0.P00"), t / "Data/common/PATCH0.P00");
  }
}

// Creating many names in one folder, with a lookup of the next name before
// each and temporary files beside them (as a copy puts a file in place),
// reads the folder once, not once per name.
TEST(FsResolve, OurOwnChangesDoNotReadTheFolderAgain) {
  if (!folderWatchesWork()) GTEST_SKIP() << "no inotify here: kept names follow the time stamps alone";
  TempDir t;
  for (int i = 0; i < 50; ++i) t.write("f/Game" + std::to_string(i) + ".pak", "g");
  EXPECT_EQ(fs::resolve(t / "f/GAME0.PAK"), t / "f/Game0.pak");
  const uint64_t readsBefore = fs::FolderCache::instance().reads();
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(fs::find(t / ("f/patch" + n + ".*")).empty()) << n;
    const std::string target = fs::resolve(t / ("f/patch" + n + ".p00"));
    ASSERT_EQ(target, t / ("f/patch" + n + ".p00"));
    {
      files::AtomicFile out(target, 0644, files::Durability::Order);
      out.write("p", 1);
      out.finishWriting();
      ASSERT_EQ(link(out.temporaryPath().c_str(), (t / ("f/Patch" + n + ".P00")).c_str()), 0);
      out.discard();
    }
    EXPECT_EQ(names(fs::find(t / ("f/PATCH" + n + ".*"))), std::vector<std::string>{"Patch" + n + ".P00"});
    ASSERT_TRUE(fs::copyFile(t / ("f/Patch" + n + ".P00"), t / ("f/Copy" + n)));
    ASSERT_TRUE(fs::renameNoReplace(t / ("f/copy" + n), t / ("f/Moved" + n)));
    EXPECT_EQ(fs::resolve(t / ("f/MOVED" + n)), t / ("f/Moved" + n));
    ASSERT_TRUE(fs::deleteFile(t / ("f/moved" + n)));
    EXPECT_EQ(fs::resolve(t / ("f/moved" + n)), t / ("f/moved" + n));
  }
  EXPECT_EQ(fs::FolderCache::instance().reads(), readsBefore);
}

// A search for names with a plain start takes the kept names; it must find
// what a listing finds, letter case, names without extension and names that
// are not UTF-8 included.
TEST(FsFind, KeptNamesFindWhatAListingFinds) {
  TempDir t;
  for (const char* name : {"strings.pak", "STRINGS.P00", "Strings.p07", "strings", "stringsX.p01", "string.p02",
                           "Straße.p01", "STRASSE.p02", "straße.P03", "\xC1\xA1" "b.p01", "ab.p02"})
    t.write(std::string("f/") + name, "x");
  EXPECT_EQ(fs::resolve(t / "f/strings.PAK"), t / "f/strings.pak");  // the names are kept from here on
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"strings.*", {"strings", "STRINGS.P00", "Strings.p07", "strings.pak"}},
      {"STRINGS.P0?", {"STRINGS.P00", "Strings.p07"}},
      {"strings*", {"strings", "STRINGS.P00", "Strings.p07", "strings.pak", "stringsX.p01"}},
      {"s?rings.p07", {"Strings.p07"}},
      {"STRASSE.*", {"STRASSE.p02"}},
      {"straße.*", {"Straße.p01", "straße.P03"}},
      {"a*", {"ab.p02"}},  // bytes that are not UTF-8 never stand for a letter
      {"\xC1*", {"\xC1\xA1" "b.p01"}},
      {"nothing.*", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(fs::find(t / (std::string("f/") + c.pattern))), c.expected) << c.pattern;
    fs::FolderCache::instance().clear();
    EXPECT_EQ(names(fs::find(t / (std::string("f/") + c.pattern))), c.expected) << c.pattern << " (afresh)";
  }
}
