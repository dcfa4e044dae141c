#pragma once
// The mod folders below <AppDir>FanMods/: which count as mods, their display
// names, pictures and descriptions, the marks of installed mods and the
// records brought back from the savegame folder.
#include <string>
#include <vector>

#include "core/RunReport.h"

namespace vks::mods {

struct ModFolder {
  std::string Pic;          // picture (need not exist)
  std::string Readme;       // description (need not exist)
  std::string Dir;          // <AppDir>FanMods/<folder>/
  std::string DisplayName;  // ModName.ini [Name] Caption, else the folder name
  std::string ItemText() const { return " " + DisplayName; }
};

struct ModScan {
  std::vector<ModFolder> Mods;        // in the order the folder lists them
  std::vector<std::string> Removed;   // empty folders deleted by the scan
  // Installs into FanMods cut off by a kill whose placing could not be
  // finished now (why); their staging stays for the next try.
  std::vector<std::string> Unfinished;
  // "<folder>: <reason>" for each folder that could not be listed, so that
  // whether it holds a mod is unknown: it is not in Mods.
  std::vector<std::string> Unreadable;
};

// Finishes or removes the installs into FanMods that a kill cut off, lists
// the mods of <AppDir>FanMods/ and deletes its empty folders. A folder
// counts when common/*.p0x or compiled/*.p0x matches a file. Links to
// folders are passed over: neither listed nor deleted. A folder that cannot
// be listed is named in Unreadable and, as an error, to the report.
ModScan ScanModFolders(const std::string& AppDir, RunReport* Report = nullptr);

// The first of <AppDir>none.png, none.gif, none.jpg that exists, or "".
std::string PlaceholderPicture(const std::string& AppDir);

// The first web address of a description text: from "http://" (the text's
// start when there is none) to where an address ends (line ends, blanks,
// '<', '>', '"' and closing punctuation of any script end it).
std::string ExtractURL(const std::string& Text);
// A clicked address as the desktop needs it: "www.x" becomes "http://www.x".
std::string AddressToOpen(const std::string& URL);

// List positions ticked by the lines of flm.dat: the first item whose text is
// " " + line, without regard to letter case.
std::vector<int> InstalledItems(const std::vector<std::string>& ItemTexts, const std::vector<std::string>& ModLines);

// Start-up: when <SaveGamesDir>sys/ holds both records, each of them is valid
// and the launcher folder lacks one, the missing ones are copied back
// (atomically). True when something was copied.
bool BringBackRecords(const std::string& AppDir, const std::string& SaveGamesDir, const std::string& GameDir);

}  // namespace vks::mods
