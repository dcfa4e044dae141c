#pragma once
// The savegame manager: the two savegame options of vks.ini; changing one
// removes the integrated mods first and then moves the savegame folder.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

class TSaveGame_Manager_Form : public QDialog {
public:
  explicit TSaveGame_Manager_Form(QWidget* owner = nullptr);

  void FormCreate();
  void CheckBox1Click();
  void Button1Click();
  void Button2Click();

  QLabel* Label1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QPushButton* Button1;
  QPushButton* Button2;
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TSaveGame_Manager_Form> SaveGame_Manager_Form;
