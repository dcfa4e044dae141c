// Program body of the updater vks_updater.
#include <QApplication>

#include "common/Application.h"
#include "common/QtDialogs.h"
#include "platform/dialogs.h"
#include "platform/instance.h"
#include "platform/shell.h"
#include "platform/startup.h"
#include "updater/UpdaterForm.h"

// Dialog and shell providers are installed before the form, because FormCreate already shows
// dialogs. The window is shown only when FormCreate did not terminate. The activate handler brings
// the running window forward.
int main(int argc, char** argv) {
  vks::platform::prepareProcess();
  QApplication app(argc, argv);
  QtDialogProvider dialogs;
  vks::dialogs::install(&dialogs);
  vks::shell::DesktopActions shell;
  vks::shell::install(&shell);

  Application->SetTitle("VKS Updater");
  Form1 = new TForm1();
  vks::instance::setActivateHandler([] {
    if (Form1->isMinimized()) Form1->showNormal();
    Form1->raise();
    Form1->activateWindow();
  });
  int code = 0;
  if (!Application->Terminated()) {
    Form1->show();
    code = app.exec();
  }
  vks::instance::unpublish();
  return code;
}
