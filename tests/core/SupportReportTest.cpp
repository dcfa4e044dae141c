// The support report: its name, its layout, the file trees (links never
// followed, no loops) and the home folder shown as "~".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/mods/SupportReport.h"
#include "support/FileTree.h"
#include "support/TempDir.h"

using namespace vks::mods;
using vks::test::readAll;
using vks::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

// Builds a home folder inside the temporary folder with launcher, game and appdata subfolders and
// points the input at them; since HomeDir is tmp/home/user, paths below it are expected with "~"
// in its place.
class SupportReport : public ::testing::Test {
protected:
  SupportReport() {
    stdfs::create_directories(tmp / "home/user/launcher");
    stdfs::create_directories(tmp / "home/user/game");
    stdfs::create_directories(tmp / "home/user/appdata");
    // AppDir and GameDir end with a slash and their headings keep it, as in "~/launcher/";
    // LocalAppData has none, yet its heading reads "~/appdata/Orvex/".
    in.AppDir = tmp / "home/user/launcher/";
    in.GameDir = tmp / "home/user/game/";
    in.LocalAppData = tmp / "home/user/appdata";
    in.ForumURL = "http://forum.example/bugs";
    in.HomeDir = tmp / "home/user";
    in.Day = 7;
    in.Month = 3;
    in.Year = 2012;
  }

  TempDir tmp;
  SupportReportInput in;
};

}  // namespace

// Day, month and year are joined with dashes and no padding, so 7, 3, 2012 gives "7-3-2012" and
// not "07-03-2012".
TEST(SupportReportName, DateWithoutLeadingZeros) {
  EXPECT_EQ(SupportReportName(7, 3, 2012), "vks_report_7-3-2012.txt");
  EXPECT_EQ(SupportReportName(31, 12, 2026), "vks_report_31-12-2026.txt");
}

// With no fdm.dat or flm.dat each record heading is still written, followed by five blank lines; a
// tree heading is followed by two blank lines, its files and then blank lines, while the absent
// appdata Orvex folder gives its heading and three blank lines only.
TEST_F(SupportReport, NoModsGivesSingleEmptyRecordBlocks) {
  tmp.write("home/user/launcher/VKS.exe", "x");
  tmp.write("home/user/game/Orvex.exe", "x");
  const std::vector<std::string> expected = {
      "VKS report, generated on 7.3.2012:",
      "Please, attach this file with your message about VKS bug on the forum!",
      "http://forum.example/bugs", "", "",
      "fdm.dat (Installed files) :", "", "", "", "", "",
      "flm.dat (Installed mods names) :", "", "", "", "", "",
      "Tree of ~/launcher/ :", "", "", "~/launcher/VKS.exe", "", "", "",
      "Tree of ~/game/ :", "", "", "~/game/Orvex.exe", "", "", "",
      "Tree of ~/appdata/Orvex/ :", "", "", ""};
  EXPECT_EQ(SupportReportLines(in), expected);
}

TEST_F(SupportReport, RecordsAndNestedTreesInListingOrder) {
  tmp.write("home/user/launcher/fdm.dat", "/g/data/a.p00\r\n/g/data/b.p00\r\n");
  tmp.write("home/user/launcher/flm.dat", "Mod A\r\n");
  tmp.write("home/user/game/b.txt", "x");
  tmp.write("home/user/game/A/z.txt", "x");
  tmp.write("home/user/game/A/deep/y.txt", "x");
  tmp.write("home/user/game/c.txt", "x");
  tmp.write("home/user/appdata/Orvex/settings.xml", "x");
  const auto lines = SupportReportLines(in);
  // Returns the index of the first line equal to the heading; a block's entries start three lines
  // after it, past the two blank lines.
  auto at = [&](const std::string& heading) {
    return size_t(std::find(lines.begin(), lines.end(), heading) - lines.begin());
  };
  // Records arrive with their CRLF endings dropped, and a blank line follows the last record.
  const size_t fdm = at("fdm.dat (Installed files) :");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + fdm + 3, lines.begin() + fdm + 6),
            (std::vector<std::string>{"/g/data/a.p00", "/g/data/b.p00", ""}));
  const size_t flm = at("flm.dat (Installed mods names) :");
  EXPECT_EQ(lines[flm + 3], "Mod A");
  // The expected order puts the whole A subtree, A/deep included, ahead of b.txt and c.txt, and
  // A/deep/y.txt ahead of A/z.txt.
  const size_t game = at("Tree of ~/game/ :");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + game + 3, lines.begin() + game + 7),
            (std::vector<std::string>{"~/game/A/deep/y.txt", "~/game/A/z.txt", "~/game/b.txt", "~/game/c.txt"}));
  EXPECT_EQ(lines[at("Tree of ~/appdata/Orvex/ :") + 3], "~/appdata/Orvex/settings.xml");
}

TEST_F(SupportReport, LinksAreListedNeverFollowed) {
  tmp.write("home/user/game/data/file.txt", "x");
  tmp.write("outside/secret.txt", "x");
  // One link points back at the game folder itself and one leads out of it; each must appear once
  // as an entry with nothing read through it, so the listing ends and outside/secret.txt stays
  // out.
  stdfs::create_directory_symlink(tmp / "home/user/game", tmp / "home/user/game/data/loop");
  stdfs::create_directory_symlink(tmp / "outside", tmp / "home/user/game/out");
  std::vector<std::string> lines;
  // CollectFiles gives full paths starting with the folder passed in, with no "~".
  CollectFiles(in.GameDir, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{in.GameDir + "data/file.txt", in.GameDir + "data/loop",
                                             in.GameDir + "out"}));
}

TEST_F(SupportReport, HomeReplacedOnlyAsWholeFolder) {
  // A sibling whose name starts like the home folder keeps its name.
  stdfs::create_directories(tmp / "home/user2/game");
  tmp.write("home/user2/game/x.txt", "x");
  in.GameDir = tmp / "home/user2/game/";
  const auto lines = SupportReportLines(in);
  // Had "~" been put in by a plain prefix match, this line would read "~2/game/x.txt".
  EXPECT_NE(std::find(lines.begin(), lines.end(), tmp / "home/user2/game/x.txt"), lines.end());
}

TEST_F(SupportReport, WrittenWithCrLfAndReplacesSameDay) {
  tmp.write("home/user/launcher/flm.dat", "Mod A\r\n");
  // The report goes into AppDir under the name from SupportReportName; a second call on the same
  // day writes over that file, so it holds only the newer flm.dat.
  const std::string first = WriteSupportReport(in);
  EXPECT_EQ(first, in.AppDir + "vks_report_7-3-2012.txt");
  tmp.write("home/user/launcher/flm.dat", "Mod B\r\n");
  EXPECT_EQ(WriteSupportReport(in), first);
  const std::string text = readAll(first);
  EXPECT_EQ(text.find("Mod A"), std::string::npos);
  EXPECT_NE(text.find("\r\nMod B\r\n"), std::string::npos);
  // rfind at position 0 checks that the text starts with the heading.
  EXPECT_EQ(text.rfind("VKS report, generated on 7.3.2012:\r\n", 0), 0u);
  // No bare LF anywhere.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "at " << i;
    }
  }
  size_t reports = 0;
  for (const auto& e : stdfs::directory_iterator(in.AppDir))
    reports += e.path().filename().string().rfind("vks_report_", 0) == 0;
  EXPECT_EQ(reports, 1u);
}

TEST_F(SupportReport, UnwritableFolderThrows) {
  // The folder does not exist, so the write fails, and that must surface as an exception.
  in.AppDir = tmp / "home/user/missing/";
  EXPECT_ANY_THROW(WriteSupportReport(in));
}
