/*
 * Works out the next free patch archive name for a base name. FindNextPatchName lists <base>.* in
 * the folder and adds the AlsoTaken names that match the same pattern. It reads a patch number
 * from the last two characters of each name with patchNumberOf, and the highest number plus one
 * gives the next name. No match at all gives <base>.pak, and matches that carry no number give
 * <base>.p00.
 */
#include "core/mods/PatchNames.h"

#include <algorithm>
#include <cstdio>

#include "platform/fs.h"

namespace vks::mods {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (unsigned char)s[b] <= ' ') ++b;
  while (e > b && (unsigned char)s[e - 1] <= ' ') --e;
  return s.substr(b, e - b);
}

// The patch number a found name stands for, or -1 when it stands for none:
// a last character that is not a digit (this passes over <base>.pak), or a
// digit after a character that is neither a letter nor a digit.
int patchNumberOf(const std::string& name) {
  // Examples: "strings.p07" gives 7 ('0' before the last digit), "strings.p12" gives 12, "a.p5"
  // gives 5, and "strings.pak" gives -1.
  if (name.size() < 2) return -1;
  char c1 = name[name.size() - 1];
  char c2 = name[name.size() - 2];
  if (!isDigit(c1)) return -1;
  if (isLetter(c2) || c2 == '0') return c1 - '0';
  if (isDigit(c2)) return (c2 - '0') * 10 + (c1 - '0');
  return -1;
}

}  // namespace

std::string PatchBaseOf(const std::string& FileName) {
  std::string name = vks::fs::extractFileName(FileName);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return trim(name);
}

PatchNameResult FindNextPatchName(const std::string& FileName, const std::string& Folder,
                                  const std::vector<std::string>& AlsoTaken) {
  PatchNameResult result;
  const std::string base = PatchBaseOf(FileName);
  // The pattern also matches <base>.pak itself; patchNumberOf passes over it, so a folder holding
  // only the base archive leads to .p00.
  auto found = vks::fs::find(vks::fs::includeTrailingSlash(Folder) + base + ".*");
  for (const auto& name : AlsoTaken)
    if (vks::fs::wildcardMatch(base + ".*", name)) found.push_back({name, vks::fs::AttrArchive});
  if (found.empty()) {
    result.NextPatchName = base + ".pak";
  } else {
    bool any = false;
    for (const auto& f : found) {
      if (f.name == "." || f.name == "..") continue;
      if (f.attributes == vks::fs::AttrDirectory) continue;
      int number = patchNumberOf(f.name);
      if (number < 0) continue;
      any = true;
      result.LastPatchNumber = std::max(result.LastPatchNumber, number);
    }
    if (!any) {
      result.NextPatchName = base + ".p00";
    } else if (result.LastPatchNumber >= 99) {
      result.Exhausted = true;
    } else {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".p%02d", result.LastPatchNumber + 1);
      result.NextPatchName = base + suffix;
    }
  }
  result.PatchBaseName = base;
  return result;
}

}  // namespace vks::mods
