/*
 * Reads a folder back as a sorted map for before-and-after comparisons, and looks for leftovers of
 * the atomic writer.
 */
#include "support/FileTree.h"

#include <filesystem>

#include "files/AtomicFile.h"
#include "support/TempDir.h"

namespace vks::test {

Tree snapshot(const std::string& folder) {
  namespace stdfs = std::filesystem;
  // Length cut from each entry path: "d" and "d/" both give 2, so "d/x" is stored as "x".
  const size_t prefix = folder.size() + (folder.empty() || folder.back() == '/' ? 0 : 1);
  Tree tree;
  // Errors end the walk instead of throwing, so a missing folder yields an empty tree.
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    tree[path.substr(prefix)] = it->is_symlink() ? "<link>" : it->is_directory() ? "<dir>" : readAll(path);
  }
  return tree;
}

bool holdsTemporary(const std::string& folder) {
  for (const auto& name : namesIn(folder))
    if (files::isTemporaryName(name)) return true;
  return false;
}

}  // namespace vks::test
