// Main menu items of the converter front ends.
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/Unit9.h"

void TVKS_Main_Form::OrvexTabtoCSVconverter1Click() {
  ToolInteractive = true;
  Tab_to_CSV_form = new TTab_to_CSV_form(this);
  Tab_to_CSV_form->exec();
}

void TVKS_Main_Form::OrvexCSVtoTABconverter1Click() {}
