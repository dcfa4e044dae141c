#pragma once
// What the two converter front ends share: their layout and the steps around
// a conversion.
#include <string>

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

struct ConverterWindowParts {
  QFrame* panel;
  QLabel* label1;
  QLabel* label2;
  QLineEdit* edit1;
  QPushButton* button1;
  QPushButton* button3;
};

// Builds the panel with its labels, edit field and buttons on window.
ConverterWindowParts BuildConverterWindow(QDialog* window, const char* objectName, const char* caption);

// Lets the user pick the input file (filter like "*.tab|*.tab", starting in
// the current folder, the file must exist) into edit.
void ChooseConverterInput(QLineEdit* edit, const std::string& filter);

// After the wait: the window back in normal state and in front, when shown.
void BringConverterWindowBack(QDialog* window);

// The user's message after a conversion: completion and the result shown in
// the file manager, or the failure when no result was written.
void ReportConversion(const std::string& result, const std::string& expected);
