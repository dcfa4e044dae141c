// Patch naming and the main menu items of the archive tools.
#include <QLineEdit>

#include "common/WindowLifetime.h"
#include "launcher/GameLocation.h"
#include "launcher/NextPatchName.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "launcher/tools/TPakDir_form.h"

void TVKS_Main_Form::checkp0x(const std::string& FileName, const std::string& Folder) {
  // Settings are loaded first because ApplyNextPatchName reads them while it sets NextPatchName
  // and PatchBaseName.
  LoadPatchSettings();
  vks::launcher::ApplyNextPatchName(FileName, Folder);
}

void TVKS_Main_Form::K3Pak1Click() {
  vks::renewWindow(PAK_Viewer_Form, [this] { return new TPAK_Viewer_Form(this); })->exec();
}

void TVKS_Main_Form::K3PakDirVisual1Click() {
  // A window left over from an earlier use has both fields emptied before it is shown again.
  // Nothing is cleared when the window does not exist yet.
  if (PakDir_form) {
    PakDir_form->Edit2->clear();
    PakDir_form->Edit1->clear();
  }
  // Set before the window is built and shown.
  ToolInteractive = true;
  vks::renewWindow(PakDir_form, [this] { return new TPakDir_form(this); })->exec();
}
