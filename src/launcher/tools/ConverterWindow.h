#pragma once
// What the two converter front ends share: their window, its captions, the
// choice of the input file and the steps around a conversion.
#include <QDialog>
#include <string>

#include "common/LangLine.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// What tells one converter front end from the other.
struct ConverterKind {
  const char* objectName;
  const char* caption;
  const char* inputFilter;  // like "*.tab|*.tab"
  LangText inputLabel;      // the caption above the input field
};

// A converter front end: one input field with Browse, and Convert, which each
// front end implements.
class ConverterForm : public QDialog {
public:
  void FormCreate();
  void Button1Click();  // Browse
  virtual void Button3Click() = 0;  // Convert

  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button3;

protected:
  ConverterForm(QWidget* owner, const ConverterKind& kind);

private:
  ConverterKind kind_;
};

// Lets the user pick the input file (filter like "*.tab|*.tab", starting in
// the current folder, the file must exist) into edit.
void ChooseConverterInput(QLineEdit* edit, const std::string& filter);

// After the wait: the window back in normal state and in front, when shown.
void BringConverterWindowBack(QDialog* window);

// The user's message after a conversion: completion and the result shown in
// the file manager, or the failure when no result was written.
void ReportConversion(const std::string& result, const std::string& expected);
