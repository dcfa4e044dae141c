/*
 * Tests extraction of pak volume entries by TPakExtractor. Volumes are either packed from a real
 * folder with PakWriter or assembled byte by byte with the Bytes and volume helpers, then opened
 * through OpenedVolume. Extraction runs through the Extraction report, which keeps each message as
 * "level:text" and sums the step counts. The cases check that bytes, attributes and times survive
 * on one or many threads, and that .deleted markers remove their targets. They also check that
 * unsafe names and broken data are refused or raise EPakExtractError, that a stopped run leaves no
 * folder made ahead, that a file size limit becomes a plain write error, and how errors are
 * worded.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <zlib.h>

#include "support/PakFixtures.h"
#include "files/WinError.h"
#include "core/pak/PakWriter.h"
#include "core/pak/PakExtract.h"
#include "platform/fs.h"
#include "support/OrdinaryUser.h"
#include "support/TempDir.h"

using namespace vks::test;
namespace fs = vks::fs;

namespace {

// A report that records everything. Expectations compare its log lines and its step total.
struct Extraction : vks::RunReport {
  std::vector<std::string> log;
  int steps = 0;
  void message(vks::MessageLevel level, const std::string& text) override {
    // The level is written as its number, which is why expected lines begin with 1: or 2:.
    log.push_back(std::to_string(int(level)) + ":" + text);
  }
  void step(uint64_t count) override { steps += int(count); }
  // A fresh extractor per call, so each run uses only the given thread count. An EPakExtractError
  // thrown by ExtractEntry reaches the caller.
  vks::pak::ExtractResult run(const std::string& volumeFile, const std::string& dest,
                              const vks::pak::OrvexPak::TOrvexPakEntry* entry, unsigned threads) {
    vks::pak::TPakExtractor x(volumeFile, dest);
    x.Threads = threads;
    return x.ExtractEntry(entry, *this);
  }
};

}  // namespace

TEST(PakExtract, RoundTripKeepsBytesAttributesAndTimes) {
  TempDir dir;
  // A fixed seed makes the content, and so the packed volume, the same on every run.
  std::mt19937 rng(7);
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i) {
    // Thirty files spread over d0 to d3, each with s0 and s1, so folders nest two deep.
    std::string name = "src/d" + std::to_string(i % 4) + "/s" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dat";
    // Sizes mix small and large. For example, file 0 is empty and file 4 is 4·5000 + 1·70000 =
    // 90000 bytes.
    std::string data(size_t(i) * 5000 + (i % 3) * 70000, '\0');
    // Odd files get random bytes and even files get only four letters, which gives both poorly and
    // well compressible data.
    for (auto& c : data) c = (i % 2) ? char(rng()) : char('a' + rng() % 4);
    dir.write(name, data);
    files.push_back(name.substr(4));
  }
  fs::setAttributes(dir / "src/d1/s0/f4.dat", fs::AttrReadOnly | fs::AttrHidden | fs::AttrArchive);
  fs::setAttributes(dir / "src/d2/s0/f2.dat", fs::AttrSystem);
  fs::FileTime t0 = fs::fileTimeFromUnix(1600000000, 123456700);
  for (size_t i = 0; i < files.size(); ++i)
    fs::setFileTimes(dir / ("src/" + files[i]), t0 + i * 10000000, t0 + i * 20000000);
  // A folder's own times, checked on the extracted copy of that folder.
  fs::setFileTimes(dir / "src/d3/s1", t0 - 5, t0 - 7);
  fs::setAttributes(dir / "src/d3", fs::AttrHidden);

  vks::pak::PakWriter::PackFolder(dir / "src", dir / "v.pak");
  // The same volume goes into separate folders with one and with eight threads, and both must give
  // identical results.
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    std::string out = dir / ("out" + std::to_string(threads));
    OpenedVolume v(dir / "v.pak");
    ASSERT_TRUE(v.messages.empty());
    Extraction x;
    x.run(dir / "v.pak", out, v.volume.Root.get(), threads);
    EXPECT_TRUE(x.log.empty());
    // One step per file.
    EXPECT_EQ(x.steps, 30);
    // Times as the scan found them (packing reads the sources, which may
    // move their access times afterwards).
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      auto dst = fs::stat(out + "/" + files[i]);
      ASSERT_TRUE(dst.has_value());
      EXPECT_EQ(dst->lastWriteTime, t0 + i * 20000000);
      EXPECT_EQ(dst->lastAccessTime, t0 + i * 10000000);
      // Compared with the source as it is now, since packing may have changed nothing but access
      // times.
      EXPECT_EQ(dst->attributes, fs::getAttributes(dir / ("src/" + files[i])));
    }
    for (const auto& f : files) EXPECT_TRUE(*fs::readFile(out + "/" + f) == *fs::readFile(dir / ("src/" + f))) << f;
    EXPECT_EQ(fs::stat(out + "/d3/s1")->lastWriteTime, t0 - 7);
    // The folder's Hidden attribute comes back, plus the directory flag.
    EXPECT_EQ(fs::getAttributes(out + "/d3"), fs::AttrHidden | fs::AttrDirectory);
    fs::setAttributes(out + "/d1/s0/f4.dat", fs::AttrArchive);
  }
}

// sub/old.txt.deleted removes out/sub/OLD.TXT, even though the case differs and the file is
// read-only. missing.deleted has no target and gives a level 2 warning that names it without the
// .deleted ending.
TEST(PakExtract, DeletedMarkersDeleteTheirFileOrWarn) {
  TempDir dir;
  dir.write("src/keep.txt", "k");
  dir.write("src/sub/old.txt.deleted", "");
  dir.write("src/missing.deleted", "");
  vks::pak::PakWriter::PackFolder(dir / "src", dir / "v.pak");
  dir.write("out/sub/OLD.TXT", "to be removed");
  fs::setAttributes(dir / "out/sub/OLD.TXT", fs::AttrReadOnly | fs::AttrArchive);
  OpenedVolume v(dir / "v.pak");
  Extraction x;
  x.run(dir / "v.pak", dir / "out", v.volume.Root.get(), 4);
  EXPECT_FALSE(fs::exists(dir / "out/sub/OLD.TXT"));
  EXPECT_EQ(x.log, (std::vector<std::string>{
                       "2:Entry is marked for deletion, but target file does not exist (missing)"}));
  // Markers count as steps too: one file and two markers make 3.
  EXPECT_EQ(x.steps, 3);
  EXPECT_EQ(*fs::readFile(dir / "out/keep.txt"), "k");
}

TEST(PakExtract, OverwritesReadOnlyFileAndCopiesRawCompression2) {
  TempDir dir;
  Bytes tree;
  // raw is stored uncompressed with compression 2, and z has size 0.
  tree.root(2).file("raw", 48, 5, 5, 2, 0x20020, 0x20021).file("z", 53, 0, 0, 0);
  std::string data = "hello";
  dir.write("v.pak", volume(data, tree.data));
  dir.write("out/raw", "old old old");
  fs::setAttributes(dir / "out/raw", fs::AttrReadOnly | fs::AttrHidden);
  OpenedVolume v(dir / "v.pak");
  Extraction x;
  x.run(dir / "v.pak", dir / "out", v.volume.Root.get(), 1);
  EXPECT_EQ(*fs::readFile(dir / "out/raw"), "hello");
  // The old file's Hidden attribute is gone, so the attributes come from the entry and not from
  // the overwritten file.
  EXPECT_EQ(fs::getAttributes(dir / "out/raw"), fs::AttrReadOnly | fs::AttrArchive);
  EXPECT_EQ(*fs::readFile(dir / "out/z"), "");
}

TEST(PakExtract, HostileNamesAreRefusedAndTheRestGoesOn) {
  TempDir dir;
  std::string data = "0123456789";
  Bytes tree;
  // Six unsafe file names, a folder named .. holding a file, and one ordinary file: eight root
  // items.
  tree.root(8)
      .file("..", 48, 1, 1)
      .file("", 48, 1, 1)
      .file("a/b", 48, 1, 1)
      .file("a\\b", 48, 1, 1)
      .file("C:x", 48, 1, 1)
      .file(std::string("n\0x", 3), 48, 1, 1)
      .dir("..", 1).file("escape", 48, 1, 1)
      .file("good", 48, 10, 10);
  dir.write("v.pak", volume(data, tree.data));
  OpenedVolume v(dir / "v.pak");
  ASSERT_EQ(v.volume.Root->GetCount(), 8);
  for (unsigned threads : {1u, 4u}) {
    TempDir out;
    std::string dest = out / "dest";
    Extraction x;
    x.run(dir / "v.pak", dest, v.volume.Root.get(), threads);
    // One level 1 refusal per unsafe root item, in entry order. The .. folder is refused once, and
    // its file is not reported separately.
    EXPECT_EQ(x.log, (std::vector<std::string>{
                         "1:Unsafe entry name, not extracted (\"..\")", "1:Unsafe entry name, not extracted (\"\")",
                         "1:Unsafe entry name, not extracted (\"a/b\")", "1:Unsafe entry name, not extracted (\"a\\b\")",
                         "1:Unsafe entry name, not extracted (\"C:x\")",
                         "1:Unsafe entry name, not extracted (\"" + std::string("n\0x", 3) + "\")",
                         "1:Unsafe entry name, not extracted (\"..\")"}));
    // Every root item is still counted, refused or not.
    EXPECT_EQ(x.steps, 8);
    EXPECT_EQ(*fs::readFile(dest + "/good"), data);
    // Nothing but "good" was written, inside or outside the destination.
    EXPECT_EQ(fs::find(out / "*").size(), 1u);
    EXPECT_EQ(fs::find(dest + "/*").size(), 1u);
    // A file chosen inside a refused folder is refused too.
    Extraction y;
    // The file inside the .. folder, chosen directly. Its reported name joins the folder with a
    // backslash, and it is refused for that folder.
    y.run(dir / "v.pak", dest, v.volume.Root->GetItem(6)->GetItem(0), threads);
    EXPECT_EQ(y.log, (std::vector<std::string>{"1:Unsafe entry name, not extracted (\"..\\escape\")"}));
    EXPECT_FALSE(fs::exists(out / "escape"));
  }
}

TEST(PakExtract, BrokenOrShortDataRaises) {
  TempDir dir;
  std::string good = zlibOf(std::string(1000, 'x'));
  std::string bad = good;
  bad[bad.size() - 1] ^= 0x55;  // checksum
  // "too short" declares 1001 bytes for data that inflates to 1000, and "too long" declares 999.
  // "beyond the file" claims 3000 uncompressed bytes where only 3 exist.
  struct Case { const char* what; std::string data; uint32_t stored, size, compression; } cases[] = {
      {"checksum", bad, uint32_t(bad.size()), 1000, 2},
      {"too short", good, uint32_t(good.size()), 1001, 2},
      {"too long", good, uint32_t(good.size()), 999, 2},
      {"beyond the file", "abc", 3, 3000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes tree;
    tree.root(1).file("f", 48, c.stored, c.size, c.compression);
    dir.write("v.pak", volume(c.data, tree.data));
    OpenedVolume v(dir / "v.pak");
    Extraction x;
    EXPECT_THROW(x.run(dir / "v.pak", dir / "out", v.volume.Root.get(), 1), vks::pak::EPakExtractError);
  }
}

// The workers write ahead of the entry being put in place and make the
// folders of the files they write. A run that stops at an entry leaves no
// folder that only later entries needed, whether it stops by an error or by
// the cancel flag. The report holds the run after its first file until the
// workers have made the later folder.
TEST(PakExtract, ManyThreadsLeaveNoFolderAfterWhereTheRunStopped) {
  std::string good = zlibOf(std::string(1000, 'x'));
  std::string bad = good;
  bad[bad.size() - 1] ^= 0x55;  // checksum
  // second is a's compressed data: broken in the first case, and good but cancelled after the
  // first file in the second.
  struct Case { const char* what; const std::string& second; bool cancel; } cases[] = {
      {"broken entry", bad, false},
      {"cancelled", good, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string data = "abc" + c.second + "xyz";
    Bytes tree;
    // Offsets follow the data's layout: f0's three bytes, then a's data, then b's three bytes,
    // with each offset advanced by the previous stored size.
    tree.root(3)
        .file("f0", 48, 3, 3)
        .file("a", 51, uint32_t(c.second.size()), 1000, 2)
        .dir("later", 1).file("b", 51 + c.second.size(), 3, 3);
    dir.write("v.pak", volume(data, tree.data));
    OpenedVolume v(dir / "v.pak");
    const std::string out = dir / "out";

    struct HoldingReport : Extraction {
      std::string awaited;
      bool cancelAfter = false;
      bool workersAhead = false;
      // Holds the run, for up to a minute, until a worker has made the later folder. This ensures
      // the folder existed before the stop that must then remove it.
      void step(uint64_t count) override {
        Extraction::step(count);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::directoryExists(awaited) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        workersAhead = workersAhead || fs::directoryExists(awaited);
        if (cancelAfter) cancel();
      }
    } report;
    report.awaited = out + "/later";
    report.cancelAfter = c.cancel;
    if (c.cancel) {
      EXPECT_TRUE(report.run(dir / "v.pak", out, v.volume.Root.get(), 3).Cancelled);
    } else {
      EXPECT_THROW(report.run(dir / "v.pak", out, v.volume.Root.get(), 3), vks::pak::EPakExtractError);
    }
    // Without this, the checks below could pass only because the folder was never made.
    ASSERT_TRUE(report.workersAhead);
    EXPECT_EQ(*fs::readFile(out + "/f0"), "abc");
    EXPECT_FALSE(fs::fileExists(out + "/a"));
    EXPECT_FALSE(fs::directoryExists(out + "/later"));
  }
}

// Under a file size limit (ulimit -f) a write beyond it fails with EFBIG and
// the extraction reports it like any failed write, on one thread as on
// many, instead of the process dying of SIGXFSZ; nothing torn is left.
TEST(PakExtract, FileSizeLimitIsAnErrorNotTheEndOfTheProgram) {
  TempDir dir;
  // Each large file is 1 MiB, far above the 64 KiB limit set for the child.
  const uint32_t big = 1 << 20;
  Bytes tree;
  tree.root(3).file("a.txt", 48, 4, 4).file("big.bin", 52, big, big).file("more.bin", 52 + big, big, big);
  dir.write("v.pak", volume("fits" + std::string(big, 'b') + std::string(big, 'm'), tree.data));
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const std::string out = dir / (std::string("out") + threads);
    QProcess child;
    // Runs in the child only, so the limit never applies to the test process.
    child.setChildProcessModifier([] {
      const rlimit limit{64 * 1024, 64 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // The helper program takes the volume, the destination and the thread count.
    child.start(VKS_PAK_EXTRACT_CHILD, {QString::fromStdString(dir / "v.pak"), QString::fromStdString(out), threads});
    ASSERT_TRUE(child.waitForFinished(120000));
    // A normal exit shows the child was not ended by SIGXFSZ.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(child.exitCode(), 1);
    EXPECT_EQ(child.readAllStandardOutput().toStdString(),
              "Cannot write file \"" + out + "/big.bin\" (Error: $000000DF. The file size exceeds the limit allowed and "
              "cannot be saved.)\n");
    EXPECT_EQ(fs::readFile(out + "/a.txt").value_or(""), "fits");
    EXPECT_FALSE(fs::exists(out + "/big.bin"));
    EXPECT_FALSE(fs::exists(out + "/more.bin"));
    // a.txt is the only entry, so no partial file or temporary file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);  // no temporary file
  }
}

// The error boxes give the system's code and its text, as Windows words it.
TEST(PakExtract, ErrorTextsNameCodeAndSystemText) {
  struct Case { int err; const char* text; } cases[] = {
      {ENOSPC, "Error: $00000070. There is not enough space on the disk."},
      {EACCES, "Error: $00000005. Access is denied."},
      {EROFS, "Error: $00000005. Access is denied."},
      {ENOENT, "Error: $00000002. The system cannot find the file specified."},
      {EFBIG, "Error: $000000DF. The file size exceeds the limit allowed and cannot be saved."},
      {EIO, "Error: $0000045D. The request could not be performed because of an I/O device error."},
  };
  for (const auto& c : cases) EXPECT_EQ(vks::files::WinErrorText(c.err), c.text) << c.err;
  // An error without a Windows code keeps its number and the C library's text.
  EXPECT_EQ(vks::files::WinErrorText(ELOOP), "Error: $00000028. " + std::string(std::strerror(ELOOP)));
}

TEST(PakExtract, CountsAndLog) {
  TempDir dir;
  Bytes tree;
  // Root holds folder a (file x and empty folder b), then files y and m. Sizes are 7, 5 and 0,
  // each with stored size 0.
  tree.root(3).dir("a", 2).file("x", 48, 0, 7).dir("b", 0).file("y", 48, 0, 5).file("m", 0, 0, 0, 0, 0x28000);
  dir.write("v.pak", volume("", tree.data));
  OpenedVolume v(dir / "v.pak");
  auto* root = v.volume.Root.get();
  // The root is counted with a and b.
  EXPECT_EQ(vks::pak::CountDirectories(root), 3);
  EXPECT_EQ(vks::pak::CountFiles(root), 3);
  // Sums the sizes, 7 + 5 + 0, not the stored sizes.
  EXPECT_EQ(vks::pak::CountBytes(root), 12u);
  vks::pak::TPakLog log;
  log.Add(1, "e");
  log.Add(2, "w");
  log.Add(3, "h");
  log.Add(9, "plain");
  // Levels 1 to 3 get a prefix, and any other level is kept as written.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"Error: e", "Warning: w", "Hint: h", "plain"}));
  // A weighted sum of 111 means exactly one error, one warning and one hint, so level 9 counts
  // toward none.
  EXPECT_EQ(log.ErrorCount + log.WarningCount * 10 + log.HintCount * 100, 111);
}

// A destination folder whose names cannot be read fails the extraction
// before anything is written, naming the folder and the system's reason: its
// files could not be matched, nor a marked file found. A destination that is
// not there yet is made. Tried as the user "nobody" (the superuser reads
// everything).
TEST(PakExtract, DestinationFolderThatCannotBeListedFailsBeforeAnyWrite) {
  struct Case {
    const char* label;
    mode_t subMode;       // of out/sub; 0755 as made
    bool removeOut;       // the destination renamed away
    std::string failure;  // "" the extraction runs
  } cases[] = {
      {"subfolder that may not be read", 0, false, "Cannot read folder \"%out/sub\" (Error: $00000005. Access is denied.)"},
      {"subfolder that may be written, not listed", 0300, false,
       "Cannot read folder \"%out/sub\" (Error: $00000005. Access is denied.)"},
      {"destination renamed away", 0755, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("src/new.txt", "new");
    dir.write("src/sub/Old.txt.deleted", "");
    dir.write("src/sub/more.txt", "more");
    vks::pak::PakWriter::PackFolder(dir / "src", dir / "v.pak");
    dir.write("out/sub/old.txt", "marked for deletion");
    if (c.removeOut) {
      // The destination is missing altogether and must be created by the extraction.
      ASSERT_EQ(std::rename((dir / "out").c_str(), (dir / "away").c_str()), 0);
    }
    // As the expected outcomes show, an exception's message comes back prefixed with "threw: ".
    const std::string outcome = asOrdinaryUser(dir.path(), [&] {
      if (!c.removeOut) ::chmod((dir / "out/sub").c_str(), c.subMode);
      OpenedVolume v(dir / "v.pak");
      Extraction x;
      x.run(dir / "v.pak", dir / "out", v.volume.Root.get(), 4);
      ::chmod((dir / "out/sub").c_str(), 0755);
      std::string log;
      for (const auto& line : x.log) log += line + "\n";
      return log;
    });
    ::chmod((dir / "out/sub").c_str(), 0755);
    if (c.failure.empty()) {
      // With the destination gone, the marker finds no old.txt, and the other files are written
      // normally.
      EXPECT_EQ(outcome, "2:Entry is marked for deletion, but target file does not exist (Old.txt)\n");
      EXPECT_EQ(dir.read("out/new.txt"), "new");
      EXPECT_EQ(dir.read("out/sub/more.txt"), "more");
      continue;
    }
    std::string failure = c.failure;
    failure.replace(failure.find('%'), 1, dir.path());
    EXPECT_EQ(outcome, "threw: " + failure);
    // Nothing was written: out still holds only sub, and sub still holds old.txt.
    EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"sub"});
    EXPECT_EQ(namesIn(dir / "out/sub"), std::set<std::string>{"old.txt"});
  }
}
