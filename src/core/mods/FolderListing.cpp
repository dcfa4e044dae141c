/*
 * Lists one folder through opendir and readdir, then returns its entries ordered by their
 * upper-cased UTF-8 names. Each entry's kind comes from the listing's d_type, and lstat runs only
 * when the listing reports the kind as unknown. Only a link gets a second stat, which follows it
 * to see whether it ends in a regular file. FirstMatch scans such a list in that order, so the
 * match it returns is the first one by that case-blind order.
 */
#include "core/mods/FolderListing.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/fs.h"

namespace vks::mods {

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  int error = 0;
  return ListFolder(folder, error);
}

std::vector<FolderEntry> ListFolder(const std::string& folder, int& error) {
  error = 0;
  std::vector<FolderEntry> entries;
  const std::string path = vks::fs::includeTrailingSlash(vks::fs::resolve(folder));
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    error = errno;
    return entries;
  }
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first; a nonzero
    // errno after a null then marks a failed listing.
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) {
      if (errno) error = errno;
      break;
    }
    FolderEntry e;
    e.Name = d->d_name;
    if (e.Name == "." || e.Name == "..") continue;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      // lstat rather than stat, so that a link is classed as a link and not as what it points to.
      if (::lstat((path + e.Name).c_str(), &st) != 0) {
        if (errno != ENOENT && !error) error = errno;  // gone since the listing: not there
        continue;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    e.Folder = type == DT_DIR;
    e.Link = type == DT_LNK;
    e.File = type == DT_REG;
    // Following the link only changes File: a link to a regular file gets File true, a link to a
    // folder keeps Folder false, and a dangling link gets neither.
    if (e.Link) {
      struct stat st;
      e.File = ::stat((path + e.Name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  // Each upper-cased key is built once and paired with the entry's index, so the sort moves small
  // pairs. For example, "b", "A" and "a.txt" get the keys "B", "A" and "A.TXT" and come out as A,
  // a.txt, b.
  std::vector<std::pair<QString, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(QString::fromUtf8(entries[i].Name).toUpper(), i);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  return sorted;
}

const FolderEntry* FirstMatch(const std::vector<FolderEntry>& entries, const std::string& pattern, bool files) {
  for (const auto& e : entries)
    if ((files ? e.File : e.Folder) && vks::fs::wildcardMatch(pattern, e.Name)) return &e;
  return nullptr;
}

}  // namespace vks::mods
