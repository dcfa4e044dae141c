// What the volume tools leave on disk when things go wrong: errors, cancels,
// kills, links, FIFOs, names that differ only in letter case.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "files/AtomicFile.h"
#include "core/pak/PakWriter.h"
#include "core/pak/PakExtract.h"
#include "platform/fs.h"
#include "support/FileTree.h"
#include "support/KillPoints.h"
#include "support/PakFixtures.h"
#include "support/TempDir.h"

using namespace vks::test;
namespace fs = vks::fs;
namespace W = vks::pak::PakWriter;

namespace {

// Collects messages as "level:text"; cancels or throws after a number of steps.
struct Report : vks::RunReport {
  std::vector<std::string> log;
  uint64_t steps = 0;
  uint64_t cancelAt = UINT64_MAX;
  uint64_t throwAt = UINT64_MAX;
  void message(vks::MessageLevel level, const std::string& text) override {
    log.push_back(std::to_string(int(level)) + ":" + text);
  }
  void step(uint64_t count) override {
    steps += count;
    if (steps >= throwAt) throw std::runtime_error("stopped from the report");
    if (steps >= cancelAt) cancel();
  }
};

vks::pak::ExtractResult extract(const std::string& volumeFile, const std::string& dest, unsigned threads,
                                Report& report) {
  OpenedVolume v(volumeFile);
  vks::pak::TPakExtractor x(volumeFile, dest);
  x.Threads = threads;
  return x.ExtractEntry(v.volume.Root.get(), report);
}

// A folder whose files take a while to pack: text that compresses and bytes
// that do not.
void makeSource(const TempDir& dir, const std::string& folder, int files, size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < files; ++i) {
    std::string data(size + size_t(i) * 1000, '\0');
    for (auto& c : data) c = (i % 2) ? char(rng()) : char('a' + rng() % 3);
    dir.write(folder + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin", data);
  }
}

}  // namespace

// A broken entry in the middle: the files before it are new, it and every
// file after it keep their old contents, on one thread as on many.
TEST(PakSafety, BrokenEntryStopsInRecordOrderAndKeepsOldFiles) {
  TempDir dir;
  std::string data;
  Bytes tree;
  tree.root(10);
  for (int i = 0; i < 10; ++i) {
    std::string z = zlibOf(std::string(5000 + i, char('A' + i)));
    if (i == 4) z[z.size() - 1] ^= 0x55;  // checksum
    tree.file("f" + std::to_string(i), 48 + data.size(), uint32_t(z.size()), uint32_t(5000 + i), 2);
    data += z;
  }
  dir.write("v.pak", volume(data, tree.data));
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    TempDir out;
    for (int i = 0; i < 10; ++i) out.write("f" + std::to_string(i), "old");
    Report report;
    EXPECT_THROW(extract(dir / "v.pak", out.path(), threads, report), vks::pak::EPakExtractError);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(out.read("f" + std::to_string(i)), i < 4 ? std::string(5000 + i, char('A' + i)) : "old") << i;
    EXPECT_EQ(report.steps, 4u);
    EXPECT_FALSE(holdsTemporary(out.path()));
  }
}

TEST(PakSafety, CancelledExtractionLeavesCompleteFilesOnly) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) dir.write("src/f" + std::to_string(100 + i), std::string(70000, char('a' + i)));
  W::PackFolder(dir / "src", dir / "v.pak");
  for (unsigned threads : {1u, 8u}) {
    TempDir out;
    Report report;
    report.cancelAt = 5;
    auto result = extract(dir / "v.pak", out.path(), threads, report);
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(result.Files, 5u);
    EXPECT_EQ(namesIn(out.path()).size(), 5u);  // no temporary files either
  }
}

// One rule for every letter: names that differ only in case meet at one
// file, whether both come from the volume or one is on disk already.
TEST(PakSafety, LetterCaseFoldsOutsideAsciiToo) {
  TempDir dir;
  std::string data = "12345678";
  Bytes tree;
  tree.root(6)
      .file("\xC3\xBC.txt", 48, 1, 1)          // ü
      .file("\xC3\x9C.txt", 49, 1, 1)          // Ü
      .file("a.txt", 50, 1, 1)
      .file("A.TXT", 51, 1, 1)
      .file("\xC3\xA4.txt", 52, 1, 1)          // ä, Ä is on disk
      .dir("\xCE\xA3\xCE\xA4", 1)              // ΣΤ, στ is on disk
      .file("x", 53, 1, 1);
  dir.write("v.pak", volume(data, tree.data));
  for (unsigned threads : {1u, 4u}) {
    TempDir out;
    out.write("\xC3\x84.txt", "old");
    out.write("\xCF\x83\xCF\x84/keep", "k");
    Report report;
    extract(dir / "v.pak", out.path(), threads, report);
    EXPECT_TRUE(report.log.empty());
    EXPECT_EQ(namesIn(out.path()),
              (std::set<std::string>{"\xC3\xBC.txt", "a.txt", "\xC3\x84.txt", "\xCF\x83\xCF\x84"}));
    EXPECT_EQ(out.read("\xC3\xBC.txt"), "2");  // the later entry wins, as on one thread
    EXPECT_EQ(out.read("a.txt"), "4");
    EXPECT_EQ(out.read("\xC3\x84.txt"), "5");
    EXPECT_EQ(out.read("\xCF\x83\xCF\x84/x"), "6");
  }
}

// Nothing is written through a link that stands in the destination.
TEST(PakSafety, LinksInTheDestinationAreNotFollowed) {
  TempDir dir;
  Bytes tree;
  tree.root(3).dir("sub", 1).file("x", 48, 1, 1).file("link", 49, 1, 1).file("y", 50, 1, 1);
  dir.write("v.pak", volume("abc", tree.data));
  TempDir outside;
  outside.write("target", "outside");
  for (unsigned threads : {1u, 4u}) {
    TempDir out;
    symlink(outside.path().c_str(), (out / "sub").c_str());
    symlink((outside / "target").c_str(), (out / "link").c_str());
    Report report;
    auto result = extract(dir / "v.pak", out.path(), threads, report);
    EXPECT_EQ(result.Refused, 1u);
    ASSERT_EQ(report.log.size(), 1u);
    EXPECT_NE(report.log[0].find("sub"), std::string::npos);
    EXPECT_EQ(namesIn(outside.path()), std::set<std::string>{"target"});
    EXPECT_EQ(outside.read("target"), "outside");
    EXPECT_EQ(out.read("link"), "b");  // the link itself was replaced
    EXPECT_EQ(out.read("y"), "c");
  }
}

TEST(PakSafety, StaleTemporariesInTheDestinationGo) {
  TempDir dir;
  dir.write("src/a.txt", "a");
  W::PackFolder(dir / "src", dir / "v.pak");
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  TempDir out;
  const std::string stale = "a.txt.vks-tmp-" + std::to_string(child) + "-3";
  out.write(stale, "torn");
  Report report;
  extract(dir / "v.pak", out.path(), 1, report);
  EXPECT_EQ(namesIn(out.path()), std::set<std::string>{"a.txt"});
}

// A FIFO or device named as the volume is refused at once, never waited on.
TEST(PakSafety, VolumeThatIsNoRegularFileDoesNotBlock) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.pak").c_str(), 0644), 0);
  for (std::string path : {dir / "fifo.pak", std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    OpenedVolume v(path);
    EXPECT_EQ(v.messages, std::vector<std::string>{"1:Failed to open the volume for read (Error: $00000005)"});
    EXPECT_EQ(v.volume.Root->GetCount(), 0);
  }
  // The extractor reopens the volume by name: a FIFO put there meanwhile is refused too.
  Bytes tree;
  tree.root(1).file("f", 48, 1, 1);
  dir.write("v.pak", volume("x", tree.data));
  OpenedVolume v(dir / "v.pak");
  vks::pak::TPakExtractor x(dir / "fifo.pak", dir / "out");
  Report report;
  EXPECT_THROW(x.ExtractEntry(v.volume.Root.get(), report), vks::pak::EPakExtractError);
}

// Packing onto an existing volume that fails or is cancelled half-way keeps
// the old volume, byte for byte, and leaves no temporary file.
TEST(PakSafety, FailedOrCancelledPackKeepsOldVolume) {
  TempDir dir;
  dir.write("old/a.txt", "old volume");
  W::PackFolder(dir / "old", dir / "v.pak");
  const std::string before = dir.read("v.pak");
  makeSource(dir, "src", 12, 70000, 1);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    Report failing;
    failing.throwAt = 3;
    EXPECT_THROW(W::PackFolder(dir / "src", dir / "v.pak", failing, threads), std::runtime_error);
    EXPECT_EQ(dir.read("v.pak"), before);
    Report cancelling;
    cancelling.cancelAt = 3;
    EXPECT_TRUE(W::PackFolder(dir / "src", dir / "v.pak", cancelling, threads).Cancelled);
    EXPECT_EQ(dir.read("v.pak"), before);
    EXPECT_FALSE(holdsTemporary(dir.path()));
  }
  // A source file that turned into a FIFO after the scan fails the pack
  // instead of blocking it.
  W::TOrvexPakVolume volume(0);
  W::ScanDirectory(volume.Root.get(), dir / "old", "");
  unlink((dir / "old/a.txt").c_str());
  mkfifo((dir / "old/a.txt").c_str(), 0644);
  EXPECT_THROW(volume.SaveToFile(dir / "v.pak"), W::EPakWriteError);
  EXPECT_EQ(dir.read("v.pak"), before);
}

// Links are never followed (two links to "." used to pack forever), and what
// cannot stand in a volume is named, not dropped in silence.
TEST(PakSafety, PackerSkipsLinksAndSpecialFilesAndSaysSo) {
  TempDir dir;
  dir.write("src/a.txt", "a");
  dir.write("src/sub/b.txt", "b");
  dir.write("src/back\\slash.txt", "c");
  symlink(".", (dir / "src/self").c_str());
  symlink("..", (dir / "src/sub/up").c_str());
  symlink("a.txt", (dir / "src/alias.txt").c_str());
  symlink("/nonexistent", (dir / "src/dangling").c_str());
  mkfifo((dir / "src/pipe").c_str(), 0644);
  Report report;
  auto result = W::PackFolder(dir / "src", dir / "v.pak", report);
  EXPECT_EQ(result.Files, 2u);
  EXPECT_EQ(result.Folders, 1u);
  EXPECT_EQ(result.Skipped, 6u);
  std::set<std::string> skipped;
  for (const auto& line : report.log) {
    EXPECT_EQ(line.substr(0, 2), "2:");
    skipped.insert(fs::extractFileName(line.substr(0, line.size() - 1)));
  }
  EXPECT_EQ(skipped, (std::set<std::string>{"back\\slash.txt", "self", "up", "alias.txt", "dangling", "pipe"}));
  OpenedVolume v(dir / "v.pak");
  EXPECT_TRUE(v.messages.empty());
  ASSERT_EQ(v.volume.Root->GetCount(), 2);
  EXPECT_EQ(v.volume.Root->GetItem(0)->EntryName, "a.txt");
  EXPECT_EQ(v.volume.Root->GetItem(1)->EntryName, "sub");
  EXPECT_EQ(v.volume.Root->GetItem(1)->GetCount(), 1);
}

// The packer killed at many moments: the volume is the old one or the
// complete new one; a later pack clears what the killed one left.
TEST(PakSafety, KilledPackLeavesOldOrCompleteVolume) {
  TempDir dir;
  dir.write("old/a.txt", "old volume");
  mkdir((dir / "out").c_str(), 0755);
  W::PackFolder(dir / "old", dir / "out/v.pak");
  const std::string before = dir.read("out/v.pak");
  makeSource(dir, "src", 12, 300000, 2);
  // Twice: the first reading of the sources moves their access times.
  W::PackFolder(dir / "src", dir / "ref.pak");
  W::PackFolder(dir / "src", dir / "ref.pak");
  const std::string after = dir.read("ref.pak");
  const int cuts = killsThatCut({
      .run = [&] { W::PackFolder(dir / "src", dir / "out/v.pak"); },
      .check =
          [&] {
            std::string now = dir.read("out/v.pak");
            EXPECT_TRUE(now == before || now == after) << "torn volume of " << now.size() << " bytes";
          },
      .cut = [&](pid_t child) { return writerTemporaryIn(dir / "out", child); },
      .points = 14,
      .wanted = 4,
  });
  EXPECT_GT(cuts, 3) << "too few kills cut the volume's writing";
  runKilledAfter([&] { W::PackFolder(dir / "src", dir / "out/v.pak"); }, std::chrono::seconds(30));
  EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"v.pak"});
  EXPECT_EQ(dir.read("out/v.pak"), after);
}

// The extractor killed at many moments over an existing tree: every file is
// old or complete new; a fresh run finishes the job and clears the rest.
TEST(PakSafety, KilledExtractionLeavesOldOrCompleteFiles) {
  TempDir dir;
  makeSource(dir, "src", 18, 200000, 3);
  W::PackFolder(dir / "src", dir / "v.pak");
  std::map<std::string, std::string> newFiles;
  for (int i = 0; i < 18; ++i) {
    std::string name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
    newFiles[name] = dir.read("src/" + name);
  }
  auto reset = [&] {
    for (const auto& [name, data] : newFiles) dir.write("out/" + name, "old " + name);
  };
  reset();
  auto run = [&] {
    Report report;
    if (extract(dir / "v.pak", dir / "out", 4, report).Files != newFiles.size())
      throw std::runtime_error("the extraction failed");
  };
  auto writing = [&](pid_t child) {
    for (const char* d : {"out/d0", "out/d1", "out/d2"})
      if (writerTemporaryIn(dir / d, child)) return true;
    return false;
  };
  const int cuts = killsThatCut({
      .run = run,
      .check =
          [&] {
            for (const auto& [name, data] : newFiles) {
              std::string now = dir.read("out/" + name);
              EXPECT_TRUE(now == data || now == "old " + name) << name << " torn: " << now.size() << " bytes";
            }
            reset();
          },
      .cut = writing,
      .points = 14,
      .wanted = 4,
  });
  EXPECT_GT(cuts, 3) << "too few kills cut a file's writing";
  runKilledAfter(run, std::chrono::seconds(30));
  for (const auto& [name, data] : newFiles) EXPECT_EQ(dir.read("out/" + name), data) << name;
  for (const char* d : {"out/d0", "out/d1", "out/d2"}) EXPECT_FALSE(holdsTemporary(dir / d)) << d;
}
