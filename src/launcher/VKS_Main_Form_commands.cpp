// Commands of the options and help menus: the savegame and skin managers, the update
// check toggle and the support report.
#include <QAction>
#include <QDate>

#include "common/LangLine.h"
#include "common/RunInput.h"
#include "common/ShellOpen.h"
#include "common/WindowLifetime.h"
#include "core/mods/SupportReport.h"
#include "core/web/SiteHosts.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/SaveGameManagerForm.h"
#include "launcher/tools/SkinManagerForm.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

void TVKS_Main_Form::SaveManager1Click() {
  vks::renewWindow(SaveGame_Manager_Form, [this] { return new TSaveGame_Manager_Form(this); })->exec();
}

void TVKS_Main_Form::Selectotherskin1Click() {
  vks::renewWindow(Skin_Manager_Form, [this] { return new TSkin_Manager_Form(this); })->exec();
}

void TVKS_Main_Form::Generatedetailedreport1Click() {
  // Answering no ends the handler and writes nothing.
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 326,
          "This will generate report (*.txt), which will include all needed info for VKS developers to help solve "
          "your problem. Do you want to continue?"), "Zandrel"))
    return;
  // The date is read once, so day, month and year all come from the same day.
  const QDate today = QDate::currentDate();
  vks::mods::SupportReportInput input;
  input.AppDir = AppDir;
  input.GameDir = GameDir;
  input.LocalAppData = vks::shell::localAppDataFolder();
  input.ForumURL = vks::web::ForumThreadURL;
  input.HomeDir = vks::mods::HomeFolder();
  input.Day = today.day();
  input.Month = today.month();
  input.Year = today.year();
  std::string written;
  {
    const vks::RunInputGuard guard;  // the report walks folders: input meanwhile is dropped
    vks::RunEventPacer paint;
    // Each entry the report walks calls the pacer, so the window keeps repainting during a long
    // walk.
    input.OnEntry = [&paint] { paint(); };
    written = vks::mods::WriteSupportReport(input);
  }
  // Uses the path the report returned.
  OpenWrittenFileOrSay(LangName, written);
}
