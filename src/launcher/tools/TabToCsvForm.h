#pragma once
// The TAB-to-text front end: converts one table with OrvexTAB for the user
// (ToolInteractive true), or, driven unshown by a caller outside the menus
// (ToolInteractive false), turns a table into its ini form with Pellwick. The
// integration run does not drive it: the core's string-table merge runs
// Pellwick itself.
#include <QDialog>
#include <QPointer>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TTab_to_CSV_form : public QDialog {
public:
  explicit TTab_to_CSV_form(QWidget* owner = nullptr);

  void FormCreate();
  void Button1Click();  // Browse
  void Button3Click();  // Convert
  void FormClose();

  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button3;
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TTab_to_CSV_form> Tab_to_CSV_form;
