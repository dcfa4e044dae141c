/*
 * Runs the Convert button of the table-to-text converter window. When ToolInteractive is set it
 * converts the chosen table to text with ConvertTabToCsv, brings the window back and reports the
 * result. Otherwise it writes the table's ini form with ConvertTabToIni and reports nothing.
 * Closing the dialog by any route clears ToolInteractive.
 */
#include "launcher/tools/TabToCsvForm.h"
#include "common/GuardedConnect.h"

#include <QLineEdit>

#include "common/Controls.h"
#include "common/LangLine.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/tools/ToolStart.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

QPointer<TTab_to_CSV_form> Tab_to_CSV_form;

TTab_to_CSV_form::TTab_to_CSV_form(QWidget* owner)
    : ConverterForm(owner, {"Tab_to_CSV_form", "Orvex - Tab to CSV converter", "*.tab|*.tab",
                            LangText{55, "Select tab file to convert :"}}) {
  // Every way of closing the dialog ends in done(), which emits finished.
  vks::connectHandler(this, &QDialog::finished, this, [this] { FormClose(); });
}

void TTab_to_CSV_form::Button3Click() {
  const std::string table = ShownPath(Edit1);
  if (table.empty()) {
    vks::dialogs::showMessage(GetLangLine(LangName, 53, "You must select Tab file !"));
    return;
  }
  // The ini path that ConvertTabToIni returns is dropped here. A caller finds the ".ini" beside
  // the table instead.
  if (!ToolInteractive) {
    ConvertTabToIni(table);
    return;
  }
  const std::string result = ConvertTabToCsv(table);
  BringConverterWindowBack(this);
  // The first argument is "" when the converter wrote no ".csv". Otherwise it carries the on-disk
  // spelling of the name, while the second argument keeps the case the user typed, e.g.
  // "Units.csv" for a typed "Units.tab".
  ReportConversion(result, vks::fs::changeFileExt(table, ".csv"));
}

// The next use is non-interactive unless a caller sets the flag again.
void TTab_to_CSV_form::FormClose() { ToolInteractive = false; }
