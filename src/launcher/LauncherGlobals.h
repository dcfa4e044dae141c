#pragma once
// State of the launcher's main unit: created at start-up, alive for the whole
// run, read and written directly by the other windows.
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"

class TVKS_Main_Form;
class TRichEditURL;

extern TVKS_Main_Form* VKS_Main_Form;

extern std::string HttpHeaders;
extern TRichEditURL* ReadmeView;
extern std::string AppDir;        // launcher folder, trailing '/'
extern std::string MyDocsPath;    // user's documents folder
extern std::shared_ptr<vks::ini::IniFile> LauncherIni;  // AppDir + "vks.ini"
extern std::shared_ptr<vks::ini::IniFile> LangIni;      // AppDir + "Languages.ini"
extern std::vector<std::string> UpdateHosts;
extern std::string DbInfoText;
extern bool UpdateHostFound;
extern bool IntegrationRunning;

extern std::string LangName;
extern std::vector<std::string> LangList;

extern bool GameExeMissing;
extern bool RestartHandled;
extern std::string GameDir;          // game root folder, trailing '/'
extern std::string GameFileVersion;
extern std::string GameBuildText;

// Picture, description and folder of each listed mod, by list position
// (entry i belongs to item i of CheckListBox1); as long as the list.
extern std::vector<std::string> ModPic;
extern std::vector<std::string> ModReadme;
extern std::vector<std::string> ModDir;

extern std::string SaveGamesDir;
extern std::string BaseURL;

// Patch naming: outcome of the last checkp0x call.
extern std::string NextPatchName;
extern std::string PatchBaseName;

// How a caller outside the menus drives the tool windows unshown (archive
// viewer, packer, TAB-to-text front end); the menu items set ToolInteractive.
extern std::string AutoExtractVolume;
extern bool ToolInteractive;

// The last converter or outside tool started hidden from Tools/.
struct TToolProcessInfo {
  std::string program;            // the tool's full path
  std::vector<std::string> args;  // the file's full path, one argument
  int exitCode = -1;              // -1: it could not be started
  std::string output;             // the end of what it wrote to its output and error
};
extern TToolProcessInfo ToolProcessInfo;

// Puts every global of the launcher's units back to its value at program
// start: the variables above, each window's pointer (freeing a window still
// there), the state the online windows, the tool windows and the folder
// picker keep, and that of the shared routines (ResetProgramGlobals). Tests
// that start a launcher in one process call it before each start; a new
// global of a window unit is reset here too.
void ResetLauncherGlobals();
