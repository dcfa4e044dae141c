#include "platform/foldercache.h"

#include "platform/fs.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace vks::fs {

namespace {

// Folders kept at most; the cache starts afresh beyond it.
constexpr size_t MaxFolders = 256;
// A folder changed less than this long ago may change again unseen.
constexpr int64_t RacyNanoseconds = 50'000'000;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool settled(const FolderStamp& s) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now) - std::max(nanoseconds(s.modified), nanoseconds(s.changed)) > RacyNanoseconds;
}

const char* osPath(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

void insertSorted(std::vector<std::string>& names, const std::string& name) {
  auto at = std::lower_bound(names.begin(), names.end(), name,
                             [](const std::string& a, const std::string& b) { return nameLess(a, b); });
  if (at == names.end() || *at != name) names.insert(at, name);
}

}  // namespace

bool FolderStamp::operator==(const FolderStamp& o) const {
  return device == o.device && inode == o.inode && sameTime(modified, o.modified) && sameTime(changed, o.changed) &&
         size == o.size && links == o.links;
}

std::optional<FolderStamp> folderStamp(const std::string& folder) {
  struct stat st;
  if (::stat(osPath(folder), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size, st.st_nlink};
}

FolderCache& FolderCache::instance() {
  static FolderCache cache;
  return cache;
}

FolderCache::Names* FolderCache::current(const std::string& folder) {
  auto stamp = folderStamp(folder);
  if (!stamp) {
    folders_.erase(folder);
    return nullptr;
  }
  auto it = folders_.find(folder);
  if (it != folders_.end() && it->second.trusted && it->second.stamp == *stamp) return &it->second;
  DIR* dir = ::opendir(osPath(folder));
  if (!dir) return nullptr;
  Names names;
  names.stamp = *stamp;
  names.trusted = settled(*stamp);
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.byFolded[foldCase(name)].push_back(std::move(name));
  }
  ::closedir(dir);
  for (auto& [folded, list] : names.byFolded)
    if (list.size() > 1)
      std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) { return nameLess(a, b); });
  if (folders_.size() >= MaxFolders && it == folders_.end()) folders_.clear();
  return &(folders_[folder] = std::move(names));
}

std::optional<std::string> FolderCache::find(const std::string& folder, const std::string& name) {
  std::lock_guard lock(mutex_);
  Names* names = current(folder);
  if (!names) return std::nullopt;
  auto it = names->byFolded.find(foldCase(name));
  if (it == names->byFolded.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

std::vector<std::string> FolderCache::matching(const std::string& folder, const std::string& name) {
  std::lock_guard lock(mutex_);
  Names* names = current(folder);
  if (!names) return {};
  auto it = names->byFolded.find(foldCase(name));
  return it == names->byFolded.end() ? std::vector<std::string>{} : it->second;
}

void FolderCache::update(const std::string& folder, const std::string& name, bool added,
                         const std::optional<FolderStamp>& before) {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(folder);
  if (it == folders_.end()) return;
  auto after = folderStamp(folder);
  if (!before || !after || !(it->second.stamp == *before)) {
    folders_.erase(it);
    return;
  }
  std::vector<std::string>& list = it->second.byFolded[foldCase(name)];
  if (added) {
    insertSorted(list, name);
  } else {
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
  }
  it->second.stamp = *after;
  it->second.trusted = true;  // our own change, applied in place
}

void FolderCache::noteAdded(const std::string& folder, const std::string& name,
                            const std::optional<FolderStamp>& before) {
  update(folder, name, true, before);
}

void FolderCache::noteRemoved(const std::string& folder, const std::string& name,
                              const std::optional<FolderStamp>& before) {
  update(folder, name, false, before);
}

void FolderCache::clear() {
  std::lock_guard lock(mutex_);
  folders_.clear();
}

FolderChange::FolderChange(const std::string& path) {
  std::string entry = excludeTrailingSlash(path);
  folder_ = extractFilePath(entry);
  name_ = extractFileName(entry);
  before_ = folderStamp(folder_);
}

}  // namespace vks::fs
