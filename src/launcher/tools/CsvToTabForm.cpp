#include "launcher/tools/CsvToTabForm.h"
#include "common/GuardedConnect.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/LangLine.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/tools/ConverterWindow.h"
#include "launcher/tools/ToolStart.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

QPointer<TCSV_to_TAB_Form> CSV_to_TAB_Form;

TCSV_to_TAB_Form::TCSV_to_TAB_Form(QWidget* owner) : QDialog(owner) {
  const ConverterWindowParts parts = BuildConverterWindow(this, "CSV_to_TAB_Form", "Orvex - CSV to TAB converter");
  Panel1 = parts.panel;
  Label1 = parts.label1;
  Label2 = parts.label2;
  Edit1 = parts.edit1;
  Button1 = parts.button1;
  Button3 = parts.button3;
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  FormCreate();
}

void TCSV_to_TAB_Form::FormCreate() {
  Button1->setText(QString::fromStdString(GetLangLine(LangName, 101, "Browse")));
  Button3->setText(QString::fromStdString(GetLangLine(LangName, 54, "Convert")));
  Label2->setText(
      QString::fromStdString(GetLangLine(LangName, 58, "Destination file will be located in the same directory")));
  Label1->setText(QString::fromStdString(GetLangLine(LangName, 57, "Select csv file to convert :")));
}

void TCSV_to_TAB_Form::Button1Click() { ChooseConverterInput(Edit1, "*.csv|*.csv"); }

void TCSV_to_TAB_Form::Button3Click() {
  const std::string text = Edit1->text().toStdString();
  if (text.empty()) {
    vks::dialogs::showMessage(GetLangLine(LangName, 59, "You must select csv file !"));
    return;
  }
  const std::string result = ConvertCsvToTab(text);
  BringConverterWindowBack(this);
  ReportConversion(result, vks::fs::changeFileExt(text, ".tab"));
}
