// The main window's command that opens the online mod database.
#include <QApplication>
#include <QCursor>
#include <QScopeGuard>

#include "common/LangLine.h"
#include "common/WindowLifetime.h"
#include "platform/dialogs.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/WebAccess.h"
#include "launcher/online/Mods_Internet_DB_form.h"

namespace {
// Id 283 is shared with the updater, whose English default is shorter.
const char* NoSiteDefault = "There is no connection to the internet or to VKS web-site !";
}  // namespace

void TVKS_Main_Form::InternetMoDsDB1Click() {
  StatusBar1->setSimpleText(GetLangLine(LangName, 305, "Connecting to Online DB.") + " " +
                            GetLangLine(LangName, 306, "Please wait..."));
  Image5->setCursor(Qt::WaitCursor);
  // Events are processed without user input, so the wait cursor and the status text appear before
  // the server search.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The guard restores the cursor and the Ready text on every return, including when no server is
  // found.
  const auto restore = qScopeGuard([this] {
    Image5->unsetCursor();
    StatusBar1->setSimpleText(::GetLangLine(LangName, 6, "Ready"));
  });
  // A found server is remembered in UpdateHostFound, so SelectUpdateServer is called only until
  // one succeeds. A failure shows message 283 and leaves the flag false.
  if (!UpdateHostFound) {
    if (!SelectUpdateServer()) {
      vks::dialogs::showMessage(GetLangLine(LangName, 283, NoSiteDefault));
      return;
    }
    UpdateHostFound = true;
  }
  vks::renewWindow(Mods_Internet_DB_form, [this] { return new TMods_Internet_DB_form(this); })->exec();
}
