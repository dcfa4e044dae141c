/*
 * Finds the mods below <AppDir>FanMods/ and describes each, and also holds the small helpers the
 * mod list needs: the placeholder picture, a description's web address, which list items are
 * ticked, and bringing records back from <SaveGamesDir>sys/. ScanModFolders first lets
 * recoverStagingFolders finish or report cut-off installs, so finished ones are listed like any
 * other folder. It then keeps a folder as a mod only when hasPatchArchive finds an archive, and
 * builds its entry with describeMod. BringBackRecords checks both sys copies with the same
 * PatchPathRule the removal uses before it writes anything to the launcher folder.
 */
#include "core/mods/ModList.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "files/AtomicFile.h"
#include "core/mods/FolderListing.h"
#include "core/mods/ModRecords.h"
#include "core/mods/ModRemoval.h"
#include "core/web/WebAddresses.h"
#include "core/zip/ZipExtract.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

std::string unreadableText(const std::string& folder, int error) { return folder + ": " + std::strerror(error); }

// Without regard to case; bytes that are not UTF-8 compare as they are.
bool sameText(const std::string& a, const std::string& b) { return fs::sameNameIgnoringCase(a, b); }

// A mod folder's patch archives lie in common/ or compiled/ as *.p0x. A
// folder that cannot be listed is named in unreadable when no archive is
// found in the other.
bool hasPatchArchive(const std::string& dir, const std::vector<FolderEntry>& entries, std::string& unreadable) {
  // common/ is tried before compiled/; the first archive found ends the search, so when compiled/
  // has one, an unlistable common/ is not reported.
  for (const char* sub : {"common", "compiled"}) {
    const FolderEntry* folder = FirstMatch(entries, sub, false);
    if (!folder) continue;
    int error = 0;
    if (FirstMatch(ListFolder(dir + folder->Name, error), "*.p0x", true)) return true;
    // Only the first failure is kept, as "<folder>/: <reason>".
    if (error && unreadable.empty()) unreadable = unreadableText(dir + folder->Name + "/", error);
  }
  return false;
}

ModFolder describeMod(const std::string& dir, const std::string& folderName, const std::vector<FolderEntry>& entries) {
  ModFolder mod;
  mod.Dir = dir;
  // Each default name is used even when no such file exists: example.jpg for the picture,
  // readme.rtf for the description.
  const FolderEntry* pic = FirstMatch(entries, "*.jpg", true);
  mod.Pic = dir + (pic ? pic->Name : "example.jpg");
  // readme.rtf wins over any *.txt.
  const FolderEntry* readme = FirstMatch(entries, "readme.rtf", true);
  if (!readme) readme = FirstMatch(entries, "*.txt", true);
  mod.Readme = dir + (readme ? readme->Name : "readme.rtf");
  const FolderEntry* names = FirstMatch(entries, "ModName.ini", true);
  // A ModName.ini without [Name] Caption gives "test", not the folder name.
  mod.DisplayName = names ? vks::ini::readString(dir + names->Name, "Name", "Caption", "test") : folderName;
  return mod;
}

// Rejects an empty line or any byte below 0x20, tab included; a record with no lines passes.
bool validModLines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (line.empty()) return false;
    for (unsigned char c : line)
      if (c < 0x20) return false;
  }
  return true;
}

// Only Outside rejects: OtherName lines pass here. With GameDir empty every line is Outside, so
// only an empty fdm.dat passes.
bool validFileLines(const std::vector<std::string>& lines, const std::string& GameDir) {
  const PatchPathRule rule(GameDir);
  for (const auto& line : lines)
    if (rule.check(line) == PatchPathCheck::Outside) return false;
  return true;
}

}  // namespace

// The error variable is reused by each ListFolder call below, and Report counts every entry,
// skipped ones too, so its steps add up to what begin announced.
ModScan ScanModFolders(const std::string& AppDir, RunReport* Report) {
  ModScan scan;
  const std::string fanMods = vks::fs::includeTrailingSlash(fs::resolve(AppDir + "FanMods"));
  scan.Unfinished = vks::files::recoverStagingFolders(fanMods).problems;
  auto unreadable = [&](const std::string& text) {
    scan.Unreadable.push_back(text);
    if (Report) Report->message(MessageLevel::Error, "Cannot read " + text);
  };
  int error = 0;
  const auto entries = ListFolder(fanMods, error);
  // A missing FanMods (ENOENT) gives an empty scan, not an error.
  if (error && error != ENOENT) unreadable(unreadableText(fanMods, error));
  if (Report) Report->begin(entries.size());
  for (const auto& e : entries) {
    if (Report) Report->step(1);
    if (!e.Folder) continue;  // files and links are passed over
    if (vks::files::isStagingFolderName(e.Name)) continue;  // an install under way
    const std::string dir = fanMods + e.Name + "/";
    const auto inside = ListFolder(dir, error);
    if (error) {
      unreadable(unreadableText(dir, error));
      continue;
    }
    if (inside.empty()) {
      // The folder is deleted only when isDirectoryEmpty confirms the empty listing; Removed gets
      // the path without the trailing slash.
      if (fs::isDirectoryEmpty(dir) && fs::removeDirectory(dir)) scan.Removed.push_back(fanMods + e.Name);
      continue;
    }
    std::string why;
    if (hasPatchArchive(dir, inside, why))
      scan.Mods.push_back(describeMod(dir, e.Name, inside));
    else if (!why.empty())
      unreadable(why);
  }
  return scan;
}

std::string PlaceholderPicture(const std::string& AppDir) {
  for (const char* name : {"none.png", "none.gif", "none.jpg"})
    if (fs::fileExists(AppDir + name)) return fs::resolve(AppDir + name);
  return {};
}

std::string ExtractURL(const std::string& Text) {
  const size_t at = Text.find("http://");
  return vks::links::addressAt(Text, at == std::string::npos ? 0 : at);
}

std::string AddressToOpen(const std::string& URL) {
  if (URL.size() >= 4 && sameText(URL.substr(0, 4), "www.")) return "http://" + URL;
  return URL;
}

// Item texts carry the leading blank of ItemText(), so each line is prefixed with " ". For texts
// {" Foo", " Bar", " foo"}, emplace keeps index 0 for "foo", so line "FOO" ticks 0 only; a line
// repeated in flm.dat adds its index twice.
std::vector<int> InstalledItems(const std::vector<std::string>& ItemTexts, const std::vector<std::string>& ModLines) {
  std::unordered_map<std::string, int> firstItem;
  firstItem.reserve(ItemTexts.size());
  for (size_t i = 0; i < ItemTexts.size(); ++i) firstItem.emplace(fs::foldCase(ItemTexts[i]), int(i));
  std::vector<int> ticked;
  for (const auto& line : ModLines)
    if (auto it = firstItem.find(fs::foldCase(" " + line)); it != firstItem.end()) ticked.push_back(it->second);
  return ticked;
}

bool BringBackRecords(const std::string& AppDir, const std::string& SaveGamesDir, const std::string& GameDir) {
  const std::string sys = SaveGamesDir + "sys/";
  if (!fs::fileExists(sys + ModListRecord) || !fs::fileExists(sys + FileListRecord)) return false;
  // Nothing is copied when the launcher folder already has both records.
  if (fs::fileExists(AppDir + ModListRecord) && fs::fileExists(AppDir + FileListRecord)) return false;
  auto modText = fs::readFile(sys + ModListRecord);
  auto fileText = fs::readFile(sys + FileListRecord);
  // Both copies are read before anything is written, so that one unreadable copy stops both.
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
