/*
 * Defines the launcher's shared globals with their start values, and ResetLauncherGlobals, which
 * puts them back. The reset first deletes any window still alive through its QPointer. It then
 * clears the main unit's variables and calls the reset routines of the online, session and
 * author-centre units, then resets the tool state kept here. ResetProgramGlobals runs last.
 */
#include "launcher/LauncherGlobals.h"

#include "common/ProgramGlobals.h"
#include "launcher/BrowseForFolderU.h"
#include "launcher/GamePathForm.h"
#include "launcher/LangManagerForm.h"
#include "launcher/online/Authorization_DB_Form.h"
#include "launcher/online/ModNews.h"
#include "launcher/online/ModStats.h"
#include "launcher/online/Mod_Maker_Center_DB_Form.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "launcher/tools/Cheat_Pannel_form.h"
#include "launcher/tools/CsvToTabForm.h"
#include "launcher/tools/CustomFontForm.h"
#include "launcher/tools/LogDlg.h"
#include "launcher/tools/OrvexTuneForm.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "launcher/tools/SaveGameManagerForm.h"
#include "launcher/tools/SkinManagerForm.h"
#include "launcher/tools/TPakDir_form.h"
#include "launcher/tools/TabToCsvForm.h"

TVKS_Main_Form* VKS_Main_Form = nullptr;

std::string HttpHeaders;
TRichEditURL* ReadmeView = nullptr;
std::string AppDir;
std::string MyDocsPath;
std::shared_ptr<vks::ini::IniFile> LauncherIni;
std::shared_ptr<vks::ini::IniFile> LangIni;
std::vector<std::string> UpdateHosts;
std::string DbInfoText;
bool UpdateHostFound = false;
bool IntegrationRunning = false;

std::string LangName;
std::vector<std::string> LangList;

bool GameExeMissing = false;
bool RestartHandled = false;
std::string GameDir;
std::string GameFileVersion;
std::string GameBuildText;

std::vector<std::string> ModPic;
std::vector<std::string> ModReadme;
std::vector<std::string> ModDir;

std::string SaveGamesDir;
std::string BaseURL;

std::string NextPatchName;
std::string PatchBaseName;

std::string AutoExtractVolume;
bool ToolInteractive = false;
TToolProcessInfo ToolProcessInfo;

namespace {

// A window left over from an earlier start goes; the pointer is null then.
template <class T>
void freeWindow(QPointer<T>& window) {
  // Deleting through data() on an already null pointer does nothing, so a window that is gone is
  // passed over. Deleting a live window also nulls every other QPointer to it.
  delete window.data();
  window = nullptr;
}

// Runs first in ResetLauncherGlobals, so the windows are deleted while every global still holds
// its old value.
void resetWindows() {
  freeWindow(Lang_Manager_form);
  freeWindow(Game_Path_Form);
  freeWindow(Mods_Internet_DB_form);
  freeWindow(Authorization_DB_Form);
  freeWindow(Mod_Maker_Center_DB_Form);
  freeWindow(ModsStats);
  freeWindow(ModNews_Form);
  freeWindow(PAK_Viewer_dlgLog);
  freeWindow(PAK_Viewer_Form);
  freeWindow(PakDir_form);
  freeWindow(Orvex_Custom_Font_Form);
  freeWindow(SaveGame_Manager_Form);
  freeWindow(Orvex_Tune_Form);
  freeWindow(CSV_to_TAB_Form);
  freeWindow(Tab_to_CSV_form);
  freeWindow(Skin_Manager_Form);
  freeWindow(Cheat_Pannel_form);
}

// Clears what the folder picker and the tool windows keep between uses. ConfigWait is a static
// member of TOrvex_Tune_Form and goes back to its value-initialized state.
void resetToolState() {
  BrowseInitialFolder.clear();
  PathDialogDir.clear();
  TuneFileName.clear();
  TOrvex_Tune_Form::ConfigWait = {};
  SkinFiles.clear();
}

}  // namespace

void ResetLauncherGlobals() {
  resetWindows();
  // The main window is only forgotten here, never deleted.
  VKS_Main_Form = nullptr;
  HttpHeaders.clear();
  ReadmeView = nullptr;
  AppDir.clear();
  MyDocsPath.clear();
  // Resetting these shared pointers frees an ini object only when no other holder still keeps a
  // copy.
  LauncherIni.reset();
  LangIni.reset();
  UpdateHosts.clear();
  DbInfoText.clear();
  UpdateHostFound = false;
  IntegrationRunning = false;
  LangName.clear();
  LangList.clear();
  GameExeMissing = false;
  RestartHandled = false;
  GameDir.clear();
  GameFileVersion.clear();
  GameBuildText.clear();
  ModPic.clear();
  ModReadme.clear();
  ModDir.clear();
  SaveGamesDir.clear();
  BaseURL.clear();
  NextPatchName.clear();
  PatchBaseName.clear();
  AutoExtractVolume.clear();
  ToolInteractive = false;
  // Assigning {} restores the member defaults, so exitCode is -1 again, not 0.
  ToolProcessInfo = {};
  ResetOnlineBrowserGlobals();
  ResetSessionGlobals();
  ResetAuthorCentreGlobals();
  resetToolState();
  // Runs after every launcher unit's reset, as the last step.
  ResetProgramGlobals();
}
