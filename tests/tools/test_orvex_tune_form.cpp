/*
 * Tests the Orvex tuning editor from end to end. Opening it shows the defaults overlaid by the
 * user's settings file and copies that file to a backup once. Save, restore and set-defaults each
 * act only after a Yes, and failures keep both the file and the launcher. The fixture opens each
 * form as a child of the main window and reads stored keys back from the user file. It can replace
 * the game runner with a shell script and shorten the form's wait for the settings file. Dialog
 * answers are queued before the action that asks for them.
 */
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include "GameToolWindowFixture.h"
#include "common/Application.h"
#include "core/game/XmlSettings.h"
#include "launcher/tools/OrvexTuneForm.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;
using vks::dialogs::Answer;

namespace {

class TuneFormTest : public GameToolWindowTest {
protected:
  // Each call builds a new form and stores it in the global Orvex_Tune_Form, so a test that opens
  // twice works on the newest form.
  TOrvex_Tune_Form* open() {
    Orvex_Tune_Form = new TOrvex_Tune_Form(main.get());
    return Orvex_Tune_Form.data();
  }
  std::string backup() const { return configDir + "configusr_backup.xml"; }
  std::string stored(const std::string& section, const std::string& key) const {
    std::string value = "<none>";
    vks::game::OXMLReadValue(configUser, section, key, value);
    return value;
  }

  // The game started through a runner that is this shell script; the runner
  // and the wait for the settings file go back when the test ends.
  void runGameAs(const std::string& script, std::chrono::milliseconds settle) {
    const std::string runner = tmp.write("runner.sh", "#!/bin/sh\n" + script);
    // The script must be executable, or running the game through it fails.
    chmod(runner.c_str(), 0755);
    vks::process::setWindowsRunner(runner);
    // settle and timeout go to the shared static ConfigWait, which later forms in the same test
    // also use.
    TOrvex_Tune_Form::ConfigWait.settle = settle;
    TOrvex_Tune_Form::ConfigWait.timeout = std::chrono::seconds(20);
  }
  void TearDown() override {
    vks::process::setWindowsRunner("");
    TOrvex_Tune_Form::ConfigWait = savedWait;
    GameToolWindowTest::TearDown();
  }
  // Copied when the fixture is built, before any test body changes ConfigWait, so TearDown can
  // write back the untouched value.
  const decltype(TOrvex_Tune_Form::ConfigWait) savedWait = TOrvex_Tune_Form::ConfigWait;

  // A key typed into a field: press and release, through the application.
  static void type(QWidget* field, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    // sendEvent delivers both events at once, so the field's text has changed by the time type
    // returns.
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
  }
};

}  // namespace

TEST_F(TuneFormTest, OpeningShowsDefaultsOverriddenByTheUsersFileAndMakesTheBackupOnce) {
  TOrvex_Tune_Form* form = open();
  EXPECT_TRUE(dialogs.texts().empty());
  EXPECT_EQ(form->Edit1->text(), "1920");
  EXPECT_EQ(form->Edit4->text(), "Stereo") << "missing in configuser.xml: the default";
  EXPECT_EQ(form->Edit5->text(), "") << "present but empty";
  EXPECT_EQ(form->ComboBox1->currentIndex(), 0) << "\"True\" keeps the default's selection";
  EXPECT_EQ(form->ComboBox17->currentText(), "Disabled");
  EXPECT_EQ(form->ComboBox14->currentText(), "Off");
  EXPECT_EQ(form->ComboBox9->currentText(), "Hard");
  EXPECT_EQ(form->ComboBox8->currentIndex(), 0) << "logo.ini lists videos";
  EXPECT_FALSE(form->ComboBox12->isEnabled());
  EXPECT_EQ(form->ComboBox12->currentIndex(), -1) << "holds no setting, shows none";
  EXPECT_TRUE(form->windowTitle().startsWith("Orvex Tuning Utility"));
  // The backup holds exactly the user file as it was when the form first opened.
  EXPECT_EQ(tmp.read("appdata/Orvex/configusr_backup.xml"), configUserText());

  // Replacing the user file and opening again shows the existing backup is left as is rather than
  // recopied.
  tmp.write("appdata/Orvex/configuser.xml", "<options\r\n>\r\n</options>\r\n");
  open();
  EXPECT_EQ(tmp.read("appdata/Orvex/configusr_backup.xml"), configUserText()) << "never refreshed";
}

TEST_F(TuneFormTest, SaveWritesTheFieldsAndTheLogoList) {
  TOrvex_Tune_Form* form = open();
  form->Edit2->clear();                        // refilled from the file
  form->ComboBox17->setCurrentIndex(0);        // audio on
  form->ComboBox14->setCurrentIndex(1);        // Low
  form->ComboBox8->setCurrentIndex(1);         // no logo videos
  // This Yes answers the save confirmation. The message that follows reports the save.
  dialogs.answers = {Answer::Yes};
  form->Button1->click();
  EXPECT_EQ(dialogs.texts().back(), "Config file already saved !");
  EXPECT_EQ(dialogs.messages.front().caption, "Utility");
  EXPECT_EQ(form->Edit2->text(), "1080");
  EXPECT_EQ(stored("Window", "Bottom"), "1080");
  EXPECT_EQ(stored("Audio", "DisableAudio"), "false");
  EXPECT_EQ(stored("Shadows", "Quality"), "Low");
  EXPECT_EQ(stored("Audio", "SpeakerMode"), "Stereo") << "a default the file lacked is written";
  EXPECT_EQ(stored("Mouse", "InvertY"), "false");
  EXPECT_TRUE(xmlWellFormed(configUser));
  // With index 1 chosen in ComboBox8, Save leaves logo.ini with zero bytes.
  EXPECT_EQ(vks::game::FileSizeByName(game.logoIni), 0);

  form->ComboBox8->setCurrentIndex(0);
  // Answering No to the confirmation skips the write, so logo.ini stays empty although ComboBox8
  // is back at index 0.
  dialogs.answers = {Answer::No};
  form->Button1->click();
  EXPECT_EQ(vks::game::FileSizeByName(game.logoIni), 0) << "No saves nothing";
}

TEST_F(TuneFormTest, SaveCompletesOnAFileWithOnlyAudio) {
  // Only the Audio section exists. Saving must add the other sections with their defaults and keep
  // DisableAudio at "true".
  tmp.write("appdata/Orvex/configuser.xml",
            crlfText("<options\n>\n<Audio\n    DisableAudio=\"true\"\n>\n</Audio>\n</options>\n"));
  TOrvex_Tune_Form* form = open();
  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  form->Button1->click();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"This will save all setings into your config file. Continue ?",
                                                        "Config file already saved !"}));
  EXPECT_EQ(stored("Shadows", "Quality"), "Medium");
  EXPECT_EQ(stored("Render", "PostProcessingEnabled"), "true");
  EXPECT_EQ(stored("Shader", "EnableErrorMaterial"), "false");
  EXPECT_EQ(stored("Audio", "DisableAudio"), "true");
  EXPECT_TRUE(xmlWellFormed(configUser));
}

TEST_F(TuneFormTest, RestoreAndSetDefaults) {
  TOrvex_Tune_Form* form = open();
  // The user file is overwritten so that a successful restore can be seen in its contents.
  tmp.write("appdata/Orvex/configuser.xml", "edited");
  dialogs.answers = {Answer::Yes};
  form->Button2->click();
  EXPECT_EQ(dialogs.texts().back(), "Backup already restored !");
  EXPECT_EQ(tmp.read("appdata/Orvex/configuser.xml"), configUserText());
  EXPECT_TRUE(Application->Terminated());

  // A read-only settings file comes back writable, and so does the backup.
  Application->Reset();
  form = open();
  // Both files are made read-only. Restore must still replace the settings file and leave both
  // files with only the archive attribute.
  ASSERT_TRUE(vks::fs::setAttributes(configUser, vks::fs::AttrReadOnly));
  ASSERT_TRUE(vks::fs::setAttributes(backup(), vks::fs::AttrReadOnly));
  dialogs.answers = {Answer::Yes};
  form->Button2->click();
  EXPECT_EQ(dialogs.texts().back(), "Backup already restored !");
  EXPECT_EQ(vks::fs::getAttributes(configUser), vks::fs::AttrArchive);
  EXPECT_EQ(vks::fs::getAttributes(backup()), vks::fs::AttrArchive);

  Application->Reset();
  form = open();
  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  // Button3 deletes the user file but keeps the backup, then ends the launcher.
  form->Button3->click();
  EXPECT_EQ(dialogs.texts().back(), "Config file already deleted !");
  EXPECT_FALSE(std::filesystem::exists(configUser));
  EXPECT_TRUE(std::filesystem::exists(backup()));
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(TuneFormTest, FailuresKeepTheSettingsAndTheLauncher) {
  // A folder in place of the backup makes the backup copy fail. Set defaults then reports an error
  // and deletes nothing, and restore finds no backup file.
  std::filesystem::create_directory(backup());  // a folder where the backup should be
  TOrvex_Tune_Form* form = open();
  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  form->Button3->click();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().kind, vks::dialogs::Kind::Error);
  EXPECT_TRUE(std::filesystem::exists(configUser));
  EXPECT_FALSE(Application->Terminated());

  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  form->Button2->click();
  EXPECT_EQ(dialogs.texts().back(), "Backup file was not found !");
  EXPECT_EQ(tmp.read("appdata/Orvex/configuser.xml"), configUserText());
  EXPECT_FALSE(Application->Terminated());
  // The form stays usable after both failures.
  EXPECT_TRUE(form->Button1->isEnabled());
}

TEST_F(TuneFormTest, OnlyKeypadDigitsChangeTheNumericFields) {
  TOrvex_Tune_Form* form = open();
  form->Edit1->setFocus();
  // Worked case: "1920" is already four characters, so keypad 7 is refused. "192" plus keypad 7
  // gives "1927", and Backspace gives "192". A main-keyboard 7 then returns the field to "1920".
  form->Edit1->setText("1920");
  form->Edit1->end(false);
  type(form->Edit1, Qt::Key_7, Qt::KeypadModifier, "7");
  EXPECT_EQ(form->Edit1->text(), "1920") << "at most 4 characters";
  form->Edit1->setText("192");
  form->Edit1->end(false);
  type(form->Edit1, Qt::Key_7, Qt::KeypadModifier, "7");
  EXPECT_EQ(form->Edit1->text(), "1927");
  type(form->Edit1, Qt::Key_Backspace, Qt::NoModifier, "");
  EXPECT_EQ(form->Edit1->text(), "192");
  type(form->Edit1, Qt::Key_7, Qt::NoModifier, "7");
  EXPECT_EQ(form->Edit1->text(), "1920") << "a main-keyboard digit restores the stored width";
  form->Edit3->setText("7");
  // A letter likewise does not append: Edit3 ends as "75", not "7a".
  type(form->Edit3, Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(form->Edit3->text(), "75");
}

TEST_F(TuneFormTest, MissingSettingsFileRunsTheGameOnce) {
  std::filesystem::remove(configUser);
  // The script copies the defaults to a .part file and renames it after 0.3 s, so the settings
  // file appears whole. exec sleep 60 keeps the game process alive while the form waits.
  runGameAs("cp '" + game.root + "Data/ini/ConfigDefault.xml' '" + configUser + ".part'\nsleep 0.3\nmv '" + configUser +
                ".part' '" + configUser + "'\nexec sleep 60\n",
            std::chrono::milliseconds(500));

  // The first No declines running the game, and the launcher is ended.
  dialogs.answers = {Answer::No};
  open();
  EXPECT_TRUE(Application->Terminated()) << "declining ends the launcher";
  EXPECT_EQ(dialogs.messages[0].caption, "Utility");
  EXPECT_EQ(dialogs.texts()[0],
            "\"" + configUser + "\" - was not found ! You must run the game to create it. Do you want to run it now ?");

  Application->Reset();
  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  TOrvex_Tune_Form* form = open();
  ASSERT_EQ(dialogs.texts().size(), 2u);
  EXPECT_EQ(dialogs.texts()[1], "Config file already created !");
  // 1280 comes from ConfigDefault.xml, which the script copied into place.
  EXPECT_EQ(form->Edit1->text(), "1280");
  EXPECT_TRUE(std::filesystem::exists(backup()));
}

// While the editor waits for the game to write the file, the user's clicks and
// keys reach no window of the launcher, then or later: Check All in the main
// window stays unclicked.
TEST_F(TuneFormTest, InputWhileWaitingForTheGameReachesNoWindow) {
  showMainWithOneMod();
  std::filesystem::remove(configUser);
  const std::string started = tmp / "game-started";
  // The script creates the started marker before waiting 0.5 s, giving a window in which the form
  // is still waiting for the settings file.
  runGameAs(": > '" + started + "'\nsleep 0.5\ncp '" + game.root + "Data/ini/ConfigDefault.xml' '" + configUser +
                "'\nexec sleep 60\n",
            std::chrono::milliseconds(300));

  QObject context;
  int checkAllClicks = 0;
  QObject::connect(main->Button4, &QPushButton::clicked, &context, [&] { ++checkAllClicks; });
  bool sentDuringWait = false;
  // Once the marker exists, the callback sends a mouse click, a Space key and a queued click to
  // Check All (Button4). All of these must be dropped.
  whenReady(&context, [&] { return vks::fs::fileExists(started); }, [&] {
    sentDuringWait = true;
    QTest::mouseClick(main->Button4, Qt::LeftButton);
    QTest::keyClick(main->Button4, Qt::Key_Space);
    queueClick(main->Button4);
  });
  dialogs.answers = {Answer::Yes};
  open();
  EXPECT_TRUE(sentDuringWait);
  // Flushes anything still queued, so a click that was only deferred would show up in
  // checkAllClicks.
  QCoreApplication::processEvents();
  EXPECT_EQ(checkAllClicks, 0);
  EXPECT_FALSE(main->CheckListBox1->checked(0));
  EXPECT_EQ(dialogs.texts().back(), "Config file already created !");

  // After the wait ends, the same click checks the first mod, so input was blocked only during the
  // wait.
  QTest::mouseClick(main->Button4, Qt::LeftButton);
  EXPECT_TRUE(main->CheckListBox1->checked(0)) << "the window takes clicks again";
}

// After "Set defaults" the settings file is gone; when the game run does not
// make it again, one box says so and the window shows the defaults.
TEST_F(TuneFormTest, AGameRunThatMakesNoSettingsFileSaysSoOnce) {
  TOrvex_Tune_Form* form = open();
  dialogs.answers = {Answer::Yes};
  form->Button3->click();
  ASSERT_FALSE(std::filesystem::exists(configUser));
  // The runner exits at once without writing a settings file, so the wait ends with "not created".
  runGameAs("exit 0\n", std::chrono::milliseconds(500));

  Application->Reset();
  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  form = open();
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"\"" + configUser +
                                          "\" - was not found ! You must run the game to create it. Do you want to run "
                                          "it now ?",
                                      "Config file was not created !"}));
  EXPECT_EQ(form->Edit1->text(), "1280") << "the default";
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(TuneFormTest, MenuItemOpensTheEditorModally) {
  bool shownModally = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // The timer polls every 10 ms until the editor is the active modal widget. It records whether
    // the editor shows the stored width, then rejects it so that trigger() returns.
    if (auto* form = dynamic_cast<TOrvex_Tune_Form*>(QApplication::activeModalWidget())) {
      shownModally = form->Edit1->text() == "1920";
      form->reject();
    }
  });
  closer.start(10);
  main->IniEditing1->trigger();
  EXPECT_TRUE(shownModally);
  // The menu item leaves the new editor in the global Orvex_Tune_Form.
  EXPECT_TRUE(Orvex_Tune_Form);
}
