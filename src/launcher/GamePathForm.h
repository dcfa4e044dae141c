#pragma once
// The game path window: where the game's executable is.
#include <QDialog>
#include <QPointer>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TGame_Path_Form : public QDialog {
public:
  explicit TGame_Path_Form(QWidget* owner);

  void FormCreate();
  void Button1Click();  // Ok
  void Button2Click();  // Browse
  void Button3Click();  // Exit
  void Button4Click();  // Cancel

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  std::string OpenDialogInitialDir;
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TGame_Path_Form> Game_Path_Form;
// Current directory at the moment Browse was pressed.
extern std::string PathDialogDir;
