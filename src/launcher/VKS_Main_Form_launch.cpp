// "Start game" and the quit-after-launch option.
#include <QAction>
#include <QCoreApplication>

#include "common/Application.h"
#include "common/FileRoutines.h"
#include "common/LangLine.h"
#include "common/RunInput.h"
#include "core/mods/GameLaunch.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"

namespace {

// Paints the window while the game starts; input to the program's windows is dropped.
class LaunchReport : public vks::RunReport {
public:
  void step(uint64_t) override { vks::processRunEvents(); }

private:
  vks::RunInputGuard input_;
};

}  // namespace

void TVKS_Main_Form::Button5Click() {
  if (!vks::dialogs::askYesNo(
          GetLangLine(LangName, 63,
                      "You must be sure, that you already integrated needed mods to the game. If all right, program "
                      "will exit (if quit is enabled in Options-Other) and Orvex will be launched. All right ?"),
          "Zandrel"))
    return;
  {
    // A big game folder takes a while: the window paints, input is dropped.
    const vks::RunInputGuard input;
    vks::RunEventPacer pace;
    ::FileAccess(GameDir, [&pace] { pace(); });
  }
  LauncherIni = std::make_shared<vks::ini::IniFile>(AppDir + "vks.ini");
  vks::mods::GameLaunchRequest request;
  request.gameExe = LauncherIni->readString("PatchSettings", "Patch", " ");
  request.gameDir = GameDir;
  request.documentsFolder = MyDocsPath;
  request.launcherDir = AppDir;
  request.redirectSaves = LauncherIni->readString("Main", "ChangeSav", "Off") == "On";
  LaunchReport report;
  const vks::mods::GameLaunchResult result = vks::mods::launchGame(request, report);
  if (!result.started) {
    // The launcher stays open, whatever the quit option says.
    vks::dialogs::showError(GetLangLine(LangName, 373, "The game could not be started:") + " " + request.gameExe);
    return;
  }
  if (LauncherIni->readString("Main", "ExAftLaunch", "Off") == "On") Application->Terminate();
}

void TVKS_Main_Form::QuitfromVKSafterlaunchingofgamefromStarter1Click() {
  QAction* item = QuitfromVKSafterlaunchingofgamefromStarter1;
  const bool wasChecked = item->isChecked();
  LauncherIni->writeString("Main", "ExAftLaunch", wasChecked ? "Off" : "On");
  item->setChecked(!wasChecked);
}

// Shell folders that a launch cut off left pointing at the game go back
// before anything reads them.
void TVKS_Main_Form::StartupRestoreSaveRedirect() {
  try {
    vks::mods::restoreSaveRedirect(AppDir);
  } catch (const std::exception& e) {
    vks::dialogs::showError(e.what());
  }
}
