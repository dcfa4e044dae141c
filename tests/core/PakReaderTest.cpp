/*
 * Feeds the volume reader hand-built byte images, each written to a temporary file and opened
 * through OpenedVolume. It checks the "level:text" messages reported, whether the handle stays
 * open and how many children the root keeps. A table of broken or unusual images covers header
 * fields, offsets, entry fields, string reads and nesting depth. Separate tests cover a missing
 * file, and the values, paths and flags read from a sound tree, including what Close resets.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "support/PakFixtures.h"
#include "support/TempDir.h"

using namespace vks::test;
using Msgs = std::vector<std::string>;

namespace {

struct ReaderCase {
  const char* what;
  std::string bytes;
  Msgs messages;
  bool open;       // handle still open afterwards
  // Children the root holds afterwards; only records read before the reader stopped count.
  int rootChildren;
};

std::vector<ReaderCase> readerCases() {
  std::vector<ReaderCase> cases;
  cases.push_back({"empty file", "", {"1:0 of 48 bytes read (Error: $00000000)",
                                      "1:Failed to read the volume header (Error: $00000000)"}, false, 0});
  {
    // Root offset at the end of the file, volume size beyond it.
    std::string h = header(48, 100);
    // The root sits at 48 on a 48-byte file while the size claims 100 ($64): that only warns at
    // level 2, the handle stays open, and the first root read finds no bytes.
    cases.push_back({"root at end", h, {"2:Unexpected Volume offset ($0000000000000064)",
                                        "1:0 of 4 bytes read (Error: $00000000)", "1:Failed to read string length!"},
                     true, 0});
  }
  {
    Bytes tree;
    tree.root(2).file("a.txt", 48, 0, 0);
    // A child record is attributes, then a 4-byte name length (here 1), the name and one
    // terminator byte; the first child reads fine, so the root keeps 1 of its 2.
    tree.u32(0x20020).u32(1).raw("b").u8(7);  // name "b" with terminator 7
    cases.push_back({"bad terminator", volume("", tree.data), {"1:Invalid string terminator! (#07)"}, true, 1});
  }
  // 84 is the 48-byte header plus the 36-byte empty root record, the size the writer's
  // empty-folder test also expects; only the version argument changes, to 2.
  cases.push_back({"version", header(48, 84, 2) + Bytes().root(0).data, {"1:Unsupported Version ($00000002)"}, false, 0});
  cases.push_back({"product", header(48, 84, 1, "K3V1") + Bytes().root(0).data,
                   {"1:Unsupported Product ($3156334B)"}, false, 0});
  // After the product come revision, encryption, compression and data offset, as the messages
  // show; revision 3 and an offset past 4 GiB only warn, and compression 1 passes silently.
  cases.push_back({"revision, data offset",
                   header(48, 84, format::Version, format::Product, 3, 0, 1, 0x100000040ull) + Bytes().root(0).data,
                   {"2:Unexpected Revision ($00000003)", "2:Unexpected Data Offset ($0000000100000040)"}, true, 0});
  cases.push_back({"encryption",
                   header(48, 84, format::Version, format::Product, 0, 1) + Bytes().root(0).data,
                   {"1:Unsupported Encryption ($00000001)"}, false, 0});
  cases.push_back({"compression 3",
                   header(48, 84, format::Version, format::Product, 0, 0, 3) + Bytes().root(0).data,
                   {"1:Unsupported Compression ($00000003)"}, false, 0});
  // The root may lie neither inside the 48-byte header nor past the 84-byte file.
  cases.push_back({"root before data", header(47, 84) + Bytes().root(0).data,
                   {"1:Invalid Folders offset ($000000000000002F)"}, false, 0});
  cases.push_back({"root beyond file", header(85, 90) + Bytes().root(0).data,
                   {"1:Invalid Folders offset ($0000000000000055)"}, false, 0});
  cases.push_back({"negative root", header(0x8000000000000000ull, 90) + Bytes().root(0).data,
                   {"1:Invalid Folders offset ($8000000000000000)"}, false, 0});
  // A volume size of 48 equals the root offset and leaves no room for the root record.
  cases.push_back({"volume size", header(48, 48) + Bytes().root(0).data,
                   {"1:Invalid Volume offset ($0000000000000030)"}, false, 0});
  cases.push_back({"named root", header(48, 86) + Bytes().str("r").u64(0).u64(0).u64(0).u32(0x20010).u32(0).data,
                   {"1:Root entry is Named"}, false, 0});
  {
    Bytes tree;
    // The 4 bytes 16 from the end of the "enc" record just written become 5, the field the reader
    // reports as its encryption.
    tree.root(4)
        .file("enc", 48, 0, 0, 0, 0x20020).data.replace(tree.data.size() - 16, 4, std::string("\x05\0\0\0", 4));
    // Entry problems only warn: all four children stay, and "odd" draws two warnings from one
    // record.
    tree.file("cmp", 48, 0, 0, 7)
        .file("nopack", 48, 0, 0, 0, 0x20)
        .file("odd", 48, 0, 0, 2, 0x62020);
    cases.push_back({"entry warnings", volume("", tree.data),
                     {"2:Unsupported Encryption ($00000005, \"enc\")", "2:Unsupported Compression ($00000007, \"cmp\")",
                      "2:Attribute Packed missing ($00000020, \"nopack\")",
                      "2:Unsupported Attributes ($00062020, \"odd\")",
                      "2:Compressed Stream found ($00062020, \"odd\")"},
                     true, 4});
  }
  {
    // A name longer than the rest of the file: nothing that size is allocated.
    Bytes tree;
    tree.root(1).u32(0x20020).u32(0xFFFFFFF0u).raw("xy");
    cases.push_back({"huge name", volume("", tree.data),
                     {"1:2 of 4294967280 bytes read (Error: $00000000)", "1:Failed to read string data!"}, true, 0});
  }
  {
    Bytes tree;
    // One record follows a count of 0xFFFFFFFF, so reading stops at the file's end with one child
    // kept.
    tree.root(0xFFFFFFFFu).file("a", 48, 0, 0);
    cases.push_back({"huge child count", volume("", tree.data),
                     {"1:0 of 4 bytes read (Error: $00000000)"}, true, 1});
  }
  {
    Bytes tree;
    tree.root(1);
    // 300 folders, each holding the next; the reader stops at 257 levels and the root keeps none
    // of the branch.
    for (int i = 0; i < 300; ++i) tree.dir("d", 1);
    cases.push_back({"deep nesting", volume("", tree.data),
                     {"1:Folders nested too deeply (257 levels, \"d\")"}, true, 0});
  }
  return cases;
}

}  // namespace

// Every image reuses one file name and replaces the last; the root is checked even after a failed
// open, when it has no children.
TEST(PakReader, MessagesForBrokenAndOddVolumes) {
  TempDir dir;
  for (const auto& c : readerCases()) {
    SCOPED_TRACE(c.what);
    OpenedVolume v(dir.write("v.pak", c.bytes));
    EXPECT_EQ(v.messages, c.messages);
    EXPECT_EQ(v.volume.Handle >= 0, c.open);
    EXPECT_EQ(v.volume.Root->GetCount(), c.rootChildren);
  }
}

TEST(PakReader, MissingFileCannotBeOpened) {
  TempDir dir;
  OpenedVolume v(dir / "none.pak");
  EXPECT_EQ(v.messages, Msgs{"1:Failed to open the volume for read (Error: $00000002)"});
  EXPECT_EQ(v.volume.Handle, -1);
}

TEST(PakReader, TreeValuesPathsAndFlags) {
  TempDir dir;
  // Folder a holds raw2 and an unnamed folder with c, then a deleted entry follows; the 8-byte
  // data area starts at 48, so raw2 spans 48..52 and c starts at 53.
  Bytes tree;
  tree.root(2)
      .dir("a", 2)
      .file("raw2", 48, 5, 5, 2)          // compression 2 but stored as is
      .dir("", 1).file("c", 53, 3, 10, 2)  // unnamed folder
      .file("gone", 0, 0, 0, 0, 0x28000, 0x20000);
  OpenedVolume v(dir.write("v.pak", volume("12345abc", tree.data)));
  // messages[0] is streamed only when the assertion fails, that is when the list is not empty.
  ASSERT_TRUE(v.messages.empty()) << v.messages[0];
  auto* root = v.volume.Root.get();
  ASSERT_EQ(root->GetCount(), 2);
  auto* a = root->GetItem(0);
  EXPECT_TRUE(a->IsDirectory());
  EXPECT_EQ(a->ChildCount, 2u);
  auto* raw2 = a->GetItem(0);
  EXPECT_EQ(raw2->GetPath(), "a\\raw2");
  // Stored size 5 equals size 5, so it is not compressed despite compression 2, while c, 3 of 10
  // bytes, is.
  EXPECT_FALSE(raw2->IsCompressed());
  auto* c = a->GetItem(1)->GetItem(0);
  EXPECT_TRUE(c->IsCompressed());
  EXPECT_EQ(c->DataOffset, 53u);
  EXPECT_EQ(c->GetPath(), "c");  // the path stops at a folder without a name
  auto* gone = root->GetItem(1);
  EXPECT_TRUE(gone->IsDeleted());
  EXPECT_EQ(gone->Parent, root);
  v.volume.Close();
  EXPECT_EQ(v.volume.Root->GetCount(), 0);
  EXPECT_EQ(v.volume.Handle, -1);
}
