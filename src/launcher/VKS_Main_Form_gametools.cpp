// The main window's game tools: the cheat panel, the game settings editor and
// the custom font installer.
#include "launcher/VKS_Main_Form.h"

#include <QPushButton>

#include "common/Application.h"
#include "common/WindowLifetime.h"
#include "launcher/tools/Cheat_Pannel_form.h"
#include "launcher/tools/CustomFontForm.h"
#include "launcher/tools/OrvexTuneForm.h"

void TVKS_Main_Form::Button9Click() {
  // Button9 is disabled before the panel is fetched. It is enabled again only when Opened()
  // reports false, and then the panel is not shown.
  Button9->setEnabled(false);
  TCheat_Pannel_form* panel = vks::renewWindow(Cheat_Pannel_form, [this] { return new TCheat_Pannel_form(this); });
  if (!panel->Opened()) {
    Button9->setEnabled(true);
    return;
  }
  panel->show();
}

void TVKS_Main_Form::IniEditing1Click() {
  TOrvex_Tune_Form* form = vks::renewWindow(Orvex_Tune_Form, [this] { return new TOrvex_Tune_Form(this); });
  // exec() is skipped when the application is already terminating, so no modal loop starts on the
  // way out. The font installer below follows the same rule.
  if (!Application->Terminated()) form->exec();
}

void TVKS_Main_Form::CustomFontInstaller1Click() {
  TOrvex_Custom_Font_Form* form =
      vks::renewWindow(Orvex_Custom_Font_Form, [this] { return new TOrvex_Custom_Font_Form(this); });
  if (!Application->Terminated()) form->exec();
}
