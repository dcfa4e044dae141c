/*
 * Tests the cheat panel that the main window opens from Button9, over a fake game and launcher
 * folder. SetUp writes one mod cheat and one mod hotkey under FanMods plus the base cheat and
 * hotkey lists, and every test opens the panel through open(). The tests then check the list rows,
 * the type filter, the clipboard and the description memos, and the debug-key box that rewrites
 * the game's settings file. They also check the panel while an integration run is under way.
 * Messages the panel shows go to the fixture's scripted dialogs and are read back through
 * dialogs.texts().
 */
#include <QCheckBox>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "GameToolWindowFixture.h"
#include "core/game/XmlSettings.h"
#include "platform/fs.h"
#include "support/FakeGame.h"
#include "launcher/tools/Cheat_Pannel_form.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;

namespace {

// Every test here sees the same four cheats and two hotkeys, because SetUp writes them before the
// panel is opened and reads them.
class CheatPanelTest : public GameToolWindowTest {
protected:
  void SetUp() override {
    GameToolWindowTest::SetUp();
    // Mod entries are listed ahead of the base lists. A "#NL#" in a Description becomes a line
    // break in the memo, so "Burns#NL#all" shows as "Burns\nall".
    tmp.write("launcher/FanMods/ModA/fire.chx", crlfText("[Cheat]\nName=mod_fire\nType=Magic\nDescription=Burns#NL#all\n"));
    tmp.write("launcher/FanMods/ModA/run.hotkey", crlfText("[HotKey]\nName=R\nDescription=Run#NL#fast\n"));
    // The base list brings the types Player and Items and the mod brings Magic, which with All
    // gives the four filter entries counted in ListsFilterAndCopyToTheClipboard.
    tmp.write("launcher/VKS_BASECheats_List.ini",
              crlfText("[a]\nName=cheat_god\nType=Player\nDescription=God\n[b]\nName=cheat_gold\nType=Items\n"));
    tmp.write("launcher/VKS_BASEHotKeys_List.ini", crlfText("[k]\nName=F5\nDescription=Quick save\n"));
  }

  // Opens the panel the way a user does, with the main window's button. The returned pointer can
  // be null when opening fails, so callers check it before use.
  TCheat_Pannel_form* open() {
    main->Button9Click();
    return Cheat_Pannel_form.data();
  }

  // Item texts in list order, each with the panel's leading space, e.g. " mod_fire".
  static QStringList rows(QListWidget* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->item(i)->text();
    return out;
  }
};

}  // namespace

// The message names the file and why it could not be read.
TEST_F(CheatPanelTest, MissingSettingsFileClosesThePanelAndFreesTheButton) {
  // Each case leaves configUser unreadable in its own way. why is the errno whose strerror text
  // the message must end with.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> block;
    int why;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, ENOENT},
      {"a link loop", [](const std::string& p) { std::filesystem::create_symlink(p, p); }, ELOOP},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left: remove deletes the link itself or the still empty
    // folder.
    std::filesystem::remove(configUser);
    c.block(configUser);
    // Clearing here makes the count below cover only this case's message.
    dialogs.clear();
    TCheat_Pannel_form* panel = open();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], configUser + " - Not found ! (" + std::strerror(c.why) + ")");
    // A panel that was never created and one that was closed again both pass.
    EXPECT_FALSE(panel && panel->isVisible());
    // Button9 is usable again, so a failed open does not lock the user out of the panel.
    EXPECT_TRUE(main->Button9->isEnabled());
  }
}

TEST_F(CheatPanelTest, ListsFilterAndCopyToTheClipboard) {
  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel && panel->isVisible());
  EXPECT_FALSE(main->Button9->isEnabled());
  EXPECT_EQ(panel->windowTitle(), "Cheat's Panel");
  EXPECT_EQ(panel->Button1->text(), main->Button6->text());
  // A row of twenty plus signs separates the mod entries from the base ones.
  EXPECT_EQ(rows(panel->ListBox1), (QStringList{" mod_fire", " ++++++++++++++++++++", " cheat_god", " cheat_gold"}));
  EXPECT_EQ(rows(panel->ListBox2), (QStringList{" R", " ++++++++++++++++++++", " F5"}));
  EXPECT_EQ(panel->ComboBox1->count(), 4);  // All, Items, Magic, Player

  // Picking a row copies the name without its leading space, shows its description and writes the
  // note.
  panel->ListBox1->setCurrentRow(0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "mod_fire");
  EXPECT_EQ(panel->Memo1->toPlainText(), "Burns\nall");
  EXPECT_EQ(panel->Label1->text(), "\"mod_fire\" copied into clipboard !");

  // The separator has no entry behind it, so the clipboard and memo keep the previous cheat.
  panel->ListBox1->setCurrentRow(1);  // the separator
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "mod_fire");
  EXPECT_EQ(panel->Memo1->toPlainText(), "Burns\nall");

  panel->ListBox2->setCurrentRow(0);
  EXPECT_EQ(panel->Memo2->toPlainText(), "Run\nfast");

  // Filter entries carry the same leading space, so findText needs " Player".
  panel->ComboBox1->setCurrentIndex(panel->ComboBox1->findText(" Player"));
  EXPECT_EQ(rows(panel->ListBox1), (QStringList{" cheat_god"}));
  // A typed type that matches nothing empties the list instead of falling back to All.
  panel->ComboBox1->setEditText("Nothing");
  EXPECT_EQ(panel->ListBox1->count(), 0);

  // The close button takes its caption from the main window's Button6 and gives Button9 back.
  panel->Button1->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(main->Button9->isEnabled());
}

// Lists written in another code page (Latin-1, CP1251) show their letters
// as the mod list shows names, never U+FFFD, and their types filter by the
// bytes the files hold.
TEST_F(CheatPanelTest, ListsWrittenInOtherCodePagesShowTheirLettersAndFilter) {
  struct Case {
    const char* label;
    std::string name, type, description;
  } cases[] = {
      {"Latin-1", "f\xEAte", "Magie \xE9", "Br\xFBle#NL#tout"},
      {"CP1251", "\xEE\xE3\xEE\xED\xFC", "\xCC\xE0\xE3\xE8\xFF", "\xC6\xE6\xE5\xF2#NL#\xE2\xF1\xE5"},
  };
  // Each case gets its own folder, Mod1 and Mod2, so that both cheats load.
  int mod = 0;
  for (const auto& c : cases)
    tmp.write("launcher/FanMods/Mod" + std::to_string(++mod) + "/c.chx",
              crlfText("[Cheat]\nName=" + c.name + "\nType=" + c.type + "\nDescription=" + c.description + "\n"));
  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel && panel->isVisible());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // fromLatin1 maps each byte to one character, which is how the panel is expected to show these
    // names and types.
    const QString type = " " + QString::fromLatin1(c.type);
    const int item = panel->ComboBox1->findText(type);
    // Index 0 is the All entry, so a found type must be above it. On failure the entry count is
    // printed.
    ASSERT_GT(item, 0) << panel->ComboBox1->count();
    panel->ComboBox1->setCurrentIndex(item);
    EXPECT_EQ(rows(panel->ListBox1), QStringList{" " + QString::fromLatin1(c.name)});
    panel->ListBox1->setCurrentRow(0);
    std::string shown = c.description;
    // Only the first "#NL#" is replaced; each description here holds exactly one.
    shown.replace(shown.find("#NL#"), 4, "\n");
    EXPECT_EQ(panel->Memo1->toPlainText(), QString::fromLatin1(shown));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.name));
  }
  // Back on All, every row is checked for the replacement character.
  panel->ComboBox1->setCurrentIndex(0);
  for (const QString& row : rows(panel->ListBox1)) EXPECT_FALSE(row.contains(QChar(0xFFFD))) << row.toStdString();
}

TEST_F(CheatPanelTest, DebugKeysAreRewrittenOnOpeningAndRemovedWhenUnticked) {
  // Seeds the key under Controls with a different value. Opening must overwrite it with CTRL_L+X
  // and add keys that were absent, such as OnDebugSaySVM.
  ASSERT_TRUE(vks::game::OXMLWriteValue(configUser, "Controls", "DebugKeys", "OnDebugActionDefeat", "F9"));
  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->CheckBox1->isChecked());
  std::string value;
  vks::game::OXMLReadValue(configUser, "DebugKeys", "OnDebugActionDefeat", value);
  EXPECT_EQ(value, "CTRL_L+X");
  EXPECT_TRUE(vks::game::OXMLReadValue(configUser, "DebugKeys", "OnDebugSaySVM", value));

  panel->CheckBox1->click();
  EXPECT_FALSE(panel->CheckBox1->isChecked());
  // Unticking gives back the fixture's starting text byte for byte, not just equal values.
  EXPECT_EQ(tmp.read("appdata/Orvex/configuser.xml"), configUserText());
  EXPECT_TRUE(xmlWellFormed(configUser));
  // Ticking again writes the keys anew, e.g. OnDebugToggleFreeCam set to NUM_8.
  panel->CheckBox1->click();
  EXPECT_TRUE(vks::game::OXMLReadValue(configUser, "DebugKeys", "OnDebugToggleFreeCam", value));
  EXPECT_EQ(value, "NUM_8");
}

TEST_F(CheatPanelTest, FoldersMarkedBeyondDirectoryAreNotListed) {
  tmp.write("launcher/FanMods/Hidden/secret.chx", crlfText("[Cheat]\nName=hidden_cheat\nType=Secret\nDescription=x\n"));
  tmp.write("launcher/FanMods/Hidden/secret.hotkey", crlfText("[HotKey]\nName=H\nDescription=x\n"));
  const std::string hidden = tmp / "launcher/FanMods/Hidden";
  // The hidden attribute makes the panel skip the whole folder: its cheat, its hotkey and its
  // Secret type.
  ASSERT_TRUE(vks::fs::setAttributes(hidden, vks::fs::AttrDirectory | vks::fs::AttrHidden));
  ASSERT_EQ(vks::fs::getAttributes(hidden), vks::fs::AttrDirectory | vks::fs::AttrHidden);

  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel);
  EXPECT_EQ(rows(panel->ListBox1), (QStringList{" mod_fire", " ++++++++++++++++++++", " cheat_god", " cheat_gold"}));
  EXPECT_EQ(rows(panel->ListBox2), (QStringList{" R", " ++++++++++++++++++++", " F5"}));
  EXPECT_EQ(panel->ComboBox1->findText(" Secret"), -1);
}

TEST_F(CheatPanelTest, DebugKeysSwitchOnTheGamesOwnFileWithoutControls) {
  // The game's default settings file has no Controls section. Ticking must create what it needs
  // without any message.
  tmp.write("appdata/Orvex/configuser.xml", defaultGameSettingsXml());
  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel);
  panel->CheckBox1->click();
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts()[0];
  EXPECT_TRUE(panel->CheckBox1->isChecked());
  std::string value;
  EXPECT_TRUE(vks::game::OXMLReadValue(configUser, "DebugKeys", "OnDebugActionDefeat", value));
  EXPECT_EQ(value, "CTRL_L+X");
  EXPECT_TRUE(xmlWellFormed(configUser));
}

TEST_F(CheatPanelTest, AFailedSwitchSaysWhyAndUnticksTheBox) {
  // A root element with no section options gives the switch nowhere to write. The box unticks and
  // the file stays byte for byte.
  const std::string noRoot = crlfText("<settings\n>\n</settings>\n");
  tmp.write("appdata/Orvex/configuser.xml", noRoot);
  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel);
  panel->CheckBox1->click();
  EXPECT_FALSE(panel->CheckBox1->isChecked());
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0],
            "The debug keys could not be changed in " + configUser + ": the file has no section options to hold Controls");
  EXPECT_EQ(tmp.read("appdata/Orvex/configuser.xml"), noRoot);
}

TEST_F(CheatPanelTest, TheNoteShowsItsColourOnlyBehindText) {
  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel);
  // Counts pure lime pixels in a grab of Panel1: none while the note is empty, some once Label1
  // holds text.
  auto limePixels = [&] {
    const QImage shot = panel->Panel1->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixelColor(x, y) == QColor(0, 255, 0)) ++count;
    return count;
  };
  EXPECT_EQ(panel->Label1->text(), "");
  EXPECT_EQ(limePixels(), 0);
  panel->ListBox1->setCurrentRow(0);
  EXPECT_GT(limePixels(), 0);
  // The note must end before the close button begins.
  EXPECT_LE(panel->Label1->geometry().right(), panel->Button1->x());
}

// An integration run leaves the open panel alone: its clicks and close
// requests meanwhile go nowhere, then or later, and the game's settings file
// stays as it was.
TEST_F(CheatPanelTest, InputDuringAnIntegrationRunReachesNoWindow) {
  showMainWithOneMod();
  TCheat_Pannel_form* panel = open();
  ASSERT_TRUE(panel && panel->isVisible());
  const bool debugKeys = panel->CheckBox1->isChecked();
  const std::string settings = tmp.read("appdata/Orvex/configuser.xml");
  // A point 8 pixels in, at half height, on the box's indicator.
  const QPoint onTheBox(8, panel->CheckBox1->height() / 2);
  // With one mod ticked, Button1 starts a real integration run.
  main->CheckListBox1->setChecked(0, true);

  QObject context;
  bool sentDuringRun = false;
  // Fires once RunDepth is above zero, that is inside the run. It sends direct clicks, a key
  // press, a queued click and a queued close request.
  whenReady(&context, [&] { return main->RunDepth > 0; }, [&] {
    sentDuringRun = true;
    QTest::mouseClick(panel->CheckBox1, Qt::LeftButton, {}, onTheBox);
    QTest::keyClick(panel->Button1, Qt::Key_Space);
    QTest::mouseClick(panel->Button1, Qt::LeftButton);
    queueClick(panel->Button1);
    queueCloseRequest(panel);
  });
  main->Button1->click();
  EXPECT_TRUE(sentDuringRun);
  // Delivers anything queued during the run; none of it may reach the panel.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs.texts().back(), "Mods integrated seccussfully, you can run the game !");
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->CheckBox1->isChecked(), debugKeys);
  EXPECT_EQ(tmp.read("appdata/Orvex/configuser.xml"), settings);

  // The same click after the run toggles the box, which shows the point was right and the panel
  // was only closed to input during the run.
  QTest::mouseClick(panel->CheckBox1, Qt::LeftButton, {}, onTheBox);
  EXPECT_NE(panel->CheckBox1->isChecked(), debugKeys) << "the panel takes clicks again";
}
