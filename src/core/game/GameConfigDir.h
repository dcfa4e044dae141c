#pragma once
// The game's per-user config folder: the current user's "Local AppData"
// shell folder followed by "Orvex/". Under the Windows runner that value may
// be a Windows path ("C:\users\me\AppData\Local"); it is then taken inside
// the runner's prefix ($WINEPREFIX, else ~/.wine: drive_c/users/...).
#include <string>

namespace vks::game {

// With a trailing '/'; read anew on every call.
std::string GameConfigDir();

// A Windows path with a drive letter inside the runner's prefix; any other
// path unchanged.
std::string hostPathOf(const std::string& path);

// The files in the config folder.
std::string configUserXml(const std::string& configDir);   // "configuser.xml"
std::string configBackupXml(const std::string& configDir); // "configusr_backup.xml"

}  // namespace vks::game
