#pragma once
// How the updater finds the launcher's program file in its own folder.
#include <string>

namespace vks::web {

// The first "*.exe" in dir (trailing '/') other than ownName whose file
// version has seven characters and a number of at most 1401; "" when none.
std::string findLauncher(const std::string& dir, const std::string& ownName);

// A stored launcher path is used only when it names a file directly in dir.
bool isInsideFolder(const std::string& dir, const std::string& path);

}  // namespace vks::web
