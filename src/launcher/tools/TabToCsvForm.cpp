#include "launcher/tools/TabToCsvForm.h"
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

QPointer<TTab_to_CSV_form> Tab_to_CSV_form;

TTab_to_CSV_form::TTab_to_CSV_form(QWidget* owner) : QDialog(owner) {
  const ConverterWindowParts parts = BuildConverterWindow(this, "Tab_to_CSV_form", "Orvex - Tab to CSV converter");
  Panel1 = parts.panel;
  Label1 = parts.label1;
  Label2 = parts.label2;
  Edit1 = parts.edit1;
  Button1 = parts.button1;
  Button3 = parts.button3;
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  // Every way of closing the dialog ends in done(), which emits finished.
  vks::connectHandler(this, &QDialog::finished, this, [this] { FormClose(); });
  FormCreate();
}

void TTab_to_CSV_form::FormCreate() {
  Button1->setText(QString::fromStdString(GetLangLine(LangName, 101, "Browse")));
  Button3->setText(QString::fromStdString(GetLangLine(LangName, 54, "Convert")));
  Label2->setText(
      QString::fromStdString(GetLangLine(LangName, 58, "Destination file will be located in the same directory")));
  Label1->setText(QString::fromStdString(GetLangLine(LangName, 55, "Select tab file to convert :")));
}

void TTab_to_CSV_form::Button1Click() { ChooseConverterInput(Edit1, "*.tab|*.tab"); }

void TTab_to_CSV_form::Button3Click() {
  const std::string table = Edit1->text().toStdString();
  if (table.empty()) {
    vks::dialogs::showMessage(GetLangLine(LangName, 53, "You must select Tab file !"));
    return;
  }
  if (!ToolInteractive) {
    ConvertTabToIni(table);
    return;
  }
  const std::string result = ConvertTabToCsv(table);
  BringConverterWindowBack(this);
  ReportConversion(result, vks::fs::changeFileExt(table, ".csv"));
}

void TTab_to_CSV_form::FormClose() { ToolInteractive = false; }
