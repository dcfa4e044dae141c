/*
 * Wraps FindNextPatchName for the launcher: picks the folder to search, then copies the outcome
 * into the NextPatchName and PatchBaseName globals.
 */
#include "launcher/NextPatchName.h"

#include "launcher/LauncherGlobals.h"

namespace vks::launcher {

namespace {
// Blank means every byte is at most a space, so an empty string counts as blank. The unsigned cast
// keeps bytes above 127 from counting as blank.
bool isBlank(const std::string& s) {
  for (char c : s)
    if ((unsigned char)c > ' ') return false;
  return true;
}
}  // namespace

vks::mods::PatchNameResult ApplyNextPatchName(const std::string& FileName, const std::string& Folder) {
  // Cleared first, so the globals never keep names from an earlier call while this one runs.
  NextPatchName.clear();
  PatchBaseName.clear();
  std::string folder = isBlank(Folder) ? GameDir + "Data/" : Folder;
  vks::mods::PatchNameResult result = vks::mods::FindNextPatchName(FileName, folder);
  NextPatchName = result.NextPatchName;
  PatchBaseName = result.PatchBaseName;
  return result;
}

}  // namespace vks::launcher
