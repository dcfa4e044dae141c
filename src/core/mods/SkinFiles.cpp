/*
 * Lists the skin pictures of the launcher's Skins folder and builds the vks.ini key names of the
 * skin layout.
 */
#include "core/mods/SkinFiles.h"

#include "platform/fs.h"

namespace vks::mods {

std::vector<std::string> SkinPictures(const std::string& AppDir) {
  std::vector<std::string> pictures;
  const std::string folder = AppDir + "Skins/";
  for (const auto& entry : vks::fs::find(folder + "*.jpg")) {
    if (entry.isDirectory() || entry.name == "." || entry.name == "..") continue;
    // The cap is checked before adding, so at most MaxSkinPictures paths come back and any later
    // files are ignored.
    if (pictures.size() == MaxSkinPictures) break;
    pictures.push_back(folder + entry.name);
  }
  return pictures;
}

std::string LabelKey(int row, const char* what) { return "label" + std::to_string(row) + what; }

std::string LabelColourDefault(int row) { return row <= 2 ? "clBlack" : "clSilver"; }

std::vector<std::string> SkinDefaultsKeys() {
  std::vector<std::string> keys = {"Skin"};
  // Order: Skin, label1x to label7x, label1y to label7y, Proporcional, label1color to label7color,
  // 23 keys in all.
  for (int row = 1; row <= 7; ++row) keys.push_back(LabelKey(row, "x"));
  for (int row = 1; row <= 7; ++row) keys.push_back(LabelKey(row, "y"));
  keys.push_back("Proporcional");
  for (int row = 1; row <= 7; ++row) keys.push_back(LabelKey(row, "color"));
  return keys;
}

}  // namespace vks::mods
