#pragma once
// The game settings editor: the game's user settings from ConfigDefault.xml
// and configuser.xml, written back into configuser.xml; the logo videos;
// the one-time backup, Restore and Set defaults.
#include <QDialog>
#include <QPointer>
#include <map>
#include <string>

#include "core/game/GameSettingsTune.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TOrvex_Tune_Form : public QDialog {
public:
  explicit TOrvex_Tune_Form(QWidget* owner = nullptr);

  void FormCreate();
  void Button1Click();  // Save
  void Button2Click();  // Restore backup
  void Button3Click();  // Set defaults
  void Edit1KeyUp();
  void Edit2KeyUp();
  void Edit3KeyUp();
  void Edit4KeyUp();

  // How long opening waits for the game to write configuser.xml.
  static vks::game::ConfigWaitOptions ConfigWait;

  QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4, *GroupBox5;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
      *Label12, *Label13, *Label14, *Label15, *Label16, *Label17, *Label18, *Label19, *Label20, *Label21, *Label22,
      *Label24, *Label25, *Label26, *Label27, *Label28;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6;
  QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6, *ComboBox7, *ComboBox8,
      *ComboBox9, *ComboBox10, *ComboBox11, *ComboBox12, *ComboBox13, *ComboBox14, *ComboBox16, *ComboBox17;
  QPushButton *Button1, *Button2, *Button3;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildLayout();
  void setCaptions();
  enum class ConfigFile { Exists, NotCreated, LauncherEnds };
  ConfigFile ensureConfigFile();
  void showFields(const vks::game::TuneFields& fields);
  vks::game::TuneFields gatherFields() const;
  void guardNumericField(QLineEdit* edit, const std::string& key);
  void endLauncher();

  std::map<std::string, QLineEdit*> edits_;       // by setting key
  std::map<std::string, QComboBox*> comboBoxes_;  // by setting key
  std::string configDir_;
};

// The settings file the window read last.
extern std::string TuneFileName;
extern QPointer<TOrvex_Tune_Form> Orvex_Tune_Form;
