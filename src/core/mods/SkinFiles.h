#pragma once
// The skin manager's settings: the skin pictures of the launcher's Skins
// folder and the [Main] keys of vks.ini that hold the chosen layout.
#include <string>
#include <vector>

namespace vks::mods {

// At most this many pictures follow "Default" in the skin list.
inline constexpr size_t MaxSkinPictures = 99;

// Full paths (AppDir + "Skins/" + name) of the *.jpg files in the Skins
// folder, in the folder's listing order; an empty or missing folder gives none.
std::vector<std::string> SkinPictures(const std::string& AppDir);

// "label<row>x", "label<row>y", "label<row>color" for rows 1 to 7.
std::string LabelKey(int row, const char* what);
// Colour of a row's label when vks.ini names none.
std::string LabelColourDefault(int row);

// The keys Defaults deletes, in order ("disableskin" is not among them).
std::vector<std::string> SkinDefaultsKeys();

}  // namespace vks::mods
