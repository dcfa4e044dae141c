// The mod scan of FanMods, the address taken from a description and the
// installed marks.
#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ModsFixture.h"
#include "core/mods/ModList.h"
#include "core/zip/ZipExtract.h"
#include "platform/fs.h"
#include "support/OrdinaryUser.h"

using namespace vks::mods;
using namespace vks::test;
namespace stdfs = std::filesystem;

TEST(ModScan, ListsFoldersWithPatchArchivesAndDeletesEmptyOnes) {
  ModsInstallation inst;
  auto& t = inst.tmp;
  // An empty folder is the only kind expected in scan.Removed and deleted.
  stdfs::create_directories(inst.app + "FanMods/Empty");
  // This folder has files and a .pak under common, yet it is expected neither among the mods nor
  // among the removed folders.
  t.write("launcher/FanMods/NoPatches/readme.txt", "files, but no patch archive");
  t.write("launcher/FanMods/NoPatches/common/x.pak", "");
  // A patch only under compiled/ is enough for the folder to be listed.
  t.write("launcher/FanMods/CompiledOnly/compiled/x.p0x", "");
  t.write("launcher/FanMods/Named/common/n.p0x", "");
  // The Caption from ModName.ini becomes the DisplayName, so this folder is listed as "Old Roads
  // of Karth".
  t.write("launcher/FanMods/Named/ModName.ini", "[Name]\r\nCaption=Old Roads of Karth\r\n");
  t.write("launcher/FanMods/Nameless/common/n.p0x", "");
  t.write("launcher/FanMods/Nameless/ModName.ini", "[Name]\r\nAuthor=someone\r\n");
  t.write("launcher/FanMods/Rich/common/r.p0x", "");
  // Rich has both an .rtf and a .txt; Readme is expected to pick readme.rtf, and Pic the .jpg.
  t.write("launcher/FanMods/Rich/readme.rtf", "{\\rtf1 rich}");
  t.write("launcher/FanMods/Rich/notes.txt", "plain");
  t.write("launcher/FanMods/Rich/shot.jpg", "jpeg");
  t.write("launcher/FanMods/Plain/common/p.p0x", "");
  t.write("launcher/FanMods/Plain/Notes.TXT", "plain");
  // A patch archive lying loose in FanMods is a file, not a folder, so it is no mod.
  t.write("launcher/FanMods/stray.p0x", "a file, not a folder");
  t.write("outside/common/o.p0x", "");
  // A link to a folder outside FanMods that holds a patch archive.
  stdfs::create_directory_symlink(t / "outside", inst.app + "FanMods/Linked");
  stdfs::create_directories(t / "emptyTarget");
  stdfs::create_directory_symlink(t / "emptyTarget", inst.app + "FanMods/LinkedEmpty");

  ModScan scan = ScanModFolders(inst.app);

  // Keyed by DisplayName, so the names come out sorted whatever the directory order; folders with
  // the same display name fall into one key.
  std::map<std::string, ModFolder> byName;
  for (const auto& m : scan.Mods) byName[m.DisplayName] = m;
  std::vector<std::string> names;
  for (const auto& [name, m] : byName) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"CompiledOnly", "Old Roads of Karth", "Plain", "Rich", "test"}));
  // Removed holds the full path of each deleted folder, without a trailing slash.
  EXPECT_EQ(scan.Removed, (std::vector<std::string>{inst.app + "FanMods/Empty"}));
  EXPECT_FALSE(stdfs::exists(inst.app + "FanMods/Empty"));
  EXPECT_TRUE(stdfs::exists(inst.app + "FanMods/NoPatches/readme.txt"));
  EXPECT_TRUE(stdfs::is_symlink(inst.app + "FanMods/LinkedEmpty"));

  const std::string rich = inst.app + "FanMods/Rich/";
  // Dir is the mod folder with a trailing slash, the prefix of Pic and Readme.
  EXPECT_EQ(byName["Rich"].Dir, rich);
  EXPECT_EQ(byName["Rich"].Pic, rich + "shot.jpg");
  EXPECT_EQ(byName["Rich"].Readme, rich + "readme.rtf");
  // ItemText is the display name with one leading space, the form the InstalledMarks tests compare
  // against.
  EXPECT_EQ(byName["Rich"].ItemText(), " Rich");
  const std::string plain = inst.app + "FanMods/Plain/";
  // Plain has no picture, yet Pic still names example.jpg inside the folder.
  EXPECT_EQ(byName["Plain"].Pic, plain + "example.jpg");
  EXPECT_EQ(byName["Plain"].Readme, plain + "Notes.TXT");
  // With no readme in the folder, Readme names readme.rtf inside it.
  EXPECT_EQ(byName["CompiledOnly"].Readme, inst.app + "FanMods/CompiledOnly/readme.rtf");
}

// The staging folder of an install is never a mod: one whose process still
// runs is passed over, one left by a process that was killed goes.
// A staging folder a live run holds is passed over; one nobody holds goes,
// whatever process number its name carries (this one's included).
TEST(ModScan, PassesOverStagingFoldersAndRemovesStaleOnes) {
  // The child exits at once and is reaped, so its number names a process that has ended.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string ownNumber = ".vks-unzip-" + std::to_string(::getpid());
  const std::string stale = ".vks-unzip-" + std::to_string(ended);
  ModsInstallation inst;
  auto& t = inst.tmp;
  stdfs::create_directories(inst.app + "FanMods");
  // Holds a live staging folder in FanMods; its generated name is read back at 86.
  vks::files::StagingFolder running;
  // create returns an empty string on success.
  ASSERT_EQ(running.create(inst.app + "FanMods"), "");
  const std::string runningName = stdfs::path(running.path()).filename().string();
  for (const std::string& staging : {runningName, ownNumber, stale}) {
    t.write("launcher/FanMods/" + staging + "/common/a.p0x", "");
    // Each staging folder has a patch archive and a nested mod, so it would pass as a mod if the
    // scan did not recognise it.
    t.write("launcher/FanMods/" + staging + "/Half Mod/common/b.p0x", "");
  }
  // The suffix is not a process number, so this folder is scanned as an ordinary mod.
  t.write("launcher/FanMods/.vks-unzip-x/common/c.p0x", "not a staging name: a mod");

  ModScan scan = ScanModFolders(inst.app);
  std::vector<std::string> names;
  for (const auto& m : scan.Mods) names.push_back(m.DisplayName);
  EXPECT_EQ(names, (std::vector<std::string>{".vks-unzip-x"}));
  // The held folder is left whole, nested mod included.
  EXPECT_TRUE(stdfs::exists(inst.app + "FanMods/" + runningName + "/Half Mod/common/b.p0x"));
  EXPECT_FALSE(stdfs::exists(inst.app + "FanMods/" + ownNumber));
  EXPECT_FALSE(stdfs::exists(inst.app + "FanMods/" + stale));
}

TEST(ModScan, ListsEveryModFolderBeyondAHundred) {
  ModsInstallation inst;
  // 130 mods, so the scan must not stop at a hundred.
  for (int i = 0; i < 130; ++i) inst.addMod("Mod" + std::to_string(i), "m");
  ModScan scan = ScanModFolders(inst.app);
  EXPECT_EQ(scan.Mods.size(), 130u);
}

TEST(ModScan, PlaceholderIsTheFirstOfPngGifJpg) {
  TempDir app;
  // With none of the three pictures present, the result is an empty string.
  EXPECT_EQ(PlaceholderPicture(app.path()), "");
  app.write("none.jpg", "j");
  // Each picture written is earlier in the order png, gif, jpg, so each one takes over from the
  // one before.
  EXPECT_EQ(PlaceholderPicture(app.path()), app / "none.jpg");
  app.write("none.gif", "g");
  EXPECT_EQ(PlaceholderPicture(app.path()), app / "none.gif");
  app.write("none.png", "p");
  EXPECT_EQ(PlaceholderPicture(app.path()), app / "none.png");
}

// Each case gives a description and the address ExtractURL must return; the address stops at
// whitespace, '>', a line end, or closing quotes and punctuation of several scripts.
TEST(Addresses, ExtractURLAndTheAddressOpened) {
  struct Case {
    const char* text;
    const char* url;
  } cases[] = {
      {"See the thread http://www.zandrel-mods.net/t/12 for more", "http://www.zandrel-mods.net/t/12"},
      {"Link: http://host/page>more text", "http://host/page"},
      {"first line http://a.org/x\r\nsecond line", "http://a.org/x"},
      {"Brighter lanterns.\r\nwww.zandrel-mods.net/lanterns", "Brighter"},
      {"", ""},
      // An address ends where an address found in the description ends.
      {"Подробнее: «http://c.org/ы»", "http://c.org/ы"},
      {"http://a.org/x。詳細はこちら", "http://a.org/x"},
      {"詳細は「http://a.org/x」を", "http://a.org/x"},
      {"“http://d.org/b”, ‹http://e.org›", "http://d.org/b"},
      {"http://a.org/x、http://b.org/y", "http://a.org/x"},
      {"देखें http://a.org/x।", "http://a.org/x"},
      {"(see http://a.org/x).", "http://a.org/x"},
      {"http://a.org/ы?q=1&r=(2)\tmore", "http://a.org/ы?q=1&r=(2)"},
      {"http://a.org/x\nsecond line", "http://a.org/x"},
      {"www.zandrel-mods.net/x»", "www.zandrel-mods.net/x"},
  };
  // Streaming the text names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(ExtractURL(c.text), c.url) << c.text;

  EXPECT_EQ(AddressToOpen("www.zandrel-mods.net/x"), "http://www.zandrel-mods.net/x");
  EXPECT_EQ(AddressToOpen("WWW.Orvex-World.org"), "http://WWW.Orvex-World.org");
  EXPECT_EQ(AddressToOpen("https://www.x.org"), "https://www.x.org");
  EXPECT_EQ(AddressToOpen("mailto:a@b.org"), "mailto:a@b.org");
}

// The marks tick what comparing each line with every item ticks: the first
// item equal to " " + line without regard to case, for letters beyond ASCII
// and letters beyond the basic plane as well; bytes that are not UTF-8
// compare as they are.
TEST(InstalledMarks, LookupTicksWhatComparingEveryItemTicks) {
  const std::vector<std::string> items = {" Better Lanterns", " BETTER LANTERNS", " Мод Фонарей", " Straße",
                                          " STRASSE", " ΣΟΦΟΣ", " \xF0\x90\x90\x80 Deseret", " Bad \xC3 byte",
                                          " \xC7\x85"};
  // "Gone" matches no item, and " Straße" gets a second space once " " is put in front, so neither
  // ticks anything.
  const std::vector<std::string> lines = {"better lanterns", "мод фонарей", "STRASSE", "straße", "σοφος",
                                          "\xF0\x90\x90\xA8 deseret", "Bad \xC4 byte", "\xC7\x86", "Gone",
                                          "Better Lanterns", " Straße"};
  // The brute-force loop over every item is the reference that InstalledItems must reproduce.
  std::vector<int> compared;
  for (const auto& line : lines)
    for (size_t i = 0; i < items.size(); ++i)
      if (vks::fs::sameNameIgnoringCase(items[i], " " + line)) {
        compared.push_back(int(i));
        break;
      }
  // Line by line: 0, then 2; STRASSE gives 4, not 3; straße gives 3; the Deseret line gives 6; the
  // bad byte gives nothing; the last two letter lines give 8 and 0. A repeated mod appears twice.
  EXPECT_EQ(compared, (std::vector<int>{0, 2, 4, 3, 5, 6, 8, 0}));
  EXPECT_EQ(InstalledItems(items, lines), compared);
}

TEST(InstalledMarks, MatchItemsWithoutRegardToCase) {
  std::vector<std::string> items = {" Better Lanterns", " Quiet Harbour", " Old Roads"};
  // "better lanterns" ticks 0 and "Old Roads" ticks 2; "Gone Mod" ticks nothing, and the result
  // holds item indexes in the order of the lines.
  EXPECT_EQ(InstalledItems(items, {"better lanterns", "Gone Mod", "Old Roads"}), (std::vector<int>{0, 2}));
  EXPECT_TRUE(InstalledItems({}, {"Old Roads"}).empty());
  // A trailing space is not trimmed, so the line matches nothing.
  EXPECT_TRUE(InstalledItems(items, {"Quiet Harbour "}).empty());
}

// A mod folder, or the patch folder that would tell whether it is a mod,
// that cannot be listed is named with the system's reason, never passed over
// in silence nor deleted; the other mods are listed. Tried as the user
// "nobody" (the superuser reads everything).
TEST(ModScan, FoldersThatCannotBeListedAreNamedAndTheOthersListed) {
  ModsInstallation inst;
  inst.addMod("Good", "g");
  inst.addMod("Locked", "l");
  inst.addMod("LockedCommon", "c");
  inst.addMod("LockedCommonButCompiled", "b");
  inst.tmp.write("launcher/FanMods/LockedCommonButCompiled/compiled/b.p0x", "patch");
  inst.addMod("SeenNotEntered", "s");
  const std::string fanMods = inst.app + "FanMods/";
  // The lambda runs as an ordinary user, because the superuser could read the locked folders; its
  // text is brought back as the result.
  const std::string outcome = asOrdinaryUser(inst.tmp.path(), [&] {
    ::chmod((fanMods + "Locked").c_str(), 0);
    ::chmod((fanMods + "LockedCommon/common").c_str(), 0);
    ::chmod((fanMods + "LockedCommonButCompiled/common").c_str(), 0);
    ::chmod((fanMods + "SeenNotEntered").c_str(), 0444);
    // The report is handed to the scan so that its messages can be checked together with the
    // lists.
    vks::RecordedRunReport report;
    ModScan scan = ScanModFolders(inst.app, &report);
    std::string text;
    for (const auto& m : scan.Mods) text += "mod " + m.DisplayName + "\n";
    for (const auto& u : scan.Unreadable) text += "unreadable " + u + "\n";
    // The level is printed as a number; each unreadable folder is expected to give one message at
    // level 1.
    for (const auto& [level, message] : report.messages()) text += std::to_string(int(level)) + " " + message + "\n";
    for (const auto& r : scan.Removed) text += "removed " + r + "\n";
    return text;
  });
  // strerror keeps the expected text in step with the system's wording.
  const std::string denied = std::strerror(EACCES);
  const std::string locked = fanMods + "Locked/: " + denied;
  const std::string common = fanMods + "LockedCommon/common/: " + denied;
  // With mode 0444 the folder can be listed but not entered, so the error names its common/
  // subfolder.
  const std::string seen = fanMods + "SeenNotEntered/common/: " + denied;
  // Good is listed, and so is LockedCommonButCompiled, whose compiled/ patch decides the case
  // without common/. Nothing is removed.
  EXPECT_EQ(outcome, "mod Good\nmod LockedCommonButCompiled\n"
                     "unreadable " + locked + "\nunreadable " + common + "\nunreadable " + seen + "\n"
                     "1 Cannot read " + locked + "\n1 Cannot read " + common + "\n1 Cannot read " + seen + "\n");
  // The unreadable mod is left on disk untouched.
  EXPECT_TRUE(stdfs::exists(fanMods + "Locked/common/l.p0x"));
}
