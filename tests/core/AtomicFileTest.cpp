#include <gtest/gtest.h>

#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "files/AtomicFile.h"
#include "support/KillPoints.h"
#include "support/TempDir.h"

using namespace vks::test;
namespace files = vks::files;

namespace {

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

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
