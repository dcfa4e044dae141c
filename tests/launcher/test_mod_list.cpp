// The main window's mod list, the removal of integrated mods with its
// messages, deleting ticked mods, and the run guard around long runs.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "LauncherFixture.h"
#include "common/GuardedConnect.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/MainWindowRun.h"
#include "common/DescriptionText.h"
#include "common/LangLine.h"
#include "launcher/RichEditURL.h"
#include "platform/fs.h"
#include "support/OrdinaryUser.h"
#include "support/PictureBytes.h"
#include "support/TextLayout.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;
using vks::dialogs::Answer;
using vks::dialogs::Kind;
namespace stdfs = std::filesystem;

namespace {

// Missing parent folders are made first; binary mode with truncation writes the content byte for
// byte, "\r\n" included, and replaces any earlier file.
void writeFile(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Written by the bytes of its path, which need not be UTF-8.
void writePicture(const std::string& path, int width, QColor colour) {
  // ".png" chooses the PNG encoding and any other extension chooses JPG; the height is always 40
  // and the width is the one passed in.
  const std::string ext = vks::fs::extractFileExt(path);
  const std::string encoded = vks::test::pictureBytes(ext == ".png" ? "PNG" : "JPG", {width, 40}, colour);
  // An ASSERT in a void helper returns only from the helper, so the calling test goes on.
  ASSERT_FALSE(encoded.empty());
  writeFile(path, encoded);
}

class ModListTest : public LauncherTest {
protected:
  // The mods live under the launcher's folder; the savegames live under the temporary documents
  // folder.
  std::string fanMods() { return launcher.dir + "FanMods/"; }
  std::string saves() { return tmp / "docs/Orvex/SaveGames/"; }

  // A mod folder with one patch archive; caption empty: no ModName.ini.
  std::string addMod(const std::string& folder, const std::string& caption, const std::string& readme = "") {
    // Each mod gets one patch named after its folder in "common/"; the folder path is returned
    // with a trailing slash so that callers can append file names.
    std::string dir = fanMods() + folder + "/";
    writeFile(dir + "common/" + folder + ".p0x", "patch");
    // The caption, when given, is written in a [Name] section; without it, the list shows the
    // folder name.
    if (!caption.empty()) writeFile(dir + "ModName.ini", "[Name]\r\nCaption=" + caption + "\r\n");
    if (!readme.empty()) writeFile(dir + "readme.txt", readme);
    return dir;
  }

  // Finds the first row whose text matches exactly, or gives -1; rows carry a leading space, as in
  // " Better Lanterns".
  int itemOf(const std::string& text) {
    for (int i = 0; i < form->CheckListBox1->count(); ++i)
      if (form->CheckListBox1->itemText(i) == text) return i;
    return -1;
  }

  // What an integration run of these mods leaves behind.
  void integrated(const std::vector<std::string>& mods, const std::vector<std::string>& patches) {
    // Each patch is written into the game folder and its full path is recorded in fdm.dat; the mod
    // names go into flm.dat, one line each, ending in "\r\n".
    std::string fdm, flm;
    for (const auto& p : patches) {
      writeFile(game.root + p, "mod patch");
      fdm += game.root + p + "\r\n";
    }
    for (const auto& m : mods) flm += m + "\r\n";
    writeFile(launcher.dir + "fdm.dat", fdm);
    writeFile(launcher.dir + "flm.dat", flm);
  }

  // The message kinds in the order they were shown, so a test can compare the whole sequence at
  // once.
  std::vector<Kind> kinds() {
    std::vector<Kind> k;
    for (const auto& m : dialogs.messages) k.push_back(m.kind);
    return k;
  }

  // The controls that a run turns off; all of them must be on again afterwards.
  bool controlsEnabled() {
    return form->CheckListBox1->isEnabled() && form->Button2->isEnabled() && form->Button3->isEnabled() &&
           form->Button5->isEnabled() && form->Button7->isEnabled() && form->Exit1->isEnabled() &&
           form->K3Pathlocation1->isEnabled();
  }
};

}  // namespace

// Three mods are set up: one with a caption, a picture and a text readme; one with neither caption
// nor files; one with an RTF readme.
TEST_F(ModListTest, ListsModsWithPictureDescriptionAndInstalledMarks) {
  prepare();
  std::string lanterns = addMod("BetterLanterns", "Better Lanterns", "Brighter lanterns everywhere.");
  writePicture(lanterns + "example.jpg", 64, Qt::red);
  addMod("QuietHarbour", "");
  std::string roads = addMod("OldRoads", "Old Roads");
  writeFile(roads + "readme.rtf", "{\\rtf1 Restores the {\\b old} roads.}");
  writePicture(launcher.dir + "none.png", 32, Qt::gray);
  // The recorded "better lanterns" differs from the caption only in case and must still tick it;
  // "No Longer There" matches no mod and is skipped.
  writeFile(launcher.dir + "flm.dat", "better lanterns\r\nNo Longer There\r\n");

  auto* f = start();
  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
  ASSERT_EQ(f->CheckListBox1->count(), 3);
  // ModPic and ModDir run parallel to the list, one entry for each row.
  ASSERT_EQ(ModPic.size(), 3u);
  ASSERT_EQ(ModDir.size(), 3u);
  const int lit = itemOf(" Better Lanterns"), quiet = itemOf(" QuietHarbour"), old = itemOf(" Old Roads");
  ASSERT_GE(lit, 0);
  ASSERT_GE(quiet, 0);
  ASSERT_GE(old, 0);
  EXPECT_TRUE(f->CheckListBox1->checked(lit));
  EXPECT_FALSE(f->CheckListBox1->checked(quiet));
  EXPECT_TRUE(f->Button1->isEnabled());
  // The scan selects the first row.
  EXPECT_EQ(f->CheckListBox1->itemIndex(), 0);
  EXPECT_EQ(ModDir[size_t(lit)], lanterns);

  f->CheckListBox1->setItemIndex(lit);
  f->CheckListBox1Click();
  EXPECT_EQ(f->Image1->picture().width(), 64);
  EXPECT_EQ(ReadmeView->toPlainText().toStdString(), "Brighter lanterns everywhere.");

  f->CheckListBox1->setItemIndex(quiet);
  f->CheckListBox1Click();
  // A mod without a picture shows none.png, which was written 32 wide.
  EXPECT_EQ(f->Image1->picture().width(), 32);  // the placeholder
  EXPECT_EQ(ReadmeView->toPlainText().toStdString(), "None");

  f->CheckListBox1->setItemIndex(old);
  f->CheckListBox1Click();
  // The RTF control words and groups are removed, leaving only the text.
  EXPECT_EQ(ReadmeView->toPlainText().toStdString(), "Restores the old roads.");

  f->Button3Click();
  EXPECT_FALSE(f->Button1->isEnabled());
}

// A readme of control bytes (a broken or binary file) is shown with a
// placeholder for each, wrapped in the view, also as the mod selected at start-up.
TEST_F(ModListTest, AReadmeOfControlBytesIsShownWithPlaceholdersThatWrap) {
  prepare();
  // Both readmes are at least this size, so each is shown in full up to the bound.
  const size_t bound = TRichEditURL::MaxDescriptionBytes;
  std::string lowBytes;
  while (lowBytes.size() < bound) lowBytes += std::string("\0\1\2\3\4\5\6\7", 8);
  addMod("Binary", "", lowBytes);
  // Exactly bound NUL bytes, so the view shows exactly bound replacement characters.
  addMod("Zeros", "", std::string(bound, '\0'));
  auto* f = start();
  f->show();
  // Pass 0 checks the mod selected at start-up; then the other row is selected, and pass 1 checks
  // it.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(f->CheckListBox1->itemText(f->CheckListBox1->itemIndex()));
    EXPECT_EQ(QString::fromStdString(ReadmeView->TextAsRead()), QString(qsizetype(bound), QChar(0xFFFD)));
    // More than 1000 laid-out lines shows that the run of placeholders wraps instead of forming
    // one long line.
    EXPECT_GT(laidOutLineCount(*ReadmeView), 1000u);
    EXPECT_LE(widestLine(*ReadmeView), ReadmeView->document()->textWidth());
    f->CheckListBox1->setItemIndex(1 - f->CheckListBox1->itemIndex());
    f->CheckListBox1Click();
  }
}

// The note that a description was cut follows a change of language from the
// menu at once, and the description itself stays as it was.
TEST_F(ModListTest, TheNoteOfACutReadmeFollowsTheLanguage) {
  prepare();
  std::string lines;
  // One line break more than MaxLineBreaks; the other mod is 10 bytes over MaxDescriptionBytes, so
  // each readme is cut for a different reason.
  for (size_t i = 0; i <= vks::description::MaxLineBreaks; ++i) lines += "a\n";
  addMod("Long", "", lines);
  addMod("Large", "", std::string(TRichEditURL::MaxDescriptionBytes + 10, 'b'));
  auto* f = start();
  f->show();
  const struct {
    void (TVKS_Main_Form::*pick)();
    const char* language;
  } switches[] = {{&TVKS_Main_Form::Russian1Click, "Russian"},
                  {&TVKS_Main_Form::Deutch1Click, "German"},
                  {&TVKS_Main_Form::Ukrainian1Click, "Ukrainian"},
                  {&TVKS_Main_Form::English1Click, "English"}};
  // Each mod is paired with the id of its own note's language line.
  for (const auto& [mod, noteId] : {std::pair{"Long", 489}, std::pair{"Large", 476}}) {
    SCOPED_TRACE(mod);
    f->CheckListBox1->setItemIndex(itemOf(std::string(" ") + mod));
    f->CheckListBox1Click();
    const std::string text = ReadmeView->TextAsRead();
    const std::string english = GetLangLine("English", noteId, "");
    // The English note ends the shown text; what comes before it is taken as the cut description.
    ASSERT_TRUE(text.ends_with(english));
    const std::string description = text.substr(0, text.size() - english.size());
    for (const auto& [pick, language] : switches) {
      SCOPED_TRACE(language);
      (f->*pick)();
      const std::string note = GetLangLine(language, noteId, "");
      ASSERT_FALSE(note.empty());
      const std::string now = ReadmeView->TextAsRead();
      EXPECT_TRUE(now.starts_with(description));
      // std::min keeps substr from throwing when the shown text is shorter than the description,
      // so that case fails as a mismatch instead.
      EXPECT_EQ(now.substr(std::min(now.size(), description.size())), note);
    }
  }
}

TEST_F(ModListTest, AnUnreadablePictureIsReportedAndTheWindowGoesOn) {
  prepare();
  std::string dir = addMod("Broken", "", "still described");
  writeFile(dir + "example.jpg", "not a picture");
  auto* f = start();
  // The single error comes from start, when the first row is selected and its picture is read.
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Error}));  // while the first item was selected
  dialogs.clear();
  f->show();
  // Cleared first, so any message here would come from showing the window.
  EXPECT_TRUE(kinds().empty());  // showing the window reads the selected mod's files no second time
  EXPECT_TRUE(f->isVisible());
  // After the error, the status bar still reads "Ready".
  EXPECT_EQ(f->StatusBar1->simpleText(), "Ready");
}

TEST_F(ModListTest, NoModsLeaveTheListEmptyAndShowThePlaceholder) {
  prepare();
  // none.png is removed because it would be chosen before none.jpg, which is the picture checked
  // here at width 24.
  stdfs::remove(launcher.dir + "none.png");  // the shipped picture comes before none.jpg
  // A folder without a patch archive is not listed, and the test expects the scan to remove it.
  stdfs::create_directories(fanMods() + "EmptyFolder");
  writePicture(launcher.dir + "none.jpg", 24, Qt::blue);
  auto* f = start();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(f->CheckListBox1->count(), 0);
  // An empty list selects nothing, so the index is -1.
  EXPECT_EQ(f->CheckListBox1->itemIndex(), -1);
  EXPECT_FALSE(f->Button1->isEnabled());
  EXPECT_EQ(f->Image1->picture().width(), 24);
  EXPECT_FALSE(stdfs::exists(fanMods() + "EmptyFolder"));
  // Ticking all of an empty list leaves Button1 off.
  f->Button4Click();
  EXPECT_FALSE(f->Button1->isEnabled());
}

// The launcher folder as the build lays it out shows its own placeholder
// for a mod without a picture.
TEST_F(ModListTest, TheShippedPlaceholderShowsForAModWithoutPicture) {
  prepare();
  addMod("QuietHarbour", "");
  auto* f = start();
  ASSERT_EQ(f->CheckListBox1->count(), 1);
  f->CheckListBox1->setItemIndex(0);
  f->CheckListBox1Click();
  // The picture from the source tree's data folder is compared by size with the one shown.
  const QImage shipped(QString::fromStdString(std::string(VKS_SOURCE_DIR) + "/data/none.png"));
  ASSERT_FALSE(shipped.isNull());
  EXPECT_EQ(f->Image1->picture().size(), shipped.size());
  EXPECT_TRUE(dialogs.messages.empty());
}

// A mod folder whose name is not UTF-8 (Latin-1 here) shows its own picture and
// description when selected after another mod, with no message.
TEST_F(ModListTest, AFolderNameThatIsNotUtf8ShowsItsPictureAndDescription) {
  struct Case {
    const char* folder;
    const char* readmeName;
    std::string readme;
    const char* shown;
  };
  // Latin-1 folder names, one with an RTF readme and one with a "Readme.txt" spelled with a
  // capital letter.
  const Case cases[] = {
      {"Caf\xE9 No\xEBl", "readme.txt", "Mulled wine at every inn.", "Mulled wine at every inn."},
      {"Caf\xE9 No\xEBl", "readme.rtf", "{\\rtf1 Mulled {\\b wine} at every inn.}", "Mulled wine at every inn."},
      {"\xC0 la Fen\xEAtre", "Readme.txt", "Windows open at dawn.", "Windows open at dawn."},
  };
  prepare();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readmeName);
    dialogs.clear();
    // Each case starts from an empty FanMods folder, with one ordinary mod and the mod under test.
    stdfs::remove_all(fanMods());
    const std::string ordinary = addMod("AOrdinary", "", "An ordinary mod.");
    writePicture(ordinary + "example.jpg", 48, Qt::blue);
    const std::string odd = fanMods() + c.folder + "/";
    writeFile(odd + "common/odd.p0x", "patch");
    writeFile(odd + c.readmeName, c.readme);
    writePicture(odd + "example.jpg", 80, Qt::red);

    auto* f = start();
    ASSERT_EQ(f->CheckListBox1->count(), 2);
    const int oddItem = itemOf(std::string(" ") + c.folder);
    ASSERT_GE(oddItem, 0);
    // The other row is selected first, so selecting the odd folder is a change from a picture of
    // width 48.
    f->CheckListBox1->setItemIndex(1 - oddItem);
    f->CheckListBox1Click();
    ASSERT_EQ(f->Image1->picture().width(), 48);
    f->CheckListBox1->setItemIndex(oddItem);
    f->CheckListBox1Click();
    EXPECT_EQ(f->Image1->picture().width(), 80);
    // A red channel above 200 at a pixel inside the picture shows that the red picture was loaded,
    // not the blue one.
    EXPECT_EQ(f->Image1->picture().pixelColor(5, 5).red() > 200, true);
    EXPECT_EQ(ReadmeView->toPlainText().toStdString(), c.shown);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    // The form and the application are reset and the title restored, so the next case's start
    // builds a new window.
    form.reset();
    Application->Reset();
    Application->SetTitle("Orvex - Zandrel");
  }
}

// Captions in another code page are shown one character per byte and kept
// as the bytes read: the installed marks match them and a run records them.
TEST_F(ModListTest, ACaptionThatIsNotUtf8IsShownAsLatin1AndKeptAsRead) {
  prepare();
  addMod("Latin", "Caf\xE9");
  addMod("Unicode", "Caf\xC3\xA9 Noir");
  // Recorded in capitals, in the Latin-1 bytes of the first caption.
  writeFile(launcher.dir + "flm.dat", "CAF\xE9\r\n");  // the same name, other case
  auto* f = start();
  const int latin = itemOf(" Caf\xE9"), unicode = itemOf(" Caf\xC3\xA9 Noir");
  ASSERT_GE(latin, 0);
  ASSERT_GE(unicode, 0);
  // The single byte E9 appears as U+00E9 (Latin-1), while the UTF-8 caption is decoded as UTF-8;
  // both rows therefore look the same up to " Caf\xC3\xA9".
  EXPECT_EQ(f->CheckListBox1->item(latin)->text(), QString::fromUtf8(" Caf\xC3\xA9"));
  EXPECT_EQ(f->CheckListBox1->item(unicode)->text(), QString::fromUtf8(" Caf\xC3\xA9 Noir"));
  // The record matches the Latin-1 caption regardless of case and does not match the UTF-8 one.
  EXPECT_TRUE(f->CheckListBox1->checked(latin));
  EXPECT_FALSE(f->CheckListBox1->checked(unicode));

  f->CheckListBox1->setChecked(latin, true);
  f->CheckListBox1->setChecked(unicode, false);
  f->show();
  f->Button1->click();
  // The run writes the caption in the bytes it was read in, not in its UTF-8 form.
  EXPECT_EQ(*vks::fs::readFile(launcher.dir + "flm.dat"), "Caf\xE9\r\n");
}

TEST_F(ModListTest, RecordsComeBackFromTheSavegameFolder) {
  prepare();
  addMod("BetterLanterns", "Better Lanterns");
  // The launcher folder holds no records, so start takes the copies kept in the savegames' "sys"
  // folder.
  writeFile(saves() + "sys/flm.dat", "Better Lanterns\r\n");
  writeFile(saves() + "sys/fdm.dat", game.root + "Data/common/BetterLanterns.p00\r\n");
  auto* f = start();
  EXPECT_EQ(SaveGamesDir, saves());
  EXPECT_EQ(vks::fs::readFile(launcher.dir + "flm.dat"), "Better Lanterns\r\n");
  EXPECT_TRUE(f->CheckListBox1->checked(0));
}

TEST_F(ModListTest, SavegameFolderInTheGameWithChangeSav) {
  // With ChangeSav=On in the prepared settings, the savegames folder lies inside the game folder
  // and is created at start.
  prepare("1.0.0.95642", "ChangeSav=On\r\n");
  start();
  EXPECT_EQ(SaveGamesDir, game.root + "Saves/Orvex/SaveGames/");
  EXPECT_TRUE(vks::fs::directoryExists(SaveGamesDir));
}

TEST_F(ModListTest, RemovalDeletesPatchesParksSavegamesAndSaysSo) {
  // SavWorker=On turns on the parking of savegames around runs.
  prepare("1.0.0.95642", "SavWorker=On\r\n");
  addMod("BetterLanterns", "Better Lanterns");
  integrated({"Better Lanterns"}, {"Data/common/BetterLanterns.p00", "Data/compiled/strings.p00"});
  writeFile(saves() + "NoModsSaves/plain.sav", "plain");
  writeFile(saves() + "lit.sav", "with lanterns");
  auto* f = start();
  ASSERT_TRUE(f->CheckListBox1->checked(0));

  // The removal deletes the recorded patches and fdm.dat, moves the parked plain save back, and
  // moves the live save into Mods1 together with a list of the mods.
  f->Button2->click();

  ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.messages.front().text;
  EXPECT_EQ(dialogs.messages[0].kind, Kind::Confirmation);
  EXPECT_EQ(dialogs.messages[0].text, "Old mods were deleted !");
  EXPECT_FALSE(vks::fs::exists(game.root + "Data/common/BetterLanterns.p00"));
  EXPECT_FALSE(vks::fs::exists(launcher.dir + "fdm.dat"));
  EXPECT_EQ(vks::fs::readFile(saves() + "plain.sav"), "plain");
  EXPECT_EQ(vks::fs::readFile(saves() + "Mods1/lit.sav"), "with lanterns");
  EXPECT_EQ(vks::fs::readFile(saves() + "Mods1/Modslist.txt"), "Better Lanterns\r\n");
  // Removing mods from the game does not untick them in the list.
  EXPECT_TRUE(f->CheckListBox1->checked(0));  // the ticks stay
  EXPECT_TRUE(controlsEnabled());
  EXPECT_TRUE(f->Label4->isHidden());
  EXPECT_TRUE(f->ProgressBar1->isHidden());

  dialogs.clear();
  // With no records left, a second removal finds nothing and says so in a plain box.
  f->Button2->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, Kind::Plain);
  EXPECT_EQ(dialogs.messages[0].text, "There is no any mods from the list, which is installed !");
}

TEST_F(ModListTest, ParkingAtTheEndOfAnIntegrationRunSwapsTheSavegames) {
  prepare("1.0.0.95642", "SavWorker=On\r\n");
  addMod("BetterLanterns", "Better Lanterns");
  // Besides plain.sav, "same.sav" exists both live and parked, and Mods1 holds saves recorded for
  // the mod that is ticked here.
  writeFile(saves() + "plain.sav", "plain");
  writeFile(saves() + "same.sav", "live same");
  writeFile(saves() + "NoModsSaves/same.sav", "parked same");
  writeFile(saves() + "Mods1/Modslist.txt", "Better Lanterns\r\n");
  writeFile(saves() + "Mods1/lit.sav", "with lanterns");
  auto* f = start();
  f->CheckListBox1->setChecked(itemOf(" Better Lanterns"), true);

  f->Button1->click();

  // The live save without mods is parked in NoModsSaves, and the matching Mods1 saves are brought
  // back, after which Mods1 is removed.
  EXPECT_EQ(vks::fs::readFile(saves() + "NoModsSaves/plain.sav"), "plain");
  EXPECT_EQ(vks::fs::readFile(saves() + "lit.sav"), "with lanterns");
  EXPECT_FALSE(vks::fs::exists(saves() + "Mods1"));
  // Where both places hold a file of the same name, each copy stays where it was and a warning
  // names the live one.
  EXPECT_EQ(vks::fs::readFile(saves() + "same.sav"), "live same");
  EXPECT_EQ(vks::fs::readFile(saves() + "NoModsSaves/same.sav"), "parked same");
  // What was not moved is told on its own, not as a mod that did not go in.
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Warning, Kind::Confirmation}));
  EXPECT_NE(dialogs.messages[0].text.find(saves() + "same.sav"), std::string::npos);
  EXPECT_EQ(dialogs.messages[1].text, "Mods integrated seccussfully, you can run the game !");
  EXPECT_TRUE(controlsEnabled());
  EXPECT_TRUE(f->Label4->isHidden());
}

TEST_F(ModListTest, RemovalThatLeavesFilesSaysWhichInsteadOfSuccess) {
  prepare();
  addMod("BetterLanterns", "Better Lanterns");
  const std::string victim = tmp / "victim.txt";
  writeFile(victim, "keep me");
  integrated({"Better Lanterns"}, {"Data/common/BetterLanterns.p00"});
  // A path outside the game folder is appended to the records; the removal must keep that file,
  // name it in a warning, and still delete the game's patch.
  writeFile(launcher.dir + "fdm.dat", *vks::fs::readFile(launcher.dir + "fdm.dat") + victim + "\r\n");
  auto* f = start();
  f->Button2->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, Kind::Warning);
  EXPECT_NE(dialogs.messages[0].text.find(victim), std::string::npos);
  EXPECT_EQ(vks::fs::readFile(victim), "keep me");
  EXPECT_FALSE(vks::fs::exists(game.root + "Data/common/BetterLanterns.p00"));
}

TEST_F(ModListTest, ARunKeepsControlsOffRefusesASecondRunAndTheWindowOpen) {
  prepare();
  addMod("BetterLanterns", "Better Lanterns");
  integrated({"Better Lanterns"}, {"Data/common/BetterLanterns.p00"});
  auto* f = start();
  f->show();
  bool checked = false;
  // A zero timer fires only when the run lets the event loop run, so its checks see the window in
  // the middle of the run.
  QTimer::singleShot(0, f, [&] {
    checked = true;
    EXPECT_FALSE(f->CheckListBox1->isEnabled());
    EXPECT_FALSE(f->Button2->isEnabled());
    EXPECT_FALSE(f->Exit1->isEnabled());
    EXPECT_FALSE(f->K3Pathlocation1->isEnabled());
    EXPECT_FALSE(f->ProgressBar1->isHidden());
    // Both the second run and the close are refused while RunDepth is above zero; the window stays
    // visible and no extra box appears.
    f->Button2Click();  // a second run: refused, no message of its own
    f->close();
    EXPECT_TRUE(f->isVisible());
  });
  f->Button2->click();
  // Proves the checks above ran at all.
  EXPECT_TRUE(checked);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Old mods were deleted !");
  EXPECT_TRUE(controlsEnabled());
  // RunDepth is back to zero, so closing the window now works.
  EXPECT_EQ(f->RunDepth, 0);
  f->close();
  EXPECT_FALSE(f->isVisible());
}

TEST_F(ModListTest, ControlsComeBackWhenARunThrows) {
  prepare();
  auto* f = start();
  // runGuarded catches the exception and reports it as an error box.
  vks::runGuarded([&] {
    // The guard turns the controls off when built and on again when destroyed, so unwinding from
    // the throw restores them.
    TMainWindowRun run(*f);
    EXPECT_FALSE(f->Button5->isEnabled());
    throw std::runtime_error("disk gone");
  });
  EXPECT_EQ(f->RunDepth, 0);
  EXPECT_TRUE(controlsEnabled());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, Kind::Error);
}

TEST_F(ModListTest, DeletingTickedModsRemovesAllThenTheirFoldersAndRestarts) {
  prepare();
  std::string lanterns = addMod("BetterLanterns", "Better Lanterns");
  std::string harbour = addMod("QuietHarbour", "");
  integrated({"Better Lanterns"}, {"Data/common/BetterLanterns.p00"});
  auto* f = start();
  const int lit = itemOf(" Better Lanterns");
  ASSERT_TRUE(f->CheckListBox1->checked(lit));
  // One Yes answers the question; the removal's confirmation and the restart note then follow.
  dialogs.answers = {Answer::Yes};

  f->Deletecurrentlyselectedmod1->trigger();

  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Question, Kind::Confirmation, Kind::Plain}));
  EXPECT_EQ(dialogs.messages[0].caption, "Zandrel");
  EXPECT_EQ(dialogs.messages[2].text,
            "Mods already deleted ! They will be deleted from mod-list after vks restart. Program will restart now !");
  // A deleted row stays in the list, renamed, unticked and disabled, with its picture and readme
  // set to "none".
  EXPECT_EQ(f->CheckListBox1->itemText(lit), "=Better Lanterns(deleted)");
  EXPECT_FALSE(f->CheckListBox1->checked(lit));
  EXPECT_FALSE(f->CheckListBox1->item(lit)->flags() & Qt::ItemIsEnabled);
  EXPECT_EQ(ModPic[size_t(lit)], "none");
  EXPECT_EQ(ModReadme[size_t(lit)], "none");
  EXPECT_FALSE(stdfs::exists(lanterns));
  // Only ticked mods are deleted; the unticked folder stays.
  EXPECT_TRUE(stdfs::exists(harbour));
  EXPECT_FALSE(vks::fs::exists(game.root + "Data/common/BetterLanterns.p00"));
  // The application ends, and the recording shell shows the launcher started again while the
  // window's title says it is closing.
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(shell.titlesAtStart, (std::vector<std::string>{"OVKS (closing...)"}));
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].target, launcher.exe);
}

// Deleting a ticked mod's folder lets the event loop run: a timer fires while
// the folder is being deleted, and a click queued then is dropped.
TEST_F(ModListTest, DeletingAModFolderPaintsWhileItWorks) {
  prepare();
  const std::string lanterns = addMod("BetterLanterns", "Better Lanterns");
  // Twenty extra files make the folder's deletion long enough for the watch to fire during it.
  for (int i = 0; i < 20; ++i) writeFile(lanterns + "/Extras/f" + std::to_string(i) + ".txt", "extra");
  auto* f = start();
  f->show();
  const int lit = itemOf(" Better Lanterns");
  f->CheckListBox1->setChecked(lit, true);
  dialogs.answers = {Answer::Yes};
  bool firedMidRun = false;
  {
    QObject context;
    // True once the row is renamed but the folder still exists, so it fires in the middle of the
    // deletion.
    whenReady(&context, [&] { return f->CheckListBox1->itemText(lit) == "=Better Lanterns(deleted)" && stdfs::exists(lanterns); },
              [&] {
                firedMidRun = true;
                queueClick(f->Button5);
              }, 0);
    f->Deletecurrentlyselectedmod1Click();
  }
  // Delivers the queued click; if it were not dropped, a question about starting the game would
  // add a fourth box.
  QCoreApplication::processEvents();
  EXPECT_TRUE(firedMidRun) << "no event ran while the folder was deleted";
  EXPECT_FALSE(stdfs::exists(lanterns));
  // The question, the removal's word, the restart note: no question of "Start game".
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_EQ(dialogs.texts().back(),
            "Mods already deleted ! They will be deleted from mod-list after vks restart. Program will restart now !");
}

TEST_F(ModListTest, DeletingModsAsksFirstAndNeedsAList) {
  prepare();
  auto* f = start();
  // No answer is queued, so the question is answered No and nothing else happens.
  f->Deletecurrentlyselectedmod1Click();  // answered No
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Question}));
  dialogs.answers = {Answer::Yes};
  f->Deletecurrentlyselectedmod1Click();
  // With Yes and an empty list, the third box says that there are no mods, and the application
  // keeps running.
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_EQ(dialogs.messages[2].text, "There is no mods in mod-list !");
  EXPECT_FALSE(Application->Terminated());
}

// The scan selects the first mod and reads its files; showing the window
// reads them no second time, and every selection reads them once.
TEST_F(ModListTest, EachSelectionLoadsTheDescriptionOnce) {
  prepare();
  addMod("Alpha", "", "Alpha's description.");
  addMod("Beta", "", "Beta's description.");
  auto* f = start();
  // The scan has already loaded the first mod's readme.
  EXPECT_EQ(ReadmeView->toPlainText(), "Alpha's description.");
  int loads = 0;
  // Counts each load of a readme from this point on.
  QObject::connect(ReadmeView, &TRichEditURL::descriptionLoaded, [&] { ++loads; });
  f->show();
  QApplication::processEvents();
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(ReadmeView->toPlainText(), "Alpha's description.");
  const struct {
    int row;
    const char* shown;
  } selections[] = {{1, "Beta's description."}, {0, "Alpha's description."}, {1, "Beta's description."}};
  for (const auto& s : selections) {
    loads = 0;
    // Each change of row must load exactly one readme, also when the test returns to a row read
    // before.
    f->CheckListBox1->setCurrentRow(s.row);
    QApplication::processEvents();
    EXPECT_EQ(loads, 1) << s.row;
    EXPECT_EQ(ReadmeView->toPlainText(), s.shown);
  }
  // Hiding and showing the window again must not load the current row's readme a second time.
  f->hide();
  loads = 0;
  f->show();
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(ReadmeView->toPlainText(), "Beta's description.");
}

TEST_F(ModListTest, MoreAboutThisModOpensOnlyForumAddresses) {
  prepare();
  addMod("BetterLanterns", "Better Lanterns");
  auto* f = start();
  struct Case {
    const char* text;
    std::string opened;
  } cases[] = {
      {"Read more at http://www.zandrel-mods.net/t/5 please", "http://www.zandrel-mods.net/t/5"},
      {"Elsewhere: http://www.orvex-world.org/m>x", ForumModSectionURL},
      {"Nothing to see", ForumModSectionURL},
      {"zandrel-mods.net/a\nb c", "zandrel-mods.net/a"},  // cut at the line break
  };
  for (const auto& c : cases) {
    shell.clear();
    ReadmeView->setPlainText(QString::fromUtf8(c.text));
    f->Button7->click();
    ASSERT_EQ(shell.calls.size(), 1u) << c.text;
    EXPECT_EQ(shell.calls[0].target, c.opened) << c.text;
    EXPECT_TRUE(shell.calls[0].maximised);
  }
  // A long address as it was read, also where the view breaks it for the layout.
  const std::string forum = "http://www.zandrel-mods.net/t/" + std::string(1500, 'a');
  const std::string readme = launcher.dir + "FanMods/BetterLanterns/readme.txt";
  // The address is tried once after a short line and once after a 1200-character line, which both
  // end before a line break.
  for (const std::string& text : {"See " + forum + "\r\nmore", "Long line " + std::string(1200, 'x') + "\n" + forum}) {
    writeFile(readme, text);
    ASSERT_TRUE(ReadmeView->LoadFromFile(readme));
    ASSERT_TRUE(ReadmeView->toPlainText().contains(QChar(0x200B)));
    shell.clear();
    f->Button7->click();
    ASSERT_EQ(shell.calls.size(), 1u);
    // The opened address must be the one read from the file, without the inserted breaks.
    EXPECT_EQ(shell.calls[0].target, forum);
  }
  shell.clear();
  f->RichEdit1URLClick("www.orvex-world.org/mods");
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].target, "http://www.orvex-world.org/mods");
  EXPECT_FALSE(shell.calls[0].maximised);
}

// A mod folder the player may not read is named at the start, with the
// system's reason; the readable mods are listed. Tried as the user "nobody"
// (the superuser reads everything).
TEST_F(ModListTest, AModFolderThatCannotBeReadIsNamedAtTheStart) {
  prepare();
  addMod("Readable", "");
  const std::string locked = addMod("Locked", "");
  // Run as the ordinary user, for whom chmod 0 makes the folder unreadable; the list rows and
  // message boxes are collected as text for a single comparison.
  const std::string outcome = vks::test::asOrdinaryUser(tmp.path(), [&] {
    ::chmod(locked.c_str(), 0);
    auto* f = start();
    std::string text;
    for (int i = 0; i < f->CheckListBox1->count(); ++i) text += "item" + f->CheckListBox1->itemText(i) + "\n";
    for (const auto& m : dialogs.messages) text += std::to_string(int(m.kind)) + " " + m.text + "\n";
    return text;
  });
  // Only the readable mod is listed, and one warning names the locked folder with the reason for
  // EACCES.
  EXPECT_EQ(outcome, "item Readable\n" + std::to_string(int(Kind::Warning)) +
                         " These mod folders could not be read, so their mods are not in the list:\n" + locked +
                         ": " + std::strerror(EACCES) + "\n");
}
