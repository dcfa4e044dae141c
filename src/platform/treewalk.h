#pragma once
// Walks of folder trees that never follow a symbolic link: a link is an entry
// of its own (deleting it deletes the link), a folder is opened relative to
// its parent without following links, and a folder met again below itself
// (a bind mount) is skipped, so no walk loops or leaves the tree it was given.
#include <functional>
#include <string>

namespace vks::fs {

// Every regular file in and below folder gets the archive attribute alone
// (writable, stored word archive). Folders and links stay as they are;
// failures of single entries are ignored. onEntry, when given, is called
// after each entry at any depth.
void setArchiveOnlyBelow(const std::string& folder, const std::function<void()>& onEntry = {});

// Deletes what is in folder, entry by entry in listing order: a subfolder
// with everything below it (and the subfolder), any other entry by deleting
// it, which fails for a read-only file unless clearAttributes gave every entry
// the archive attribute alone first. The result is that of the last entry
// handled; stopOnFailure ends at the first failure. removeRoot then removes
// folder itself. A folder the user may not write or list is made so before
// its contents go (its mode comes back when it stays). False when folder is
// not a folder. A link in place of folder is deleted as a link (removeRoot)
// or left alone (false). onEntry, when given, is called after each entry
// handled at any depth.
bool removeFolderContents(const std::string& folder, bool clearAttributes, bool stopOnFailure, bool removeRoot,
                          const std::function<void()>& onEntry = {});

// Deletes a file, a link or a folder with everything below it, read-only
// files included, calling onEntry after each entry below a folder. True when
// it is gone; false when it was missing.
bool removeTree(const std::string& path, const std::function<void()>& onEntry = {});

}  // namespace vks::fs
