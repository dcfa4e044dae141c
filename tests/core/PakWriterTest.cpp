/*
 * Packs folders built in temporary directories and checks the volumes the writer makes. The checks
 * cover an empty folder's exact bytes, when files get compressed, how deleted markers are
 * recorded, child-record and data order, byte-identical output across thread counts, and failures
 * on sources that vanish or may not be read. Most tests read the result back through OpenedVolume
 * and the entry accessors; the ordering test calls CompareEntryNames directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <set>

#include "support/PakFixtures.h"
#include "core/pak/PakWriter.h"
#include "platform/fs.h"
#include "support/OrdinaryUser.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

using namespace vks::test;
namespace W = vks::pak::PakWriter;

namespace {

// Packs with the given thread count and returns the whole volume file as bytes.
std::string pack(const std::string& folder, const std::string& volumeFile, unsigned threads = 0) {
  W::PackFolder(folder, volumeFile, threads);
  return *vks::fs::readFile(volumeFile);
}

// Reads 8 bytes at an offset in host byte order.
uint64_t u64At(const std::string& s, size_t at) { uint64_t v; std::memcpy(&v, s.data() + at, 8); return v; }

std::vector<std::string> childNames(const vks::pak::OrvexPak::TOrvexPakEntry* e) {
  std::vector<std::string> names;
  for (int i = 0; i < e->GetCount(); ++i) names.push_back(e->GetItem(i)->EntryName);
  return names;
}

}  // namespace

TEST(PakWriter, EmptyFolderIsHeaderAndRootRecord) {
  TempDir dir;
  vks::fs::forceDirectories(dir / "empty");
  // Only the modification time is set, yet all three time fields of the root record must carry it.
  vks::fs::setFileTimes(dir / "empty", 0, vks::fs::fileTimeFromUnix(1700000000));
  std::string v = pack(dir / "empty", dir / "e.pak");
  // 48 header bytes plus a 36-byte root record with no name and no children; no data area.
  ASSERT_EQ(v.size(), 84u);
  EXPECT_EQ(v.substr(0, 48), header(48, 84));
  uint64_t t = vks::fs::fileTimeFromUnix(1700000000);
  EXPECT_EQ(v.substr(48), Bytes().str("").u64(t).u64(t).u64(t).u32(0x20010).u32(0).data);
}

TEST(PakWriter, CompressesFromSixtyFourKiBExceptPicturesAndSounds) {
  TempDir dir;
  std::string text(70000, 'x');
  dir.write("src/small.txt", text.substr(0, 65535));
  dir.write("src/big.txt", text.substr(0, 65536));
  dir.write("src/pic._XIMG", text);
  dir.write("src/snd._xsnd", text);
  dir.write("src/empty.txt", "");
  pack(dir / "src", dir / "v.pak");
  OpenedVolume v(dir / "v.pak");
  ASSERT_TRUE(v.messages.empty());
  // Listed in record order, file names descending without regard to case; only big.txt, at 65536
  // bytes, is compressed (compression 2, attributes 0x20820), while the 70000-byte picture and
  // sound, matched by suffix in any letter case, stay stored.
  struct Expect { const char* name; uint32_t attributes, compression, size; bool compressed; } expect[] = {
      {"snd._xsnd", 0x20020, 0, 70000, false}, {"small.txt", 0x20020, 0, 65535, false},
      {"pic._XIMG", 0x20020, 0, 70000, false}, {"empty.txt", 0x20020, 0, 0, false},
      {"big.txt", 0x20820, 2, 65536, true}};
  ASSERT_EQ(v.volume.Root->GetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    auto* e = v.volume.Root->GetItem(i);
    SCOPED_TRACE(e->EntryName);
    EXPECT_EQ(e->EntryName, expect[i].name);
    EXPECT_EQ(e->Attributes, expect[i].attributes);
    EXPECT_EQ(e->Compression, expect[i].compression);
    EXPECT_EQ(e->Size, expect[i].size);
    EXPECT_EQ(e->IsCompressed(), expect[i].compressed);
    if (!expect[i].compressed) {
      EXPECT_EQ(e->StoredSize, e->Size);
    }
  }
}

TEST(PakWriter, DeletedMarkersWithAndWithoutTheirFile) {
  TempDir dir;
  dir.write("src/x.txt", "content");
  dir.write("src/x.txt.deleted", "whatever");
  dir.write("src/y.DELETED", "");
  dir.write("src/.deleted", "");  // no name left: not packed
  std::string bytes = pack(dir / "src", dir / "v.pak");
  OpenedVolume v(dir / "v.pak");
  ASSERT_TRUE(v.messages.empty());
  auto* root = v.volume.Root.get();
  // A .deleted suffix in any case marks the name before it; x.txt is recorded once, as a deleted
  // entry, though its real file exists too.
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"y", "x.txt"}));
  for (int i = 0; i < root->GetCount(); ++i) {
    auto* e = root->GetItem(i);
    // Deleted entries carry no data, sizes or times.
    EXPECT_EQ(e->Attributes, 0x28000u);
    EXPECT_EQ(e->FileAttributes, 0x20000u);
    EXPECT_EQ(e->DataOffset, 0u);
    EXPECT_EQ(e->StoredSize, 0u);
    EXPECT_EQ(e->Size, 0u);
    EXPECT_EQ(e->Created | e->Accessed | e->Modified, 0u);
  }
  EXPECT_EQ(u64At(bytes, 32), 48u);  // no data at all
}

TEST(PakWriter, ChildrenAreFilesDescendingThenFoldersDescending) {
  TempDir dir;
  dir.write("src/a.txt", "AAAA");
  dir.write("src/b.txt", "BB");
  dir.write("src/abc/z.txt", "Z");
  dir.write("src/abc_d/q", "Q");
  dir.write("src/abc-d/q", "q");
  vks::fs::forceDirectories(dir / "src/.hidden");
  std::string bytes = pack(dir / "src", dir / "v.pak");
  OpenedVolume v(dir / "v.pak");
  ASSERT_TRUE(v.messages.empty());
  // Files come first, then folders, each group descending; abc_d sorts above abc above abc-d
  // because folder names compare with a trailing backslash, which lies between '-' and '_'. The
  // empty .hidden folder gets no record.
  EXPECT_EQ(childNames(v.volume.Root.get()), (std::vector<std::string>{"b.txt", "a.txt", "abc_d", "abc", "abc-d"}));
  // The data area follows the record order: b.txt, a.txt, then the folders' files.
  EXPECT_EQ(bytes.substr(48, 9), "BBAAAAQZq");
}

TEST(PakWriter, CompareEntryNamesOrder) {
  W::TOrvexPakEntry a(nullptr), b(nullptr);
  // Comparison ignores letter case, a proper prefix sorts first, and backslashes inside paths take
  // part.
  struct Case { const char* a; const char* b; int sign; } cases[] = {
      {"abc\\", "abc_d\\", -1}, {"abc\\", "abc-d\\", 1}, {"ABC", "abc", 0}, {"ab", "abc", -1},
      {"Z.txt", "a.txt", 1}, {"gui\\fonts\\a.ttf", "gui\\Fonts\\B.ttf", -1}};
  for (const auto& c : cases) {
    a.RelativeName = c.a;
    b.RelativeName = c.b;
    int r = W::CompareEntryNames(&a, &b);
    // Only the sign of the result is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // A null entry sorts before any entry and equals another null.
  EXPECT_LT(W::CompareEntryNames(nullptr, &a), 0);
  EXPECT_EQ(W::CompareEntryNames(nullptr, nullptr), 0);
}

TEST(PakWriter, ParallelPackIsByteIdenticalToSingleThreaded) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) {
    std::string folder = "src/d" + std::to_string(i % 5) + "/e" + std::to_string(i % 3) + "/";
    dir.write(folder + "t" + std::to_string(i) + ".txt", std::string(1000 + i * 9000, char('a' + i % 26)));
    dir.write(folder + "n" + std::to_string(i) + ".bin", noise(size_t(30000 + i * 7000), unsigned(i)));
  }
  // One 3 MiB file beside many smaller ones gives the threads uneven work.
  dir.write("src/large.bin", noise(3 << 20, 99));
  // The first reading of a fresh file moves its access time, which the
  // volume records; pack once before comparing.
  pack(dir / "src", dir / "0.pak", 1);
  std::string serial = pack(dir / "src", dir / "1.pak", 1);
  // Each thread count must give the same bytes as the single-threaded run.
  for (unsigned threads : {2u, 8u}) EXPECT_TRUE(pack(dir / "src", dir / "n.pak", threads) == serial) << threads;
}

TEST(PakWriter, UnreadableSourceRaisesAndNamesTheFile) {
  TempDir dir;
  dir.write("src/a.txt", "abc");
  W::TOrvexPakVolume volume(0);
  // The scan records the file; removing it afterwards makes the save fail when it reads the
  // source.
  W::ScanDirectory(volume.Root.get(), dir / "src", "");
  ASSERT_EQ(volume.Root->FileCount(), 1);
  std::remove((dir / "src/a.txt").c_str());
  EXPECT_THROW(volume.SaveToFile(dir / "v.pak", 1), W::EPakWriteError);
  // The same scanned volume fails again with four threads.
  EXPECT_THROW(volume.SaveToFile(dir / "v.pak", 4), W::EPakWriteError);
}

// A folder or file that cannot be read fails the pack with its name and the
// system's reason, whatever the thread count; the volume it would have
// replaced stays as it was and no temporary file is left beside it. As the
// superuser reads everything, the modes are tried as the user "nobody".
TEST(PakWriter, UnreadableFolderOrFileFailsThePackAndKeepsTheOldVolume) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> spoil;
    // Path expected in quotes in the error, relative to the temporary folder.
    std::string named;   // below the temporary folder
    // Text of the system's reason expected in the error.
    std::string reason;
  } cases[] = {
      {"folder renamed away", [](const TempDir& d) { std::rename((d / "src").c_str(), (d / "gone").c_str()); },
       "src", "The system cannot find the file specified."},
      {"subfolder that may not be read", [](const TempDir& d) { ::chmod((d / "src/sub").c_str(), 0); },
       "src/sub", "Access is denied."},
      {"subfolder that may be listed, not entered", [](const TempDir& d) { ::chmod((d / "src/sub").c_str(), 0444); },
       "src/sub/c.txt", "Access is denied."},
      {"file that may not be read", [](const TempDir& d) { ::chmod((d / "src/sub/c.txt").c_str(), 0); },
       "src/sub/c.txt", "Access is denied."},
  };
  for (const auto& c : cases)
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
      TempDir dir;
      dir.write("src/a.txt", "ay");
      dir.write("src/sub/c.txt", std::string(70000, 'c'));
      dir.write("out/v.pak", "the old volume");
      // Runs the spoiling and the pack as an ordinary user; the expectations below require the
      // outcome to hold "threw: " and the error text.
      const std::string outcome = asOrdinaryUser(dir.path(), [&] {
        c.spoil(dir);
        W::PackFolder(dir / "src", dir / "out/v.pak", threads);
        return std::string("packed");
      });
      EXPECT_NE(outcome.find("threw: "), std::string::npos) << outcome;
      EXPECT_NE(outcome.find("\"" + dir / c.named + "\""), std::string::npos) << outcome;
      EXPECT_NE(outcome.find(c.reason), std::string::npos) << outcome;
      // The old volume file is untouched and nothing else is left in its folder.
      EXPECT_EQ(dir.read("out/v.pak"), "the old volume");
      EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"v.pak"});
    }
}
