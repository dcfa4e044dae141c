/*
 * Converts a chosen CSV file to TAB. The shared converter window supplies the input field, and
 * Convert checks the path, runs ConvertCsvToTab, brings the window back and reports the result.
 */
#include "launcher/tools/CsvToTabForm.h"

#include <QLineEdit>

#include "common/Controls.h"
#include "common/LangLine.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/tools/ToolStart.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

QPointer<TCSV_to_TAB_Form> CSV_to_TAB_Form;

TCSV_to_TAB_Form::TCSV_to_TAB_Form(QWidget* owner)
    : ConverterForm(owner, {"CSV_to_TAB_Form", "Orvex - CSV to TAB converter", "*.csv|*.csv",
                            LangText{57, "Select csv file to convert :"}}) {}

void TCSV_to_TAB_Form::Button3Click() {
  const std::string text = ShownPath(Edit1);
  if (text.empty()) {
    vks::dialogs::showMessage(GetLangLine(LangName, 59, "You must select csv file !"));
    return;
  }
  const std::string result = ConvertCsvToTab(text);
  BringConverterWindowBack(this);
  // The expected result is the input path with its extension changed, e.g. data/a.csv gives
  // data/a.tab.
  ReportConversion(result, vks::fs::changeFileExt(text, ".tab"));
}
