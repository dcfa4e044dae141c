#pragma once
// The entries of one folder as its own listing gives them (no stat of each
// entry where the listing tells the kind), sorted by name without regard to
// letter case, the order Windows lists a folder in. For walks over many
// entries: mod folders, savegame folders.
#include <string>
#include <vector>

namespace vks::mods {

struct FolderEntry {
  std::string Name;
  bool Folder = false;  // a real folder, never a link to one
  bool Link = false;
  bool File = false;    // a regular file, or a link to one
};

// A missing or unreadable folder gives an empty list. "." and ".." never come.
std::vector<FolderEntry> ListFolder(const std::string& folder);
// The same; error is 0 when the folder was listed whole, else why not
// (ENOENT for a missing folder).
std::vector<FolderEntry> ListFolder(const std::string& folder, int& error);

// The first entry whose name matches the wildcard pattern (letter case aside).
const FolderEntry* FirstMatch(const std::vector<FolderEntry>& entries, const std::string& pattern, bool files);

}  // namespace vks::mods
