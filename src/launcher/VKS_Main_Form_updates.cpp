// The update check at start-up, the Updates menu and the hand-off to the updater.
#include <QAction>
#include <QPushButton>

#include "common/Application.h"
#include "common/FileRoutines.h"
#include "common/LangLine.h"
#include "common/UpdateRecovery.h"
#include "core/web/SiteProtocol.h"
#include "core/web/WebFetch.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/WebAccess.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace {

const char* UpdaterCaption = "VKS Updater";

std::string launchUpdaterQuestion() {
  return GetLangLine(LangName, 267,
                     "Do you want to launch VKS updater ?\r\n(If yes, then VKS will be closed and updater will be "
                     "launched)");
}

}  // namespace

std::string TVKS_Main_Form::GetInetPage(const std::string& URL) const { return ::GetInetPage(URL); }

void TVKS_Main_Form::StartupUpdateRecovery() {
  // Before the language step: the stored language as it is.
  RecoverCutOffUpdate(AppDir, LauncherIni->readString("Main", "Language", "English"));
}

// Returns false only when the updater was started and the application was told to terminate, so
// start-up must stop. Every other path, including a switched-off check or a declined offer,
// returns true.
bool TVKS_Main_Form::StartupUpdateCheck() {
  if (LauncherIni->readString("Main", "Check_for_updates", "Ask") == "Ask") {
    // This question breaks its lines LF CR, also where the text comes from the file.
    bool yes = vks::dialogs::askYesNo(
        replaceSub(GetLangLine(LangName, 303,
                               "First time launched: Do you want allow to VKS to check for its updates?\n\r(If yes, "
                               "then VKS will notice you when there will be new version.\n\rAlso you can disable "
                               "or enable this function in menu - \"Options-Updates-Check for updates\")"),
                   "\r\n", "\n\r"),
        "VKS Update");
    // The answer is stored so the question is asked once. "Ask" is also what the read returns when
    // the key is missing, so a fresh ini gets the question.
    LauncherIni->writeString("Main", "Check_for_updates", yes ? "On" : "Off");
  }
  // Read again with "On" as the default. After the step above the key holds On or Off, and any
  // other stored value skips the check as well.
  if (LauncherIni->readString("Main", "Check_for_updates", "On") != "On") return true;
  // Ticks the menu item only when the check runs. Checkforupdatesonstartup1Click flips from this
  // tick, not from the ini.
  Checkforupdatesonstartup1->setChecked(true);

  // Uses the host remembered from an earlier run, else the first built-in host, or an empty string
  // when there are no built-in hosts.
  const std::string remembered =
      LauncherIni->readString("Main", "BlogURL", UpdateHosts.empty() ? std::string() : UpdateHosts.front());
  auto check = vks::web::findUpdateAnswer(remembered, UpdateHosts, SearchPages());
  // BaseURL is taken from the probed host even when no update answer was found, so later web work
  // still gets a base.
  BaseURL = vks::web::baseUrlOf(check.host);
  if (!check.found) return true;
  UpdateHostFound = true;
  // The ini is written only when the probe reports a host worth remembering, which leaves an
  // unchanged BlogURL untouched.
  if (check.rememberNew) LauncherIni->writeString("Main", "BlogURL", check.host);

  const std::string newVersion = vks::web::parseUpdateAnswer(check.answer).newVersion;
  // Only an exact string match with the running executable's file version skips the offer. Any
  // other answer, higher or lower, is treated as a new version.
  if (newVersion == GetFileVersion(Application->ExeName())) return true;
  if (!vks::dialogs::askYesNo(
          GetLangLine(LangName, 266, "There is new version of VKS released.") + " " + launchUpdaterQuestion(),
          UpdaterCaption))
    return true;
  // Negated because a successful hand-off has already called Terminate and start-up must not go
  // on.
  return !HandOffToUpdater();
}

// Returns true once the updater process was started and Terminate was called. Returns false when
// vks_updater.exe is missing. The uninstall question comes first, and Button2's click handler runs
// before the updater is looked for.
bool TVKS_Main_Form::HandOffToUpdater() {
  if (vks::dialogs::askYesNo(GetLangLine(LangName, 268,
                                         "It is strongly recomended to uninstall all already installed mods before "
                                         "updating. Do you want to do that now ?"),
                             UpdaterCaption))
    Button2->click();
  // The updater is expected in the same folder as the launcher executable.
  const std::string updater = vks::fs::resolve(vks::fs::extractFilePath(Application->ExeName()) + "vks_updater.exe");
  if (!vks::fs::fileExists(updater)) {
    vks::dialogs::showMessage(
        GetLangLine(LangName, 269, "Can not find - \"vks_updater.exe\". Updating canceled!"));
    return false;
  }
  // Starts the updater with no arguments and with its own folder as the working directory.
  vks::shell::actions().startProgram(updater, {}, vks::fs::extractFilePath(updater));
  Application->Terminate();
  return true;
}

void TVKS_Main_Form::Updatenow1Click() {
  if (!vks::dialogs::askYesNo(launchUpdaterQuestion(), UpdaterCaption)) return;
  // The menu path also closes the main window, after HandOffToUpdater has already requested
  // termination.
  if (HandOffToUpdater()) close();
}

void TVKS_Main_Form::Checkforupdatesonstartup1Click() {
  // The new state comes from the menu tick, not from the ini. For example, a ticked item becomes
  // "Off", both in the ini and on the menu.
  bool on = !Checkforupdatesonstartup1->isChecked();
  LauncherIni->writeString("Main", "Check_for_updates", on ? "On" : "Off");
  Checkforupdatesonstartup1->setChecked(on);
}
