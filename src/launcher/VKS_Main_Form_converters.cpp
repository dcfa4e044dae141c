// Main menu items of the converter front ends.
#include <QLineEdit>

#include "common/WindowLifetime.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/CsvToTabForm.h"
#include "launcher/tools/TabToCsvForm.h"

void TVKS_Main_Form::OrvexTabtoCSVconverter1Click() {
  // Only the Tab-to-CSV form clears its first edit field and sets ToolInteractive to true before
  // the modal exec. The CSV-to-TAB path below does neither.
  if (Tab_to_CSV_form) Tab_to_CSV_form->Edit1->clear();
  ToolInteractive = true;
  vks::renewWindow(Tab_to_CSV_form, [this] { return new TTab_to_CSV_form(this); })->exec();
}

void TVKS_Main_Form::OrvexCSVtoTABconverter1Click() {
  vks::renewWindow(CSV_to_TAB_Form, [this] { return new TCSV_to_TAB_Form(this); })->exec();
}
