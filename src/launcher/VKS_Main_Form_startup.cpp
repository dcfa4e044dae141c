// The start-up sequence of the main window, in its fixed order.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <stdexcept>
#include <utility>
#include <unistd.h>

#include "common/Application.h"
#include "common/ShellOpen.h"
#include "common/WindowLifetime.h"
#include "common/FileRoutines.h"
#include "common/INIExtension.h"
#include "common/LangLine.h"
#include "core/game/CustomFont.h"
#include "core/game/GameConfigDir.h"
#include "core/web/SiteHosts.h"
#include "core/web/UpdateApply.h"
#include "launcher/GameLocation.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/RichEditURL.h"
#include "launcher/StartupSteps.h"
#include "launcher/GamePathForm.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/colours.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/locale.h"
#include "platform/shell.h"

namespace fs = vks::fs;

namespace {

constexpr int LOCALE_ILANGUAGE = 0x1;

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Integer value of a settings text in the framework's forms ("$" hex too);
// anything else is an error with the framework's message.
int StrToInt(const std::string& text) { return vks::colours::strToInt(text); }

QColor ColorOf(const std::string& text) {
  uint32_t rgb = vks::colours::toRgb(vks::colours::stringToColor(text));
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

// The order is fixed because each step uses what the ones before it set up:
// - the single-instance check comes first, so a second launcher ends before
//   it reads or writes any file;
// - AppDir is known before the write test, and the launcher folder is known
//   to be writable before vks.ini is opened or an update is finished;
// - an update cut off mid-way is finished or undone, and a delivered updater
//   put in place, before the settings are read for the language and hosts;
// - the language is chosen before any caption or later message is looked up;
// - the game location gives GameDir, which the font recovery and every step
//   after it need;
// - the savegame folder is known before the records are copied from it, and
//   the mod list and the records are there before the installed mods are ticked;
// - every step that may end or restart the program returns at once, and
//   "Ready" shows only once none of them is left.
void TVKS_Main_Form::FormCreate() {
  try {
    if (!StartupSingleInstance()) return;
    HttpHeaders = vks::web::refererHeader();
    StartupReadmeView();
    StartupFolders();
    IntegrationRunning = false;
    if (!StartupWriteTest()) return;
    if (!StartupSettingsFiles()) return;
    StartupUpdateRecovery();
    SwapUpdater(AppDir);
    UpdateHosts = vks::web::updateHosts();
    DbInfoText.clear();
    UpdateHostFound = false;
    StartupLanguage();
    ApplyCaptions(2, 89);
    if (!StartupTools()) return;
    StartupModFolder();
    StartupBackground();
    if (!StartupGameLocation()) return;
    // A font install cut off by a crash is undone before anything else runs.
    vks::game::recoverCustomFont({AppDir, GameDir, vks::game::GameConfigDir(), LauncherIni->fileName()});
    StartupModScan();
    StartupSaveGamesFolder();
    StartupRecords();
    StartupInstalledMarks();
    StartupQuitAfterLaunchMark();
    if (!StartupUpdateCheck()) return;
    StatusBar1->setSimpleText(GetLangLine(LangName, 6, "Ready"));
    StartupSkinLayout();
    Label6->setText("NameModDuringIntegrating");
    Label6->adjustSize();
  } catch (const std::exception& e) {
    // An unexpected error ends the sequence; the window opens with what was done.
    vks::dialogs::showError(e.what());
  }
}

bool TVKS_Main_Form::StartupSingleInstance() {
  if (!FindRunningInstance(Application->Title())) return true;
  Application->Terminate();
  return false;
}

void TVKS_Main_Form::StartupReadmeView() {
  ReadmeView = new TRichEditURL(Panel1);
  ReadmeView->setObjectName("ReadmeView");
  ReadmeView->setGeometry(RichEdit11->geometry());
  ReadmeView->setReadOnly(true);
  ReadmeView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ReadmeView->OnURLClick = [this](TRichEditURL*, const std::string& url) { RichEdit1URLClick(url); };
  ReadmeView->raise();
}

void TVKS_Main_Form::StartupFolders() {
  AppDir = fs::extractFilePath(Application->ExeName());
  [[maybe_unused]] const bool inAppDir = ::chdir(fs::resolve(AppDir).c_str()) == 0;
  StartupRestoreSaveRedirect();
  MyDocsPath = vks::shell::documentsFolder();
}

bool TVKS_Main_Form::StartupWriteTest() {
  const std::string why = WriteAccessProblem(AppDir);
  if (why.empty()) return true;
  vks::dialogs::confirm(
      "VKS does not have write access to needed directory. Pls, try launch program with Administrative "
      "permissions! Permission denied on directory - \"" + AppDir + "\".\n\n" + why);
  Application->Terminate();
  return false;
}

bool TVKS_Main_Form::StartupSettingsFiles() {
  LauncherIni = std::make_shared<vks::ini::IniFile>(AppDir + "vks.ini");
  LangIni = std::make_shared<vks::ini::IniFile>(AppDir + "Languages.ini");
  SetLanguageFile(LangIni->fileName());
  const std::string why =
      TestSettingsFilesAccess(AppDir, {{LauncherIni->fileName(), "Main"}, {LangIni->fileName(), "English"}});
  if (why.empty()) return true;
  vks::dialogs::showMessage(
      "Zandrel can't get write access to files - \"vks.ini\" and \"Language.ini\". Probably there is no write "
      "access to OVKS folder. Please, try to launch program with administrator rights (right mouse click on exe "
      "file->Run as administrator in Vista/7)!\n\n" + why);
  Application->Terminate();
  return false;
}

void TVKS_Main_Form::StartupLanguage() {
  std::string stored = LauncherIni->readString("Main", "Language", "none");
  if (stored == "none" || stored.empty()) {
    std::string languageId = GetLocaleInformation(LOCALE_ILANGUAGE);
    LauncherIni->writeString("Main", "Language", LanguageForLocale(languageId, LangIni->readSections()));
  }
  LangList.clear();
  English1->setEnabled(false);
  Russian1->setEnabled(false);
  Ukrainian1->setEnabled(false);
  Deutch1->setEnabled(false);
  LangName.clear();
  ReadSectionNames(LangIni->fileName(), LangList);
  LanguageChoice choice = ChooseLanguage(LangList, LauncherIni->readString("Main", "Language", "English"));
  English1->setEnabled(choice.english);
  Russian1->setEnabled(choice.russian);
  Ukrainian1->setEnabled(choice.ukrainian);
  Deutch1->setEnabled(choice.german);
  LangName = choice.langName;
}

bool TVKS_Main_Form::StartupTools() {
  auto missing = FirstMissingTool(AppDir);
  if (!missing) return true;
  vks::dialogs::confirm(::GetLangLine(LangName, missing->message));
  Application->Terminate();
  return false;
}

void TVKS_Main_Form::StartupModFolder() {
  const std::string fanMods = AppDir + "FanMods";
  if (!fs::directoryExists(fanMods) && !fs::createDirectory(fanMods))
    throw std::runtime_error(replaceSub(GetLangLine(LangName, 583, "Unable to create directory %s"), "%s", fanMods));
}

void TVKS_Main_Form::StartupBackground() {
  if (LauncherIni->readString("Main", "disableskin", "false") == "true") {
    Image5->hide();
    Image4->hide();
    return;
  }
  std::string skin = LauncherIni->readString("Main", "Skin", "");
  if (!skin.empty() && fs::fileExists(skin)) {
    Image4->hide();
    Image5->show();
    Image5->setPicture(LoadPicture(skin));
  } else {
    Image5->hide();
    Image4->show();
  }
}

bool TVKS_Main_Form::StartupGameLocation() {
  if (trimmed(LauncherIni->readString("PatchSettings", "Patch", " ")).empty()) {
    std::string fromRegistry = GameExeFromRegistry();
    if (!fromRegistry.empty()) LauncherIni->writeString("PatchSettings", "Patch", fromRegistry);
  }
  if (!fs::fileExists(LauncherIni->readString("PatchSettings", "Patch", "Not Found !"))) {
    vks::dialogs::confirm(GetLangLine(LangName, 4, "Orvex.exe was not found !"));
    GameExeMissing = true;
    vks::renewWindow(Game_Path_Form, [this] { return new TGame_Path_Form(this); })->exec();
    RestartAfterGamePathWindow();
    return false;
  }
  LoadPatchSettings();
  ReadGameVersion();
  if (const std::string why = WriteAccessProblem(GameDir); !why.empty()) {
    vks::dialogs::confirm(GetLangLine(LangName, 323,
                                      "VKS does not have write access to needed directory. Pls, try launch "
                                      "program with Administrative permissions! Permission denied on directory") +
                          " - \"" + GameDir + "\".\n\n" + why);
    Application->Terminate();
    return false;
  }
  if (BuildNumberOf(GameBuildText) < MinimumGameBuild) {
    if (vks::dialogs::askYesNo(GetLangLine(LangName, 5,
                                           "You must install Orvex Patch 1.10 to run this version of VKS ! Do you "
                                           "want to go to the patch download page ?"),
                               "Zandrel"))
      OpenAddressOrSay(LangName, GamePatchPageURL, true);
    GameExeMissing = true;
    vks::renewWindow(Game_Path_Form, [this] { return new TGame_Path_Form(this); })->exec();
    RestartAfterGamePathWindow();
    return false;
  }
  ShowPath(Edit1, LauncherIni->readString("PatchSettings", "Patch", "Not selected!"));
  Edit1->setEnabled(false);
  return true;
}

void TVKS_Main_Form::RestartAfterGamePathWindow() {
  Application->Terminate();
  Application->SetTitle("OVKS (closing...)");
  // The window may have restarted the launcher itself; the mark is used once.
  if (!std::exchange(RestartHandled, false)) Application->StartSelf();
}

void TVKS_Main_Form::StartupQuitAfterLaunchMark() {
  if (LauncherIni->readString("Main", "ExAftLaunch", "Off") == "On")
    QuitfromVKSafterlaunchingofgamefromStarter1->setChecked(true);
}

void TVKS_Main_Form::StartupSkinLayout() {
  Image5->setProportional(LauncherIni->readString("Main", "Proporcional", "true") == "true");
  Image5->setStretch(true);
  QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5, Label6, Label7};
  for (int i = 0; i < 7; ++i) {
    std::string key = "label" + std::to_string(i + 1) + "x";
    labels[i]->move(StrToInt(LauncherIni->readString("Main", key, std::to_string(labels[i]->x()))), labels[i]->y());
  }
  for (int i = 0; i < 7; ++i) {
    std::string key = "label" + std::to_string(i + 1) + "y";
    labels[i]->move(labels[i]->x(), StrToInt(LauncherIni->readString("Main", key, std::to_string(labels[i]->y()))));
  }
  for (int i = 0; i < 7; ++i) {
    std::string key = "label" + std::to_string(i + 1) + "color";
    QColor colour = ColorOf(LauncherIni->readString("Main", key, i < 2 ? "clBlack" : "clSilver"));
    QPalette palette = labels[i]->palette();
    palette.setColor(QPalette::WindowText, colour);
    labels[i]->setPalette(palette);
  }
}
