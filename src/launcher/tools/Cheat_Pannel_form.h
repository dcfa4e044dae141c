#pragma once
// The cheat and hot-key panel: lists of console cheats and hot keys from the
// launcher's base lists and the mods, a type filter, copy to the clipboard,
// and the switch of the game's debug keys in configuser.xml.
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "core/game/CheatLists.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TCheat_Pannel_form : public QWidget {
public:
  explicit TCheat_Pannel_form(QWidget* owner = nullptr);

  // Opening; false when configuser.xml is missing (the panel is not shown).
  bool FormCreate();
  bool Opened() const { return opened_; }
  void Panel1Enter();
  void ComboBox1Change();
  void ListBox1Click();
  void ListBox2Click();
  void CheckBox1Click();
  void Button1Click();
  void FormClose();

  QFrame* Panel1;
  QCheckBox* CheckBox1;
  QComboBox* ComboBox1;
  QListWidget* ListBox1;
  QPlainTextEdit* Memo1;
  QListWidget* ListBox2;
  QPlainTextEdit* Memo2;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QPushButton* Button1;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  vks::game::CheatListSources sources() const;
  std::string chosenType() const;
  std::string configUserXml_;
  std::vector<vks::game::CheatRow> cheatRows_;
  std::vector<vks::game::CheatRow> hotKeyRows_;
  bool opened_ = false;
  bool filling_ = false;
};

extern QPointer<TCheat_Pannel_form> Cheat_Pannel_form;
