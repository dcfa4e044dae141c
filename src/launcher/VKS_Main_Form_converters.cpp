// Main menu items of the converter front ends.
#include <QLineEdit>

#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/CsvToTabForm.h"
#include "launcher/tools/TabToCsvForm.h"

void TVKS_Main_Form::OrvexTabtoCSVconverter1Click() {
  if (Tab_to_CSV_form) Tab_to_CSV_form->Edit1->clear();
  ToolInteractive = true;
  Tab_to_CSV_form = new TTab_to_CSV_form(this);
  Tab_to_CSV_form->exec();
}

void TVKS_Main_Form::OrvexCSVtoTABconverter1Click() {
  CSV_to_TAB_Form = new TCSV_to_TAB_Form(this);
  CSV_to_TAB_Form->exec();
}
