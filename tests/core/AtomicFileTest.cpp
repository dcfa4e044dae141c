#include <gtest/gtest.h>

#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

#include "files/AtomicFile.h"
#include "support/KillPoints.h"
#include "support/TempDir.h"

using namespace vks::test;
namespace files = vks::files;

namespace {

// A version of a file big enough that writing it takes a while; every byte
// says which version it belongs to.
std::string version(char mark) { return std::string(2 << 20, mark); }

// A process id that no process has any more.
pid_t deadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// True when text is UTF-8 without a cut character.
bool isWholeUtf8(const std::string& text) { return QString::fromUtf8(text).toStdString() == text; }

}  // namespace

TEST(AtomicFile, CommitReplacesAndUncommittedLeavesTargetAndNoTemporary) {
  TempDir dir;
  const std::string target = dir.write("a.txt", "old");
  {
    files::AtomicFile file(target);
    file.write("new, but never committed");
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
  }
  EXPECT_EQ(dir.read("a.txt"), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"a.txt"});

  files::AtomicFile file(target, 0600);
  file.write("new");
  file.commit();
  EXPECT_TRUE(file.committed());
  EXPECT_EQ(dir.read("a.txt"), "new");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"a.txt"});
  EXPECT_THROW(file.commit(), std::system_error);
}

TEST(AtomicFile, FailedRenameKeepsWhatStandsAtTheName) {
  TempDir dir;
  mkdir((dir / "folder").c_str(), 0755);
  files::AtomicFile file(dir / "folder");
  file.write("data");
  EXPECT_THROW(file.commit(), std::system_error);
  file.discard();
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"folder"});
  EXPECT_THROW(files::AtomicFile(dir / "missing/x"), std::system_error);
}

// commitNew() puts the file in place only where the name is free: a file
// made there while it was written stays, and no temporary name is left.
TEST(AtomicFile, CommitNewNeverReplaces) {
  TempDir dir;
  files::AtomicFile taken(dir / "a.txt");
  taken.write("ours");
  dir.write("a.txt", "made meanwhile");
  try {
    taken.commitNew();
    ADD_FAILURE() << "the name was taken";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  EXPECT_FALSE(taken.committed());
  EXPECT_EQ(dir.read("a.txt"), "made meanwhile");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"a.txt"});

  files::AtomicFile free(dir / "b.txt");
  free.write("ours");
  free.commitNew();
  EXPECT_TRUE(free.committed());
  EXPECT_EQ(dir.read("b.txt"), "ours");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

// What stands at the target's name when a link is there: the file the link
// leads to is replaced (or made where it points) and the link stays; a
// writer filling a folder from outside input replaces the link itself; a new
// file never takes a name a link holds. Nothing is left beside either side.
TEST(AtomicFile, LinkAtTheName) {
  enum class Commit { Replace, New };
  const struct {
    const char* name;
    const char* linkTo;      // from the name a.txt; "" for the loop a.txt -> b -> a.txt
    bool targetExists;       // out/t, the file the link names, holding "old"
    files::Links links;
    Commit commit;
    int error;               // errno of the refusal, 0 for none
    const char* atName;      // what a.txt reads afterwards (through the link)
    const char* outside;     // what out/t holds afterwards, nullptr when missing
  } cases[] = {
      {"follow to a file", "out/t", true, files::Links::Follow, Commit::Replace, 0, "new", "new"},
      {"follow a link to a second link", "hop", true, files::Links::Follow, Commit::Replace, 0, "new", "new"},
      {"follow a link that leads nowhere yet", "out/t", false, files::Links::Follow, Commit::Replace, 0, "new",
       "new"},
      {"a link into a missing folder", "missing/t", false, files::Links::Follow, Commit::Replace, ENOENT, nullptr,
       nullptr},
      {"a loop of links", "", false, files::Links::Follow, Commit::Replace, ELOOP, nullptr, nullptr},
      {"the link itself replaced", "out/t", true, files::Links::Replace, Commit::Replace, 0, "new", "old"},
      {"a new file where a link stands", "out/t", true, files::Links::Follow, Commit::New, EEXIST, "old", "old"},
      {"a new file where a link leads nowhere", "out/t", false, files::Links::Follow, Commit::New, EEXIST, nullptr,
       nullptr},
      {"a new file beside a link it does not follow", "out/t", true, files::Links::Replace, Commit::New, EEXIST,
       "old", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir((dir / "out").c_str(), 0755);
    if (c.targetExists) dir.write("out/t", "old");
    const std::string name = dir / "a.txt";
    const std::string linkText = *c.linkTo ? dir / c.linkTo : dir / "b";
    ASSERT_EQ(symlink(linkText.c_str(), name.c_str()), 0);
    if (std::string(c.linkTo) == "hop") {
      ASSERT_EQ(symlink("out/t", (dir / "hop").c_str()), 0);
    }
    if (!*c.linkTo) {
      ASSERT_EQ(symlink(name.c_str(), (dir / "b").c_str()), 0);
    }
    int error = 0;
    try {
      files::AtomicFile file(name, 0644, files::Durability::Data, c.links);
      file.write("new");
      if (c.commit == Commit::New)
        file.commitNew();
      else
        file.commit();
    } catch (const std::system_error& e) {
      error = e.code().value();
      if (error != EEXIST) {
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(error, c.error);
    struct stat st{};
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.links == files::Links::Follow || c.commit == Commit::New);
    if (c.atName)
      EXPECT_EQ(dir.read("a.txt"), c.atName);
    else
      EXPECT_NE(stat(name.c_str(), &st), 0);
    if (c.outside)
      EXPECT_EQ(dir.read("out/t"), c.outside);
    else
      EXPECT_NE(lstat((dir / "out/t").c_str(), &st), 0);
    for (const std::string& folder : {dir.path(), dir / "out"})
      for (const std::string& left : namesIn(folder)) EXPECT_FALSE(files::isTemporaryName(left)) << left;
  }
}

// The new contents keep the replaced file's owner, mode and stored attribute
// word; a new file gets the mode asked for.
TEST(AtomicFile, ReplacedFileKeepsOwnerModeAndAttributes) {
  TempDir dir;
  const std::string target = dir.write("a.ini", "old");
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
  }
  const bool stored = setxattr(target.c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;
  files::writeFileAtomically(target, "new", 0644);
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(dir.read("a.ini"), "new");
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  if (stored) {
    char word[16] = {};
    EXPECT_EQ(getxattr(target.c_str(), "user.DOSATTRIB", word, sizeof word), 4);
    EXPECT_EQ(std::string(word), "0x22");
  }
  const mode_t mask = umask(022);
  files::writeFileAtomically(dir / "b.ini", "new", 0640);
  umask(mask);
  ASSERT_EQ(stat((dir / "b.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, TemporaryNames) {
  struct {
    const char* name;
    bool temporary;
  } cases[] = {{"a.txt.vks-tmp-12-0", true},    {"a.vks-tmp-1-99", true},  {".vks-tmp-1-2", false},
               {"a.txt.vks-tmp-12-", false},    {"a.txt.vks-tmp--3", false}, {"a.txt.vks-tmp-1x-3", false},
               {"a.txt", false},                {"a.txt.vks-tmp-12-3.bak", false}};
  for (const auto& c : cases) EXPECT_EQ(files::isTemporaryName(c.name), c.temporary) << c.name;
}

// Names up to the longest legal one: the temporary name keeps the start of
// the name (never cutting a character) and stays within 255 bytes.
TEST(AtomicFile, LongNamesGetShortenedTemporaryNames) {
  std::string umlauts;
  for (int i = 0; i < 127; ++i) umlauts += "\xC3\xBC";
  const struct {
    std::string name;
    size_t size;
  } cases[] = {{std::string(232, 'n') + ".ini", 236}, {std::string(251, 'n') + ".tab", 255}, {umlauts + "x", 255}};
  for (const auto& c : cases) {
    ASSERT_EQ(c.name.size(), c.size);
    TempDir dir;
    files::AtomicFile file(dir / c.name);
    const std::string temporary = file.temporaryPath().substr(dir.path().size());
    EXPECT_LE(temporary.size(), 255u) << temporary;
    EXPECT_TRUE(files::isTemporaryName(temporary)) << temporary;
    const size_t marker = temporary.find(".vks-tmp-" + std::to_string(getpid()) + "-");
    ASSERT_NE(marker, std::string::npos) << temporary;
    EXPECT_GE(marker, 200u);
    EXPECT_EQ(temporary.substr(0, marker), c.name.substr(0, marker));
    EXPECT_TRUE(isWholeUtf8(temporary.substr(0, marker))) << temporary;
    file.write("whole");
    file.commit();
    EXPECT_EQ(dir.read(c.name), "whole");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.name});
  }
}

TEST(AtomicFile, StaleTemporariesOfDeadWritersGoOnTheNextWrite) {
  TempDir dir;
  const std::string dead = "v.pak.vks-tmp-" + std::to_string(deadPid()) + "-0";
  const std::string alive = "v.pak.vks-tmp-" + std::to_string(getpid()) + "-7";
  dir.write(dead, "torn");
  dir.write(alive, "being written");
  dir.write("v.pak", "volume");
  // The shortened temporaries of a 236- and a 255-byte name, dead and alive.
  const std::string longDead = files::temporaryNameFor(std::string(232, 'a') + ".ini", deadPid(), 4);
  const std::string longestDead = files::temporaryNameFor(std::string(255, 'b'), deadPid(), 12);
  const std::string longestAlive = files::temporaryNameFor(std::string(255, 'c'), getpid(), 13);
  for (const std::string& name : {longDead, longestDead, longestAlive}) {
    ASSERT_LE(name.size(), 255u);
    dir.write(name, "torn");
  }
  symlink("/nonexistent", (dir / ("l.vks-tmp-" + std::to_string(deadPid()) + "-1")).c_str());
  mkdir((dir / ("d.vks-tmp-" + std::to_string(deadPid()) + "-1")).c_str(), 0755);

  // A fresh program writing into the folder clears it on its first write there.
  pid_t child = fork();
  if (child == 0) {
    files::writeFileAtomically(dir / "other.txt", "x");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto names = namesIn(dir.path());
  EXPECT_FALSE(names.count(dead));
  EXPECT_FALSE(names.count(longDead));
  EXPECT_FALSE(names.count(longestDead));
  EXPECT_TRUE(names.count(alive));  // its writer still runs
  EXPECT_TRUE(names.count(longestAlive));
  EXPECT_TRUE(names.count("v.pak"));
  EXPECT_EQ(names.size(), 6u);  // only regular files are taken away
}

// The writer is killed at many moments: the target holds the old contents or
// one complete new version, and the next writer clears what the killed left.
TEST(AtomicFile, KilledWriterLeavesOldOrCompleteNewFile) {
  TempDir dir;
  const std::string target = dir.write("settings.dat", version('o'));
  const std::set<std::string> complete = {version('o'), version('a'), version('b')};
  // Without the flushes, which only matter when the power goes.
  auto write = [&](char mark) {
    files::AtomicFile file(target, 0644, files::Durability::Order);
    for (int i = 0; i < 64; ++i) file.write(version(mark).substr(0, 32 << 10));
    file.commit();
  };
  auto writer = [&] {
    write('a');
    write('b');
  };
  const int cuts = killsThatCut({
      .run = writer,
      .check =
          [&] {
            std::string now = dir.read("settings.dat");
            EXPECT_TRUE(complete.count(now)) << "torn file of " << now.size() << " bytes";
          },
      .cut = [&](pid_t child) { return writerTemporaryIn(dir.path(), child); },
      .wanted = 4,
  });
  EXPECT_GT(cuts, 3) << "too few kills cut the writes";
  pid_t child = fork();
  if (child == 0) {
    files::writeFileAtomically(target, version('c'));
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.dat"});
}
