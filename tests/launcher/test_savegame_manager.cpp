// The savegame manager: opening, the change test, the removal first, the new
// savegame folder and what Cancel, No and a failed folder leave alone.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "LauncherFixture.h"
#include "launcher/tools/SaveGameManagerForm.h"
#include "platform/fs.h"
#include "support/Modal.h"

using namespace vks::test;
using vks::dialogs::Answer;
namespace stdfs = std::filesystem;

namespace {

// Parent folders are made first because ofstream does not create them. trunc replaces any earlier
// content, and binary keeps \r\n as written.
void writeFile(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class SaveManagerTest : public LauncherTest {
protected:
  // mainKeys become the Main section of the launcher's ini before start(). start() must come first
  // so that form exists to parent the window.
  void open(const std::string& mainKeys) {
    prepare("1.0.0.95642", mainKeys);
    start();
    window.reset(new TSaveGame_Manager_Form(form.get()));
  }

  // One integrated mod: a patch in the game and both records.
  void integrated() {
    // The fdm.dat line names the patch file by its full path, which lets the removal find and
    // delete it. flm.dat holds the mod's name.
    writeFile(game.root + "Data/common/strings.p00", "mod patch");
    writeFile(launcher.dir + "fdm.dat", game.root + "Data/common/strings.p00\r\n");
    writeFile(launcher.dir + "flm.dat", "Mod A\r\n");
  }

  // Owned by the fixture and replaced on each open(), so a test may build a second window.
  std::unique_ptr<TSaveGame_Manager_Form> window;
};

}  // namespace

TEST_F(SaveManagerTest, OpensWithStoredOptionsAndCaptions) {
  open("SavWorker=On\r\n");
  EXPECT_EQ(window->windowTitle(), "SaveGame Manager");
  EXPECT_TRUE(window->CheckBox1->isChecked());
  EXPECT_FALSE(window->CheckBox2->isChecked());  // ChangeSav missing: Off
  EXPECT_EQ(window->Button1->text(), "Ok");
  EXPECT_EQ(window->Button2->text(), "Cancel");
  // Loading the stored tick into CheckBox1 must not trigger the confirmation that a user's untick
  // does.
  EXPECT_TRUE(dialogs.messages.empty());  // ticking on open asks nothing
}

TEST_F(SaveManagerTest, OkWithoutChangeAsksNothingAndRemovesNothing) {
  open("");  // both keys missing: unticked counts as no change
  integrated();
  // Shown first, so that isVisible() afterwards proves Ok closed the window.
  window->show();
  window->Button1Click();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(stdfs::exists(game.root + "Data/common/strings.p00"));
  EXPECT_EQ(ini("Main", "SavWorker"), "<none>");
}

TEST_F(SaveManagerTest, UntickingAsksAndNoTicksAgain) {
  open("SavWorker=On\r\n");
  window->CheckBox1->click();  // No (empty queue)
  // A refused untick puts the tick back.
  EXPECT_TRUE(window->CheckBox1->isChecked());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].caption, "Zandrel");
  EXPECT_EQ(dialogs.messages[0].text, "This action is not recomended, do you want to continue ?");
  // Answers are taken from the front of the queue, one per question. This Yes serves only the next
  // untick.
  dialogs.answers.push_back(Answer::Yes);
  window->CheckBox1->click();
  EXPECT_FALSE(window->CheckBox1->isChecked());
  window->CheckBox1->click();  // ticking asks nothing
  // Still two messages: re-ticking added none.
  EXPECT_EQ(dialogs.messages.size(), 2u);
}

TEST_F(SaveManagerTest, NoToTheQuestionStoresNothing) {
  open("SavWorker=Off\r\nChangeSav=Off\r\n");
  integrated();
  window->CheckBox2->setChecked(true);
  // No answer is queued, so the single question is answered No. The option, the patch and the
  // savegame location all stay as they were.
  window->Button1Click();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(ini("Main", "ChangeSav"), "Off");
  EXPECT_TRUE(stdfs::exists(game.root + "Data/common/strings.p00"));
  EXPECT_FALSE(stdfs::exists(game.root + "Saves"));
}

// Order matters here: the mods are removed (patch and fdm.dat gone) before the savegame folder
// below the game root is made. Then SaveGamesDir, with its trailing slash, and both options are
// stored.
TEST_F(SaveManagerTest, YesRemovesModsThenMovesSavegamesBelowGame) {
  open("SavWorker=Off\r\nChangeSav=Off\r\n");
  integrated();
  window->show();
  window->CheckBox1->setChecked(true);
  window->CheckBox2->setChecked(true);
  dialogs.answers.push_back(Answer::Yes);
  window->Button1Click();
  EXPECT_FALSE(stdfs::exists(game.root + "Data/common/strings.p00"));
  EXPECT_FALSE(stdfs::exists(launcher.dir + "fdm.dat"));
  EXPECT_TRUE(stdfs::is_directory(game.root + "Saves/Orvex/SaveGames"));
  EXPECT_EQ(SaveGamesDir, game.root + "Saves/Orvex/SaveGames/");
  EXPECT_EQ(ini("Main", "ChangeSav"), "On");
  EXPECT_EQ(ini("Main", "SavWorker"), "On");
  EXPECT_FALSE(window->isVisible());

  // And back: the documents folder, as "Saved Games" is missing.
  window.reset(new TSaveGame_Manager_Form(form.get()));
  window->CheckBox2->setChecked(false);
  dialogs.answers.push_back(Answer::Yes);
  window->Button1Click();
  EXPECT_EQ(SaveGamesDir, tmp / "docs/Orvex/SaveGames/");
  EXPECT_EQ(ini("Main", "ChangeSav"), "Off");
}

TEST_F(SaveManagerTest, FolderThatCannotBeMadeKeepsWindowAndOptions) {
  open("SavWorker=Off\r\nChangeSav=Off\r\n");
  // A plain file named Saves makes creating the folder fail.
  writeFile(game.root + "Saves", "a file where the folder belongs");
  window->show();
  window->CheckBox2->setChecked(true);
  dialogs.answers.push_back(Answer::Yes);
  window->Button1->click();  // guarded: the error reaches the user as a box
  EXPECT_EQ(dialogs.messages.back().kind, vks::dialogs::Kind::Error);
  // The failure leaves the window open and ChangeSav unchanged.
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(ini("Main", "ChangeSav"), "Off");
}

TEST_F(SaveManagerTest, UnfinishedRemovalKeepsOptions) {
  open("SavWorker=On\r\nChangeSav=Off\r\n");
  integrated();
  // A savegame without mods that cannot come back: its name is taken.
  writeFile(SaveGamesDir + "UserOptions.ini", "options");
  writeFile(SaveGamesDir + "NoModsSaves/UserOptions.ini", "parked options");
  window->show();
  window->CheckBox2->setChecked(true);
  dialogs.answers.push_back(Answer::Yes);
  window->Button1Click();
  // The removal reports a warning and stops before the folder move, so nothing is stored or
  // created.
  EXPECT_EQ(dialogs.messages.back().kind, vks::dialogs::Kind::Warning);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(ini("Main", "ChangeSav"), "Off");
  EXPECT_FALSE(stdfs::exists(game.root + "Saves"));
}

// A record line no removal acts on is named and stays recorded, but it
// does not hold the options back for good.
TEST_F(SaveManagerTest, RefusedRecordLinesDoNotKeepTheOptions) {
  open("SavWorker=Off\r\nChangeSav=Off\r\n");
  // The record points outside the game folder, so the removal leaves that file alone.
  writeFile(launcher.dir + "fdm.dat", tmp / "elsewhere.txt\r\n");
  writeFile(launcher.dir + "flm.dat", "Mod A\r\n");
  window->show();
  window->CheckBox2->setChecked(true);
  dialogs.answers.push_back(Answer::Yes);
  window->Button1Click();
  EXPECT_EQ(dialogs.messages.back().kind, vks::dialogs::Kind::Warning);
  // The warning names the refused path.
  EXPECT_NE(dialogs.messages.back().text.find(tmp / "elsewhere.txt"), std::string::npos);
  // The refused line stays in fdm.dat byte for byte, yet the option is stored and the folder is
  // made below.
  EXPECT_EQ(vks::fs::readFile(launcher.dir + "fdm.dat"), tmp / "elsewhere.txt\r\n");
  EXPECT_EQ(ini("Main", "ChangeSav"), "On");
  EXPECT_TRUE(stdfs::is_directory(game.root + "Saves/Orvex/SaveGames"));
}

TEST_F(SaveManagerTest, MenuItemOpensNewModalWindowAndCancelStoresNothing) {
  prepare("1.0.0.95642", "SavWorker=On\r\n");
  start();
  TSaveGame_Manager_Form* seen = nullptr;
  // whenModal runs the callback once the window opens modally, so the tick and Cancel happen
  // inside the modal loop.
  whenModal<TSaveGame_Manager_Form>([&](TSaveGame_Manager_Form* w) {
    seen = w;
    w->CheckBox2->setChecked(true);
    w->Button2->click();
  });
  form->SaveManager1->trigger();
  // The menu item opens the global SaveGame_Manager_Form with the main form as its parent.
  EXPECT_EQ(seen, SaveGame_Manager_Form.data());
  EXPECT_EQ(seen->parentWidget(), form.get());
  // Cancel drops the tick made in the dialog.
  EXPECT_EQ(ini("Main", "ChangeSav"), "<none>");
}
