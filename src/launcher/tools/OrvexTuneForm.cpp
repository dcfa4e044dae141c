/*
 * Builds the game tuning dialog over a background picture. It reads the defaults file and then the
 * player's configuser.xml into one set of fields, and shows them in edits and combo boxes matched
 * by XML key. Save writes the gathered fields back, plus the logo-video choice to logo.ini.
 * Restore backup and Set defaults replace or delete the config file, then end the launcher. If
 * configuser.xml is missing, FormCreate offers to run the game and waits for it to write the file.
 * TuneFileName records which file the values came from, so the numeric edits can fall back to its
 * stored values.
 */
#include "launcher/tools/OrvexTuneForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <system_error>

#include "common/Application.h"
#include "common/Controls.h"
#include "common/GuardedConnect.h"
#include "common/KeyboardState.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "common/RunInput.h"
#include "core/game/GameConfigDir.h"
#include "launcher/LauncherGlobals.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

// The file whose stored values edits fall back to. FormCreate sets it before each file it reads,
// even when the read of configuser.xml is then skipped. Save switches it to configuser.xml.
std::string TuneFileName;
QPointer<TOrvex_Tune_Form> Orvex_Tune_Form;
// Static wait options shared by every instance. ensureConfigFile works on a copy and adds its own
// whileWaiting callback there.
vks::game::ConfigWaitOptions TOrvex_Tune_Form::ConfigWait;

namespace {

constexpr const char* UtilityCaption = "Utility";

QString lang(const LangText& text) { return QString::fromStdString(GetLangLine(LangName, text)); }

bool askUtility(const std::string& text) { return vks::dialogs::askYesNo(text, UtilityCaption); }

// Both paths are built from the global GameDir at each call, so they follow its current value.
std::string defaultsXml() { return GameDir + "data/ini/ConfigDefault.xml"; }
std::string logoIni() { return GameDir + "data/extern/videos/logo.ini"; }

// Notes wrap and use 80% of the label's point size, e.g. 10 pt becomes 8 pt.
QLabel* makeNote(QWidget* parent, const char* name, QRect at) {
  QLabel* note = vks::makeControl<QLabel>(parent, name, at);
  note->setWordWrap(true);
  QFont font = note->font();
  font.setPointSizeF(font.pointSizeF() * 0.8);
  note->setFont(font);
  return note;
}

// Replaces the items and selects none, so a box shows a value only once showFields or FormCreate
// sets its index.
void setItems(QComboBox* box, const QStringList& items) {
  box->clear();
  box->addItems(items);
  box->setCurrentIndex(-1);
}

}  // namespace

TOrvex_Tune_Form::TOrvex_Tune_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("Orvex_Tune_Form");
  setWindowTitle("Orvex Tuning Utility  -  by the VKS team, picture and code our own");
  setFixedSize(760, 560);
  // The keyboard state instance is touched here, before any key release can reach
  // guardNumericField.
  vks::KeyboardState::instance();
  buildLayout();
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  // Only the four edits guarded as numeric get the filter. Edit5 and Edit6 take free text.
  for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4}) edit->installEventFilter(this);
  vks::runGuarded(this, [this] { FormCreate(); });
}

void TOrvex_Tune_Form::buildLayout() {
  // setFixedSize ran first, so rect() is already 760 by 560 and the picture covers the whole
  // dialog.
  auto* background = new TImage(this);
  background->setGeometry(rect());
  background->setStretch(true);
  background->setPicture(QImage(":/launcher/images/tune_background.jpg"));
  setStyleSheet(
      "QGroupBox { background-color: rgba(245, 238, 225, 215); border: 1px solid #6b5535; border-radius: 4px;"
      " margin-top: 14px; font-weight: bold; }"
      " QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: #f3e6cc; }");

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setGeometry(10, 6, 360, 146);
  Label1 = vks::makeControl<QLabel>(GroupBox1, "Label1", {10, 26, 185, 22});
  Edit1 = vks::makeControl<QLineEdit>(GroupBox1, "Edit1", {200, 26, 148, 22});
  // Width and height take four characters, and refresh rate (Edit3) three.
  Edit1->setMaxLength(4);
  Label2 = vks::makeControl<QLabel>(GroupBox1, "Label2", {10, 54, 185, 22});
  Edit2 = vks::makeControl<QLineEdit>(GroupBox1, "Edit2", {200, 54, 148, 22});
  Edit2->setMaxLength(4);
  Label3 = vks::makeControl<QLabel>(GroupBox1, "Label3", {10, 82, 185, 22});
  Edit3 = vks::makeControl<QLineEdit>(GroupBox1, "Edit3", {200, 82, 148, 22});
  Edit3->setMaxLength(3);
  Label18 = vks::makeControl<QLabel>(GroupBox1, "Label18", {10, 110, 185, 22});
  ComboBox10 = vks::makeControl<QComboBox>(GroupBox1, "ComboBox10", {200, 110, 148, 22});

  GroupBox3 = new QGroupBox(this);
  GroupBox3->setGeometry(10, 156, 360, 146);
  Label19 = vks::makeControl<QLabel>(GroupBox3, "Label19", {10, 26, 185, 22});
  ComboBox11 = vks::makeControl<QComboBox>(GroupBox3, "ComboBox11", {200, 26, 148, 22});
  Label20 = vks::makeControl<QLabel>(GroupBox3, "Label20", {10, 54, 185, 22});
  Label20->setToolTip("Disabled in this version of program");
  ComboBox12 = vks::makeControl<QComboBox>(GroupBox3, "ComboBox12", {200, 54, 148, 22});
  ComboBox12->addItems({"Off", "Low", "Medium", "High", "Extra"});
  ComboBox12->setCurrentIndex(-1);  // holds no setting, so nothing is selected
  // ComboBox12 is in neither key map, so it is never loaded or saved.
  ComboBox12->setEnabled(false);
  Label21 = vks::makeControl<QLabel>(GroupBox3, "Label21", {10, 82, 185, 22});
  ComboBox13 = vks::makeControl<QComboBox>(GroupBox3, "ComboBox13", {200, 82, 148, 22});
  Label22 = vks::makeControl<QLabel>(GroupBox3, "Label22", {10, 110, 185, 22});
  ComboBox14 = vks::makeControl<QComboBox>(GroupBox3, "ComboBox14", {200, 110, 148, 22});

  GroupBox4 = new QGroupBox(this);
  GroupBox4->setGeometry(10, 306, 360, 90);
  Label25 = vks::makeControl<QLabel>(GroupBox4, "Label25", {10, 26, 185, 22});
  ComboBox17 = vks::makeControl<QComboBox>(GroupBox4, "ComboBox17", {200, 26, 148, 22});
  Label26 = vks::makeControl<QLabel>(GroupBox4, "Label26", {10, 54, 185, 22});
  Edit4 = vks::makeControl<QLineEdit>(GroupBox4, "Edit4", {200, 54, 148, 22});

  GroupBox5 = new QGroupBox(this);
  GroupBox5->setGeometry(10, 400, 360, 90);
  Label27 = vks::makeControl<QLabel>(GroupBox5, "Label27", {10, 26, 185, 22});
  Edit5 = vks::makeControl<QLineEdit>(GroupBox5, "Edit5", {200, 26, 148, 22});
  Label28 = vks::makeControl<QLabel>(GroupBox5, "Label28", {10, 54, 185, 22});
  Edit6 = vks::makeControl<QLineEdit>(GroupBox5, "Edit6", {200, 54, 148, 22});

  GroupBox2 = new QGroupBox(this);
  GroupBox2->setGeometry(380, 6, 370, 544);
  Label4 = vks::makeControl<QLabel>(GroupBox2, "Label4", {10, 24, 188, 22});
  ComboBox1 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox1", {200, 24, 158, 22});
  Label5 = makeNote(GroupBox2, "Label5", {10, 48, 350, 28});
  Label6 = vks::makeControl<QLabel>(GroupBox2, "Label6", {10, 80, 188, 22});
  ComboBox2 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox2", {200, 80, 158, 22});
  Label24 = vks::makeControl<QLabel>(GroupBox2, "Label24", {10, 108, 188, 22});
  ComboBox16 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox16", {200, 108, 158, 22});
  Label7 = vks::makeControl<QLabel>(GroupBox2, "Label7", {10, 136, 188, 22});
  ComboBox3 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox3", {200, 136, 158, 22});
  Label8 = makeNote(GroupBox2, "Label8", {10, 160, 350, 60});
  Label9 = vks::makeControl<QLabel>(GroupBox2, "Label9", {10, 220, 188, 22});
  ComboBox4 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox4", {200, 220, 158, 22});
  Label10 = vks::makeControl<QLabel>(GroupBox2, "Label10", {10, 248, 188, 22});
  ComboBox5 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox5", {200, 248, 158, 22});
  Label11 = makeNote(GroupBox2, "Label11", {10, 272, 350, 28});
  Label12 = vks::makeControl<QLabel>(GroupBox2, "Label12", {10, 304, 188, 22});
  ComboBox6 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox6", {200, 304, 158, 22});
  Label13 = makeNote(GroupBox2, "Label13", {10, 328, 350, 60});
  Label14 = vks::makeControl<QLabel>(GroupBox2, "Label14", {10, 388, 188, 22});
  ComboBox7 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox7", {200, 388, 158, 22});
  Label15 = makeNote(GroupBox2, "Label15", {10, 412, 350, 24});
  Label17 = vks::makeControl<QLabel>(GroupBox2, "Label17", {10, 442, 188, 22});
  ComboBox9 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox9", {200, 442, 158, 22});
  Label16 = vks::makeControl<QLabel>(GroupBox2, "Label16", {10, 470, 188, 22});
  ComboBox8 = vks::makeControl<QComboBox>(GroupBox2, "ComboBox8", {200, 470, 158, 22});

  Button1 = new QPushButton(this);
  Button1->setGeometry(10, 508, 90, 34);
  Button2 = new QPushButton(this);
  Button2->setGeometry(106, 508, 142, 34);
  Button3 = new QPushButton(this);
  Button3->setGeometry(254, 508, 116, 34);

  // The key maps are the only link between XML keys and controls for showFields and gatherFields.
  // A control missing here, such as ComboBox8 or ComboBox12, is neither loaded nor saved through
  // TuneFields.
  edits_ = {{"Right", Edit1}, {"Bottom", Edit2}, {"RefreshRate", Edit3},
            {"SpeakerMode", Edit4}, {"SubtitleLanguage", Edit5}, {"VoiceLanguage", Edit6}};
  comboBoxes_ = {{"EnableTutorialSystem", ComboBox1}, {"InvertY", ComboBox2},
                 {"RetroQuestMessageSystem", ComboBox3}, {"ShowSubtitles", ComboBox4},
                 {"ShowFocusHighlights", ComboBox5}, {"ShowFocusNames", ComboBox6},
                 {"AutoSave", ComboBox7}, {"Difficulty", ComboBox9},
                 {"FullScreen", ComboBox10}, {"PostProcessingEnabled", ComboBox11},
                 {"EnableErrorMaterial", ComboBox13}, {"Quality", ComboBox14},
                 {"InvertX", ComboBox16}, {"DisableAudio", ComboBox17}};
}

void TOrvex_Tune_Form::setCaptions() {
  GroupBox1->setTitle(lang(LangText{114, "Display Options"}));
  Label1->setText(lang(LangText{115, "Width :"}));
  Label2->setText(lang(LangText{116, "Height :"}));
  Label3->setText(lang(LangText{117, "Refresh Rate :"}));
  Label18->setText(lang(LangText{118, "FullScreen Mode :"}));
  GroupBox2->setTitle(lang(LangText{121, "Users Conf Options"}));
  Label4->setText(lang(LangText{122, "Tutorial System :"}));
  Label5->setText(lang(LangText{123, "(If disabled, no control tutorial messages are shown)"}));
  Label6->setText(lang(LangText{124, "InvertMouse (Y) :"}));
  Label24->setText(lang(LangText{125, "InvertMouse (X) :"}));
  Label7->setText(lang(LangText{126, "RetroQuestMessageSystem :"}));
  Label8->setText(lang(LangText{127, "(If enabled, no quest status messages are displayed. Instead of#NL#"
                             "quest: Find 5 apples for John.#NL#"
                             "You only see \"new diary entry\" at the beginning and end of the quest.)"}));
  Label9->setText(lang(LangText{128, "Subtitles :"}));
  Label10->setText(lang(LangText{129, "FocusHighlights :"}));
  Label11->setText(lang(LangText{130, "(If disabled, objects in the focus will not be highlighted)"}));
  Label12->setText(lang(LangText{131, "FocusNames :"}));
  Label13->setText(lang(LangText{132, "(Object and NPC labels on the screen break your immersion?#NL#"
                              "Disable it and problem-b-gone.#NL#"
                              "Dont complain about not finding anything anymore, however.)"}));
  Label14->setText(lang(LangText{133, "AutoSave :"}));
  Label15->setText(lang(LangText{134, "(Disable it, if you dont want autosaves.)"}));
  Label17->setText(lang(LangText{135, "Difficulty :"}));
  Label16->setText(lang(LangText{136, "Logo Videos :"}));
  GroupBox3->setTitle(lang(LangText{140, "Video"}));
  Label19->setText(lang(LangText{141, "PostProcessing :"}));
  Label20->setText(lang(LangText{142, "Vegetation_VievRange :"}));
  Label21->setText(lang(LangText{143, "ErrorMaterial :"}));
  Label22->setText(lang(LangText{144, "Shadows :"}));
  GroupBox4->setTitle(lang(LangText{149, "Audio"}));
  Label25->setText(lang(LangText{149, "Audio"}) + " :");
  Label26->setText(lang(LangText{151, "Speaker :"}));
  GroupBox5->setTitle(lang(LangText{152, "Language"}));
  Label27->setText(lang(LangText{153, "SubtitleLanguage :"}));
  Label28->setText(lang(LangText{154, "VoiceLanguage :"}));
  Button1->setText(lang(LangText{155, "Save"}));
  Button2->setText(lang(LangText{156, "Restore backup"}));
  Button3->setText(lang(LangText{157, "Set defaults"}));

  // In two-state boxes index 0 is Enabled and 1 is Disabled. The indexes, not the texts, travel
  // through TuneFields, so translations do not affect what is stored.
  const QStringList twoState = {lang(LangText{119, "Enabled"}), lang(LangText{120, "Disabled"})};
  for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6, ComboBox7, ComboBox8,
                         ComboBox10, ComboBox11, ComboBox13, ComboBox16, ComboBox17})
    setItems(box, twoState);
  // Difficulty keeps the order Easy, Medium, Hard as indexes 0 to 2, and Quality keeps Off to High
  // as 0 to 3.
  setItems(ComboBox9, {lang(LangText{137, "Easy"}), lang(LangText{138, "Medium"}), lang(LangText{139, "Hard"})});
  setItems(ComboBox14, {lang(LangText{145, "Off"}), lang(LangText{146, "Low"}), lang(LangText{147, "Medium"}), lang(LangText{148, "High"})});
}

void TOrvex_Tune_Form::FormCreate() {
  // Captions come first, so every box has its items before showFields sets an index.
  setCaptions();
  configDir_ = vks::game::GameConfigDir();
  // Runs before any read, so a missing file is either made by the game, reported, or ends the
  // launcher here.
  const ConfigFile config = ensureConfigFile();
  if (config == ConfigFile::LauncherEnds) return;
  const std::string userXml = vks::game::configUserXml(configDir_);
  // The backup step runs on each opening, after the file is known to exist or has been reported as
  // not created.
  vks::game::ensureConfigBackup(userXml, vks::game::configBackupXml(configDir_));

  vks::game::TuneFields fields;
  // Both files are read into the same fields object, defaults first and configuser.xml second.
  for (const std::string& file : {defaultsXml(), userXml}) {
    TuneFileName = file;
    // "Config file was not created !" has told why only the defaults show.
    if (file == userXml && config == ConfigFile::NotCreated) break;
    try {
      vks::game::readTuneFields(file, fields);
    } catch (const std::system_error& e) {
      showFields(fields);
      vks::dialogs::showError(e.what());
      return;
    }
  }
  showFields(fields);
  // Index 0 means logo videos on, in the same Enabled/Disabled order as the other boxes.
  ComboBox8->setCurrentIndex(vks::game::logoVideosOn(logoIni()) ? 0 : 1);
}

// configuser.xml exists, or the player had the game run to make it.
TOrvex_Tune_Form::ConfigFile TOrvex_Tune_Form::ensureConfigFile() {
  const std::string userXml = vks::game::configUserXml(configDir_);
  // An existing file returns at once, without asking or running anything.
  if (vks::fs::fileExists(userXml)) return ConfigFile::Exists;
  if (!askUtility("\"" + userXml + "\" - was not found ! You must run the game to create it. Do you want to run it now ?")) {
    // Declining ends the launcher. FormCreate sees LauncherEnds and stops.
    endLauncher();
    return ConfigFile::LauncherEnds;
  }
  // A copy, so the callback added below never lands in the shared ConfigWait.
  auto wait = ConfigWait;
  const vks::RunInputGuard input;  // for every window of the program, the main window too
  // Events keep being processed during the wait, while the input guard above keeps user input from
  // acting.
  wait.whileWaiting = [] { vks::processRunEvents(); };
  auto result = vks::game::runGameForConfig(GameDir + "bin/Orvex.exe", GameDir + "bin/", userXml, wait);
  // Created needs both the Written result and the file present on disk.
  const bool created = result == vks::game::ConfigWaitResult::Written && vks::fs::fileExists(userXml);
  vks::dialogs::showMessage(created ? "Config file already created !" : "Config file was not created !");
  // NotCreated lets FormCreate skip configuser.xml and show the defaults only.
  return created ? ConfigFile::Exists : ConfigFile::NotCreated;
}

// Keys without a matching control are skipped. A key sets an edit or a box, as the two maps share
// no key.
void TOrvex_Tune_Form::showFields(const vks::game::TuneFields& fields) {
  for (const auto& [key, field] : fields) {
    if (auto edit = edits_.find(key); edit != edits_.end()) edit->second->setText(QString::fromStdString(field.text));
    if (auto box = comboBoxes_.find(key); box != comboBoxes_.end()) box->second->setCurrentIndex(field.item);
  }
}

// Every mapped control gives its key, even an empty edit or a box at index -1.
vks::game::TuneFields TOrvex_Tune_Form::gatherFields() const {
  vks::game::TuneFields fields;
  for (const auto& [key, edit] : edits_) fields[key].text = edit->text().toStdString();
  for (const auto& [key, box] : comboBoxes_) fields[key].item = box->currentIndex();
  return fields;
}

void TOrvex_Tune_Form::Button1Click() {
  // Empty edits are refilled from TuneFileName before it is switched below, so they take the
  // stored value of the file last read.
  for (const auto& [key, edit] : edits_)
    if (edit->text().isEmpty()) edit->setText(QString::fromStdString(vks::game::storedTuneValue(TuneFileName, key)));
  const std::string userXml = vks::game::configUserXml(configDir_);
  TuneFileName = userXml;
  // The refill above stays in the edits even when the user declines.
  if (!askUtility(GetLangLine(LangName, 109, "This will save all setings into your config file. Continue ?"))) return;
  vks::game::saveTuneFields(userXml, gatherFields());
  // ComboBox8 is saved separately from the fields; index 0 is taken as logo videos on.
  vks::game::writeLogoVideos(logoIni(), ComboBox8->currentIndex() == 0);
  vks::dialogs::showMessage(GetLangLine(LangName, 110, "Config file already saved !"));
}

void TOrvex_Tune_Form::Button2Click() {
  // The question comes before the backup check, so the user is asked even when no backup exists.
  if (!askUtility(GetLangLine(LangName, 106, "This will restore your old config file. Continue ?"))) return;
  const std::string backup = vks::game::configBackupXml(configDir_);
  if (!vks::fs::fileExists(backup)) {
    vks::dialogs::showMessage(GetLangLine(LangName, 108, "Backup file was not found !"));
    return;
  }
  vks::game::restoreConfigBackup(backup, vks::game::configUserXml(configDir_));
  vks::dialogs::showMessage(GetLangLine(LangName, 107, "Backup already restored !"));
  // The launcher ends only after a restore, not when the backup is missing.
  endLauncher();
}

void TOrvex_Tune_Form::Button3Click() {
  if (!askUtility(GetLangLine(LangName, 111,
                              "This will delete your config file. Defaults will be loaded when you will launch the "
                              "game. Continue ?")))
    return;
  const std::string userXml = vks::game::configUserXml(configDir_);
  // A missing config file is reported and the launcher stays open.
  if (!vks::fs::fileExists(userXml)) {
    vks::dialogs::showMessage(GetLangLine(LangName, 113, "Config file was not found ! You can launch the game to remake it !"));
    return;
  }
  // The backup path is passed along with configuser.xml to the delete step.
  vks::game::deleteConfigForDefaults(userXml, vks::game::configBackupXml(configDir_));
  vks::dialogs::showMessage(GetLangLine(LangName, 112, "Config file already deleted !"));
  endLauncher();
}

// Runs on key release in a numeric edit. If none of the listed key codes is reported by
// GetAsyncKeyState, the edit is reset to the value stored in TuneFileName for the key.
void TOrvex_Tune_Form::guardNumericField(QLineEdit* edit, const std::string& key) {
  static const int allowedKeys[] = {96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 8, 46};
  bool allowed = false;
  for (int vk : allowedKeys)
    if (vks::GetAsyncKeyState(vk) != 0) allowed = true;  // every key is asked, as each query clears its flag
  // A key outside the list replaces the whole field, not only the typed character.
  if (!allowed) edit->setText(QString::fromStdString(vks::game::storedTuneValue(TuneFileName, key)));
}

void TOrvex_Tune_Form::Edit1KeyUp() { guardNumericField(Edit1, "Right"); }
void TOrvex_Tune_Form::Edit2KeyUp() { guardNumericField(Edit2, "Bottom"); }
void TOrvex_Tune_Form::Edit3KeyUp() { guardNumericField(Edit3, "RefreshRate"); }
void TOrvex_Tune_Form::Edit4KeyUp() { guardNumericField(Edit4, "SpeakerMode"); }

// Routes key releases in the four numeric edits to their handlers. The event is still passed on to
// QDialog, so typing itself is not blocked.
bool TOrvex_Tune_Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    if (watched == Edit1) vks::runGuarded(this, [this] { Edit1KeyUp(); });
    if (watched == Edit2) vks::runGuarded(this, [this] { Edit2KeyUp(); });
    if (watched == Edit3) vks::runGuarded(this, [this] { Edit3KeyUp(); });
    if (watched == Edit4) vks::runGuarded(this, [this] { Edit4KeyUp(); });
  }
  return QDialog::eventFilter(watched, event);
}

// Asks the application to terminate and closes this dialog as rejected. Called after a restore, a
// delete, or a refusal to run the game.
void TOrvex_Tune_Form::endLauncher() {
  Application->Terminate();
  reject();
}
