// "Prepare game" from the main window: the run guard, the nested removal and
// the final message that names what did not go in.
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "LauncherFixture.h"
#include "support/ChildProcess.h"
#include "support/GameDataFixtures.h"
#include "core/mods/ModRecords.h"
#include "launcher/MainWindowRun.h"
#include "launcher/LauncherGlobals.h"
#include "platform/fs.h"
#include "platform/ini.h"

using namespace vks::test;
using vks::dialogs::Kind;
namespace stdfs = std::filesystem;

namespace {

// Every file below a folder, relative path -> content.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
  // Keys are paths relative to the folder, so two trees compare equal only when they hold the same
  // names with the same bytes; the tests snapshot Data this way to prove that a step left it as it
  // was.
  std::map<std::string, std::string> files;
  for (const auto& e : stdfs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[stdfs::relative(e.path(), folder).string()] = *vks::fs::readFile(e.path());
  return files;
}

// Creates every missing parent folder first, so one call can write a mod's nested common/ path or
// a file in a launcher folder that is not there yet.
void writeFile(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  // Binary mode writes the CRLF line ends of the record files and ini files byte for byte, and
  // trunc replaces any earlier content of the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Notes each time a label is shown (with its text) or hidden, and whether
// Label5 was up when Label6 came.
class LabelWatch : public QObject {
public:
  // Both labels report to this one filter, so their shows and hides land interleaved in one list,
  // in the order Qt delivers them.
  LabelWatch(QLabel* label5, QLabel* label6) : label5_(label5), label6_(label6) {
    label5->installEventFilter(this);
    label6->installEventFilter(this);
  }
  std::vector<std::string> events;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The static_cast holds because the constructor installs this filter only on the two labels.
    auto* label = static_cast<QLabel*>(watched);
    // Any watched object that is not label5_ is named Label6.
    const std::string name = label == label5_ ? "Label5" : "Label6";
    // Only Label6's show entry carries its text and, if Label5 is visible at that moment, a
    // suffix, e.g. "Label6 shown: Lanterns (Label5 up)"; Label5's entry is just "Label5 shown".
    if (event->type() == QEvent::Show)
      events.push_back(name + " shown" + (label == label6_ ? ": " + label->text().toStdString() +
                                                                 (label5_->isVisible() ? " (Label5 up)" : "")
                                                           : ""));
    else if (event->type() == QEvent::Hide)
      events.push_back(name + " hidden");
    // Returning false passes every event on to the label, so watching changes nothing that is
    // shown.
    return false;
  }

private:
  QLabel* label5_;
  QLabel* label6_;
};

// tmp, game, launcher, form and dialogs come from LauncherTest; dialogs.messages records each
// message in the order it was raised, which kinds() reads.
class PrepareGameTest : public LauncherTest {
protected:
  // prepare() with the real converters and stand-in tools, and a game with
  // string tables and world data in German.
  void prepareWithTools() {
    // The game is built first because the launcher's vks ini is made from game.exe.
    game = buildFakeGame(tmp / "game/");
    vks::test::writeGameStrings(game.root);
    vks::test::writeGameWorldData(game.root);
    vks::test::setGameLanguage(game.root, "German");
    LauncherFolderOptions options;
    options.realPrograms = true;
    options.vksIni = vksIniFor(game.exe);
    launcher = buildLauncherFolder(tmp / "launcher/", options);
    Application->SetExeName(launcher.exe);
  }

  // For addMod("Lanterns", "lanterns") this writes FanMods/Lanterns/common/lanterns.p0x holding
  // "patch of Lanterns" and a ModName.ini with Caption=Lanterns; the tests then expect the file in
  // the game as Data/common/lanterns.pak. Returns the mod folder with a trailing slash.
  std::string addMod(const std::string& folder, const std::string& patchBase) {
    std::string dir = launcher.dir + "FanMods/" + folder + "/";
    writeFile(dir + "common/" + patchBase + ".p0x", "patch of " + folder);
    writeFile(dir + "ModName.ini", "[Name]\r\nCaption=" + folder + "\r\n");
    return dir;
  }

  // List items carry a leading space, so caption "Lanterns" matches item " Lanterns"; every
  // matching item is set, and nothing happens if none matches.
  void tick(const std::string& caption, bool ticked) {
    for (int i = 0; i < form->CheckListBox1->count(); ++i)
      if (form->CheckListBox1->itemText(i) == " " + caption) form->CheckListBox1->setChecked(i, ticked);
  }

  // Reduces the recorded messages to their kinds in order, so one assertion checks both their
  // count and their sequence.
  std::vector<Kind> kinds() {
    std::vector<Kind> k;
    for (const auto& m : dialogs.messages) k.push_back(m.kind);
    return k;
  }
};

}  // namespace

TEST_F(PrepareGameTest, RunRemovesThePreviousSetGuardsTheWindowAndConfirms) {
  prepare();
  addMod("Lanterns", "lanterns");
  writeFile(game.root + "Data/common/old.pak", "old patch");
  // fdm.dat lists the files of the previous set and flm.dat names its mods; together they make the
  // run remove old.pak before it installs the new set.
  writeFile(launcher.dir + "fdm.dat", game.root + "Data/common/old.pak\r\n");
  writeFile(launcher.dir + "flm.dat", "Old\r\n");
  addMod("Old", "old");
  auto* f = start();
  f->show();
  tick("Lanterns", true);
  tick("Old", false);
  bool checked = false;
  // A zero-delay timer fires only when an event loop runs; checked, tested after click(), proves
  // it fired during the run, so the lambda sees the window in mid-run.
  QTimer::singleShot(0, f, [&] {
    checked = true;
    EXPECT_FALSE(f->Button1->isEnabled());
    EXPECT_FALSE(f->CheckListBox1->isEnabled());
    EXPECT_FALSE(f->Exit1->isEnabled());
    // A second direct call while the run goes must add nothing: the dialog list afterwards still
    // holds exactly two messages.
    f->Button1Click();  // refused while the run goes
    // Closing mid-run is refused and the window stays up; the same close after the run, at the end
    // of the test, hides it.
    f->close();
    EXPECT_TRUE(f->isVisible());
  });
  f->Button1->click();
  EXPECT_TRUE(checked);
  // The removal's confirmation comes first, then the one for the new set.
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Confirmation, Kind::Confirmation}));
  EXPECT_EQ(dialogs.messages[0].text, "Old mods were deleted !");
  EXPECT_EQ(dialogs.messages[1].text, "Mods integrated seccussfully, you can run the game !");
  EXPECT_FALSE(vks::fs::exists(game.root + "Data/common/old.pak"));
  EXPECT_EQ(vks::fs::readFile(game.root + "Data/common/lanterns.pak"), "patch of Lanterns");
  // flm.dat now names only the mod ticked for this run.
  EXPECT_EQ(*vks::fs::readFile(launcher.dir + "flm.dat"), "Lanterns\r\n");
  EXPECT_FALSE(IntegrationRunning);
  // A cleared global flag and a depth back at 0 show that the guard was released after the nested
  // removal as well.
  EXPECT_EQ(f->RunDepth, 0);
  EXPECT_TRUE(f->Button2->isEnabled());
  EXPECT_EQ(f->Label6->text().toStdString(), "NameModDuringIntegrating");
  f->close();
  EXPECT_FALSE(f->isVisible());
}

// A line of the previous set's fdm.dat that the removal leaves alone is told
// by the removal's own message; it is no problem of the new set, which goes
// in and is confirmed. The line stays recorded.
TEST_F(PrepareGameTest, ThePreviousSetsLeftoversAreToldByTheRemoval) {
  prepare();
  addMod("Lanterns", "lanterns");
  // The file lies outside the game's Data, so it is a line of fdm.dat that the removal leaves
  // alone.
  const std::string victim = tmp / "victim.txt";
  writeFile(victim, "keep me");
  writeFile(game.root + "Data/common/old.pak", "old patch");
  writeFile(launcher.dir + "fdm.dat", game.root + "Data/common/old.pak\r\n" + victim + "\r\n");
  writeFile(launcher.dir + "flm.dat", "Old\r\n");
  auto* f = start();
  tick("Lanterns", true);
  f->Button1->click();
  // The warning comes from the removal and names the untouched path; the new set still ends in a
  // confirmation.
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Warning, Kind::Confirmation}));
  EXPECT_NE(dialogs.messages[0].text.find(victim), std::string::npos) << dialogs.messages[0].text;
  EXPECT_EQ(dialogs.messages[1].text, "Mods integrated seccussfully, you can run the game !");
  EXPECT_EQ(vks::fs::readFile(victim), "keep me");
  EXPECT_FALSE(vks::fs::exists(game.root + "Data/common/old.pak"));
  // The untouched line stays in fdm.dat, ahead of the line for the newly installed lanterns.pak.
  EXPECT_EQ(*vks::fs::readFile(launcher.dir + "fdm.dat"),
            victim + "\r\n" + game.root + "Data/common/lanterns.pak\r\n");
  EXPECT_FALSE(IntegrationRunning);
  EXPECT_TRUE(f->Label4->isHidden());
}

TEST_F(PrepareGameTest, WhatDidNotGoInIsNamedInsteadOfSuccess) {
  prepare();
  addMod("Full", "full");
  addMod("Fine", "fine");
  // With Data/common/full.p99 already there, Full's patch does not go in; Fine's still does.
  writeFile(game.root + "Data/common/full.p99", "last patch");
  auto* f = start();
  tick("Full", true);
  tick("Fine", true);
  f->Button1->click();
  // A single warning and no success message: the warning names both full.p99 and the source .p0x
  // of Full.
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Warning}));
  EXPECT_NE(dialogs.messages[0].text.find("full.p99"), std::string::npos) << dialogs.messages[0].text;
  EXPECT_NE(dialogs.messages[0].text.find("FanMods/Full/common/full.p0x"), std::string::npos);
  EXPECT_EQ(vks::fs::readFile(game.root + "Data/common/fine.pak"), "patch of Fine");
  // Both buttons are enabled again after a run that left something out.
  EXPECT_TRUE(f->Button1->isEnabled());
  EXPECT_TRUE(f->Button5->isEnabled());
}

// Integrated, the mod folder deleted by hand, removed: Data is as before,
// the common/strings.pak the mod brought in included.
TEST_F(PrepareGameTest, RemovalAfterTheModFolderWasDeletedLeavesDataAsBefore) {
  prepare();
  // The snapshot is taken before any mod exists, so it is the state the removal must bring back.
  const auto before = filesBelow(game.root + "Data");
  const std::string dir = addMod("Lanterns", "lanterns");
  // A second patch named strings makes the run write Data/common/strings.pak, a path the removal
  // must also bring back to how the snapshot had it.
  writeFile(dir + "common/strings.p0x", "strings of Lanterns");
  auto* f = start();
  tick("Lanterns", true);
  f->Button1->click();
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Confirmation}));
  EXPECT_EQ(vks::fs::readFile(game.root + "Data/common/strings.pak"), "strings of Lanterns");

  // With the mod's folder gone, the removal has only the launcher's own records to go by.
  stdfs::remove_all(dir);
  f->Button2->click();
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Confirmation, Kind::Confirmation}));
  EXPECT_EQ(dialogs.messages[1].text, "Old mods were deleted !");
  EXPECT_EQ(filesBelow(game.root + "Data"), before);
  // After a full removal no fdm.dat is left.
  EXPECT_FALSE(vks::fs::exists(launcher.dir + "fdm.dat"));
}

TEST_F(PrepareGameTest, RefusedWhileTheGameRunsAndTheProgramIsNamed) {
  prepare();
  addMod("Lanterns", "lanterns");
  auto* f = start();
  tick("Lanterns", true);
  // A name of its own, so that no other test's game counts.
  const std::string name = "OrvexWindow" + std::to_string(::getpid()) + ".exe";
  LauncherIni->writeString("PatchSettings", "Patch", game.root + "bin/" + name);
  vks::test::ProgramNamed running(name);
  // Waiting until the child carries the name keeps the click from running before the program can
  // be found.
  ASSERT_TRUE(running.waitUntilNamed());

  const auto before = filesBelow(game.root + "Data");
  f->Button1->click();
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Error}));
  // E.g. "OrvexWindow1234.exe (process 5678) is running. Close the game before you integrate mods
  // !": the name comes from the Patch entry, the number is the child's pid.
  EXPECT_EQ(dialogs.messages[0].text, name + " (process " + std::to_string(running.pid()) +
                                          ") is running. Close the game before you integrate mods !");
  // The refusal comes before any change: Data is unchanged and no fdm.dat is written.
  EXPECT_EQ(filesBelow(game.root + "Data"), before);
  EXPECT_FALSE(vks::fs::exists(launcher.dir + "fdm.dat"));
}

TEST_F(PrepareGameTest, TheMergeShowsTheModItIntegrates) {
  prepareWithTools();
  const std::string dir = addMod("Lanterns", "lanterns");
  // A string table and a world-data file make the merge run twice, once for each.
  vks::test::writeStringsMod(dir);
  vks::test::writeWorldDataMod(dir);
  auto* f = start();
  f->show();
  tick("Lanterns", true);
  // Attached after the tick and before the click, so only the run's shows and hides are recorded.
  LabelWatch watch(f->Label5, f->Label6);
  f->Button1->click();
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Confirmation})) << dialogs.messages[0].text;
  // Shown for the string table and for the world-data file, hidden after
  // each; the strings packing names each table it converts back.
  ASSERT_GE(watch.events.size(), 8u);
  // Label5 comes up before Label6 each time, and Label6 already carries the mod's name; later
  // entries, from the packing, are not fixed here except the last.
  EXPECT_EQ(std::vector<std::string>(watch.events.begin(), watch.events.begin() + 8),
            (std::vector<std::string>{"Label5 shown", "Label6 shown: Lanterns (Label5 up)", "Label5 hidden",
                                      "Label6 hidden", "Label5 shown", "Label6 shown: Lanterns (Label5 up)",
                                      "Label5 hidden", "Label6 hidden"}));
  EXPECT_EQ(watch.events.back(), "Label6 hidden");
  EXPECT_FALSE(f->Label5->isVisible());
  EXPECT_FALSE(f->Label6->isVisible());
  EXPECT_EQ(f->Label6->text().toStdString(), "NameModDuringIntegrating");
  // Three records are written; the second is a volume whose text.tab row HELLO has "Guten Tag" in
  // column 2, the German that prepareWithTools set as the game language.
  const auto fdm = vks::mods::ReadRecordLines(launcher.dir + "fdm.dat");
  ASSERT_EQ(fdm.size(), 3u);
  EXPECT_EQ(vks::test::tableFromTab0(vks::test::readVolume(fdm[1])["text.tab"]).row("HELLO")[2], "Guten Tag");
  f->close();
}

namespace {
// What Label6 shows each time it comes up, and each text the status bar paints.
class NameWatch : public QObject {
public:
  // The status bar's first QLabel child is taken as the one that paints its text.
  explicit NameWatch(TVKS_Main_Form* form) : form_(form), statusLabel_(form->StatusBar1->findChild<QLabel*>()) {
    form->Label6->installEventFilter(this);
    statusLabel_->installEventFilter(this);
  }
  std::vector<std::string> label6, status;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Label6's text is recorded only when it comes up, so each entry is what the user saw first.
    if (watched == form_->Label6 && event->type() == QEvent::Show)
      label6.push_back(form_->Label6->text().toStdString());
    // Each paint of the status label records the status bar's current text, so a text that was
    // painted is kept even if it is replaced later.
    if (watched == statusLabel_ && event->type() == QEvent::Paint) status.push_back(form_->StatusBar1->simpleText());
    return false;
  }

private:
  TVKS_Main_Form* form_;
  QLabel* statusLabel_;
};
}  // namespace

TEST_F(PrepareGameTest, ALatin1ModNameShowsAsInTheList) {
  prepareWithTools();
  // The folder name is written in Latin-1 bytes; the list must show it as the readable text, after
  // a space.
  const std::string latin1 = "Caf\xE9 Cr\xE8me";
  const std::string shown = "Café Crème";
  const std::string dir = addMod(latin1, "cafe");
  vks::test::writeStringsMod(dir);
  auto* f = start();
  f->show();
  ASSERT_EQ(f->CheckListBox1->count(), 1);
  EXPECT_EQ(f->CheckListBox1->item(0)->text().toStdString(), " " + shown);
  // Ticked by index, since tick() matches on the caption text.
  f->CheckListBox1->setChecked(0, true);
  NameWatch watch(f);
  f->Button1->click();
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Confirmation})) << dialogs.messages[0].text;
  ASSERT_FALSE(watch.label6.empty());
  EXPECT_EQ(watch.label6.front(), shown);
  // Some status text must name the mod in double quotes.
  const auto naming = [&](const std::string& text) { return text.find("\"" + shown + "\"") != std::string::npos; };
  EXPECT_TRUE(std::any_of(watch.status.begin(), watch.status.end(), naming));
  f->close();
}
