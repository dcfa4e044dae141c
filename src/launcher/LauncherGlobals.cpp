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

std::array<std::string, MaxLocalMods> ModPic;
std::array<std::string, MaxLocalMods> ModReadme;
std::array<std::string, MaxLocalMods> ModDir;

std::string SaveGamesDir;
std::string SaveGamesPath;
std::string BaseURL;
std::string UpdateQueryURL;

std::string NextPatchName;
std::string PatchBaseName;
int LastPatchNumber = -1;

std::string AutoExtractVolume;
bool ToolInteractive = false;
TToolProcessInfo ToolProcessInfo;
