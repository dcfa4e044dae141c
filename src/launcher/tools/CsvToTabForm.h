#pragma once
// The text-to-TAB front end: converts one text table into a table with
// OrvexCSV.
#include <QDialog>
#include <QPointer>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TCSV_to_TAB_Form : public QDialog {
public:
  explicit TCSV_to_TAB_Form(QWidget* owner = nullptr);

  void FormCreate();
  void Button1Click();  // Browse
  void Button3Click();  // Convert

  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button3;
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TCSV_to_TAB_Form> CSV_to_TAB_Form;
