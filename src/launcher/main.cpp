// Program body of the launcher VKS.
#include <QApplication>
#include <QTimer>

#include "common/Application.h"
#include "common/GuardedApplication.h"
#include "common/GuardedConnect.h"
#include "common/QtDialogs.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/online/ModNews.h"
#include "launcher/tools/LogDlg.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "launcher/tools/TPakDir_form.h"
#include "launcher/tools/TabToCsvForm.h"
#include "platform/dialogs.h"
#include "platform/instance.h"
#include "platform/shell.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  vks::platform::prepareProcess();
  // The dialog and shell providers are installed before the main form is built, so anything the
  // forms show or open goes through them.
  vks::GuardedApplication app(argc, argv);
  QtDialogProvider dialogs;
  vks::dialogs::install(&dialogs);
  vks::shell::DesktopActions shell;
  vks::shell::install(&shell);

  Application->SetTitle("Orvex - Zandrel");
  VKS_Main_Form = new TVKS_Main_Form();
  // When another launch activates this instance, the main window is restored if minimized, then
  // raised and given focus.
  vks::instance::setActivateHandler([] {
    vks::runGuarded(VKS_Main_Form, [] {
      if (VKS_Main_Form->isMinimized()) VKS_Main_Form->showNormal();
      VKS_Main_Form->raise();
      VKS_Main_Form->activateWindow();
    });
  });
  // These forms are created as children of the main form, so they are destroyed along with it.
  PakDir_form = new TPakDir_form(VKS_Main_Form);
  PAK_Viewer_dlgLog = new TPAK_Viewer_dlgLog(VKS_Main_Form);
  PAK_Viewer_Form = new TPAK_Viewer_Form(VKS_Main_Form);
  Tab_to_CSV_form = new TTab_to_CSV_form(VKS_Main_Form);
  ModNews_Form = new TModNews_Form(VKS_Main_Form);

  int code = 0;
  // If start-up has already asked the application to terminate, the window is never shown and the
  // exit code stays 0.
  if (!Application->Terminated()) {
    VKS_Main_Form->show();
    // Start-up timing (bench/ini): end as soon as the window has shown.
    if (qEnvironmentVariableIsSet("VKS_QUIT_WHEN_SHOWN")) QTimer::singleShot(0, &app, &QApplication::quit);
    code = app.exec();
  }
  // Runs on both paths, whether or not the event loop was entered.
  vks::instance::unpublish();
  return code;
}
