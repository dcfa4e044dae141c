#pragma once
// Next free patch archive name of a base name: <base>.pak when no file of
// that base exists, else <base>.p00, <base>.p01 ... after the highest number
// found.
//
// Numbers run from 0 to 99 only: the reading of a name looks at its last two
// characters, and the game loads .p00 to .p99. When .p99 is taken there is
// no next name: NextPatchName is empty and Exhausted is set, and callers
// must refuse to add another patch of that base (they never write .p100,
// which the reading would take for number 0, nor overwrite .p99).
#include <string>
#include <vector>

namespace vks::mods {

struct PatchNameResult {
  std::string NextPatchName;  // file name only; empty when Exhausted
  std::string PatchBaseName;
  int LastPatchNumber = 0;
  bool Exhausted = false;
};

// The base name of FileName: its name part without the extension, trimmed
// of blanks and control characters.
std::string PatchBaseOf(const std::string& FileName);

// Searches Folder (trailing '/' or not) for <base>.* and works out the next
// name. Folder must not be empty. AlsoTaken names files that count as if they
// were in Folder already (patches about to be copied there).
PatchNameResult FindNextPatchName(const std::string& FileName, const std::string& Folder,
                                  const std::vector<std::string>& AlsoTaken = {});

}  // namespace vks::mods
