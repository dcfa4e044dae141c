#include "core/mods/ModList.h"

#include <QString>
#include <sys/stat.h>

#include "core/files/AtomicFile.h"
#include "core/mods/ModRecords.h"
#include "core/mods/ModRemoval.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

bool sameText(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(fs::resolve(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The first file matching folderAndPattern, as it is named on disk.
std::string firstFile(const std::string& folderAndPattern) {
  for (const auto& e : fs::find(folderAndPattern))
    if (!e.isDirectory()) return fs::resolve(fs::extractFilePath(folderAndPattern)) + e.name;
  return {};
}

bool hasPatchArchive(const std::string& dir) {
  return !firstFile(dir + "common/*.p0x").empty() || !firstFile(dir + "compiled/*.p0x").empty();
}

ModFolder describeMod(const std::string& dir, const std::string& folderName) {
  ModFolder mod;
  mod.Dir = dir;
  mod.Pic = firstFile(dir + "*.jpg");
  if (mod.Pic.empty()) mod.Pic = dir + "example.jpg";
  if (fs::fileExists(dir + "readme.rtf"))
    mod.Readme = fs::resolve(dir + "readme.rtf");
  else
    mod.Readme = firstFile(dir + "*.txt");
  if (mod.Readme.empty()) mod.Readme = dir + "readme.rtf";
  const std::string names = dir + "ModName.ini";
  mod.DisplayName =
      fs::fileExists(names) ? vks::ini::readString(fs::resolve(names), "Name", "Caption", "test") : folderName;
  return mod;
}

size_t cutAt(const std::string& text, const std::string& mark) {
  size_t at = text.find(mark);
  return at == std::string::npos ? text.size() : at;
}

bool validModLines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (line.empty()) return false;
    for (unsigned char c : line)
      if (c < 0x20) return false;
  }
  return true;
}

bool validFileLines(const std::vector<std::string>& lines, const std::string& GameDir) {
  for (const auto& line : lines)
    if (CheckPatchPath(line, GameDir, {}) == PatchPathCheck::Outside) return false;
  return true;
}

}  // namespace

ModScan ScanModFolders(const std::string& AppDir, RunReport* Report) {
  ModScan scan;
  const std::string fanMods = AppDir + "FanMods/";
  const auto entries = fs::find(fanMods + "*.*");
  if (Report) Report->begin(entries.size());
  for (const auto& e : entries) {
    if (Report) Report->step(1);
    const std::string path = fanMods + e.name;
    if (!e.isDirectory() || isLink(path)) continue;
    if (fs::isDirectoryEmpty(path)) {
      if (fs::removeDirectory(path)) scan.Removed.push_back(path);
      continue;
    }
    const std::string dir = fs::resolve(path) + "/";
    if (hasPatchArchive(dir)) scan.Mods.push_back(describeMod(dir, e.name));
  }
  return scan;
}

std::string PlaceholderPicture(const std::string& AppDir) {
  for (const char* name : {"none.png", "none.gif", "none.jpg"})
    if (fs::fileExists(AppDir + name)) return fs::resolve(AppDir + name);
  return {};
}

std::string ExtractURL(const std::string& Text) {
  try {
    std::string rest = Text;
    size_t at = rest.find("http://");
    if (at != std::string::npos) rest.erase(0, at);
    rest.resize(cutAt(rest, "\r\n"));
    rest.resize(cutAt(rest, ">"));
    rest.resize(cutAt(rest, " "));
    return rest;
  } catch (...) {
    return "none";
  }
}

std::string AddressToOpen(const std::string& URL) {
  if (URL.size() >= 4 && sameText(URL.substr(0, 4), "www.")) return "http://" + URL;
  return URL;
}

std::vector<int> InstalledItems(const std::vector<std::string>& ItemTexts, const std::vector<std::string>& ModLines) {
  std::vector<int> ticked;
  for (const auto& line : ModLines)
    for (size_t i = 0; i < ItemTexts.size(); ++i)
      if (sameText(ItemTexts[i], " " + line)) {
        ticked.push_back(int(i));
        break;
      }
  return ticked;
}

bool BringBackRecords(const std::string& AppDir, const std::string& SaveGamesDir, const std::string& GameDir) {
  const std::string sys = SaveGamesDir + "sys/";
  if (!fs::fileExists(sys + ModListRecord) || !fs::fileExists(sys + FileListRecord)) return false;
  if (fs::fileExists(AppDir + ModListRecord) && fs::fileExists(AppDir + FileListRecord)) return false;
  auto modText = fs::readFile(sys + ModListRecord);
  auto fileText = fs::readFile(sys + FileListRecord);
  if (!modText || !fileText) return false;
  if (!validModLines(ReadRecordLines(sys + ModListRecord)) ||
      !validFileLines(ReadRecordLines(sys + FileListRecord), GameDir))
    return false;
  // fdm.dat first: it is what the removal acts on.
  bool copied = false;
  if (!fs::fileExists(AppDir + FileListRecord)) {
    vks::files::writeFileAtomically(fs::resolve(AppDir + FileListRecord), *fileText);
    copied = true;
  }
  if (!fs::fileExists(AppDir + ModListRecord)) {
    vks::files::writeFileAtomically(fs::resolve(AppDir + ModListRecord), *modText);
    copied = true;
  }
  return copied;
}

}  // namespace vks::mods
