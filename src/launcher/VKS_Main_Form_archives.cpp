// Main menu items of the archive tools.
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "launcher/tools/TPakDir_form.h"

void TVKS_Main_Form::K3Pak1Click() {
  PAK_Viewer_Form = new TPAK_Viewer_Form(this);
  PAK_Viewer_Form->exec();
}

void TVKS_Main_Form::K3PakDirVisual1Click() {
  ToolInteractive = true;
  PakDir_form = new TPakDir_form(this);
  PakDir_form->exec();
}
