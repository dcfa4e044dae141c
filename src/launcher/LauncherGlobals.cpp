#include "launcher/LauncherGlobals.h"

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

void ResetLauncherGlobals() {
  VKS_Main_Form = nullptr;
  HttpHeaders.clear();
  ReadmeView = nullptr;
  AppDir.clear();
  MyDocsPath.clear();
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
  ToolProcessInfo = {};
}
