#include "platform/foldercache.h"

#include "platform/fs.h"

#include <algorithm>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vks::fs {

namespace {

// Folders kept at most; the cache starts afresh beyond it.
constexpr size_t MaxFolders = 256;
// Without a watch: a folder changed less than this long ago may change again
// within the same time stamp, unseen. Above the coarsest kernel clock tick.
constexpr int64_t RacyNanoseconds = 50'000'000;
constexpr uint32_t WatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool settled(const FolderStamp& s) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now) - std::max(nanoseconds(s.modified), nanoseconds(s.changed)) > RacyNanoseconds;
}

bool sameFolder(const FolderStamp& a, const FolderStamp& b) { return a.device == b.device && a.inode == b.inode; }

const char* osPath(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

bool nameOrder(const std::string& a, const std::string& b) { return nameLess(a, b); }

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

// The inotify descriptor of this process. One inherited over fork() is the
// parent's queue: reading it would take the parent's events, so the child
// drops it, and with it the names whose freshness it vouched for.
bool FolderCache::eventsReady() {
  const pid_t self = ::getpid();
  if (eventsOwner_ != self) {
    if (events_ >= 0) ::close(events_);
    events_ = -1;
    eventsFailed_ = false;
    eventsOwner_ = self;
    folders_.clear();
    foldersOfWatch_.clear();
  }
  if (events_ < 0 && !eventsFailed_) {
    events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    eventsFailed_ = events_ < 0;
  }
  return events_ >= 0;
}

void FolderCache::drainEvents() {
  if (!watching_ || !eventsReady()) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(events_, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {  // events were lost: nothing kept can be trusted
        reset();
        return;
      }
      applyEvent(e->wd, e->mask, e->len ? std::string(e->name) : std::string());
    }
  }
}

void FolderCache::applyEvent(int watch, uint32_t mask, const std::string& name) {
  auto keys = foldersOfWatch_.find(watch);
  if (keys == foldersOfWatch_.end()) return;
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
    forgetWatch(watch);
    return;
  }
  if (name.empty()) return;
  const bool added = mask & (IN_CREATE | IN_MOVED_TO);
  for (const std::string& folder : keys->second) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) continue;
    it->second.changedSinceStamp = true;
    applyName(it->second, name, added);
  }
}

void FolderCache::applyName(Names& names, const std::string& name, bool added) {
  const std::string folded = foldCase(name);
  if (added) {
    std::vector<std::string>& list = names.byFolded[folded];
    auto at = std::lower_bound(list.begin(), list.end(), name, nameOrder);
    if (at == list.end() || *at != name) list.insert(at, name);
  } else if (auto entry = names.byFolded.find(folded); entry != names.byFolded.end()) {
    std::vector<std::string>& list = entry->second;
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
    if (list.empty()) names.byFolded.erase(entry);
  }
}

int FolderCache::addWatch(const std::string& folder) {
  if (!watching_ || !eventsReady()) return -1;
  return ::inotify_add_watch(events_, osPath(folder), WatchedEvents);
}

void FolderCache::forget(Folders::iterator it) {
  const int watch = it->second.watch;
  const std::string folder = it->first;
  folders_.erase(it);
  auto keys = foldersOfWatch_.find(watch);
  if (keys == foldersOfWatch_.end()) return;
  keys->second.erase(std::remove(keys->second.begin(), keys->second.end(), folder), keys->second.end());
  if (keys->second.empty()) {
    foldersOfWatch_.erase(keys);
    ::inotify_rm_watch(events_, watch);
  }
}

void FolderCache::forgetWatch(int watch) {
  auto keys = foldersOfWatch_.find(watch);
  if (keys == foldersOfWatch_.end()) return;
  for (const std::string& folder : keys->second) folders_.erase(folder);
  foldersOfWatch_.erase(keys);
  ::inotify_rm_watch(events_, watch);  // gone already when the folder was deleted
}

// Drops the half of the folders used longest ago.
void FolderCache::dropLeastUsed() {
  std::vector<uint64_t> uses;
  uses.reserve(folders_.size());
  for (const auto& [folder, names] : folders_) uses.push_back(names.lastUse);
  auto middle = uses.begin() + ptrdiff_t(uses.size() / 2);
  std::nth_element(uses.begin(), middle, uses.end());
  const uint64_t keepFrom = *middle;
  for (auto it = folders_.begin(); it != folders_.end();) {
    auto next = std::next(it);
    if (it->second.lastUse < keepFrom) forget(it);
    it = next;
  }
}

void FolderCache::reset() {
  folders_.clear();
  foldersOfWatch_.clear();
  if (events_ >= 0) ::close(events_);  // drops every watch with it
  events_ = -1;
}

FolderCache::Names* FolderCache::current(const std::string& folder) {
  drainEvents();
  auto stamp = folderStamp(folder);
  auto it = folders_.find(folder);
  if (!stamp) {
    if (it != folders_.end()) forget(it);
    return nullptr;
  }
  std::optional<FolderStamp> ownAfter;
  if (it != folders_.end()) {
    Names& names = it->second;
    if (usable(names, *stamp)) {
      names.lastUse = ++useClock_;
      return &names;
    }
    ownAfter = names.ownAfter;
    forget(it);
  }
  Names* names = read(folder, *stamp, ownAfter);
  if (names) names->lastUse = ++useClock_;
  return names;
}

bool FolderCache::usable(Names& names, const FolderStamp& stamp) {
  if (names.watch >= 0) {
    if (!sameFolder(names.stamp, stamp)) return false;
    // Changed: fine when the watch told us of changes; a change without
    // events came from elsewhere, and the folder is read again.
    if (names.stamp == stamp) return true;
    if (!names.changedSinceStamp) return false;
    names.stamp = stamp;
    names.changedSinceStamp = false;
    return true;
  }
  if (names.stale || !(names.stamp == stamp)) return false;
  if (names.settledRead) return true;
  // Left so by our own change: trusted until the folder has settled, and
  // then read once more for what another process did within that time stamp.
  return names.ownAfter && *names.ownAfter == stamp && !settled(stamp);
}

// Reads the folder; the watch comes first, so that a change made while it is
// read arrives as an event and is applied after it.
FolderCache::Names* FolderCache::read(const std::string& folder, const FolderStamp& stamp,
                                      const std::optional<FolderStamp>& ownAfter) {
  if (folders_.size() >= MaxFolders) dropLeastUsed();
  const int watch = addWatch(folder);
  DIR* dir = ::opendir(osPath(folder));
  if (!dir) {
    if (watch >= 0 && !foldersOfWatch_.count(watch)) ::inotify_rm_watch(events_, watch);
    return nullptr;
  }
  ++reads_;
  Names names;
  names.stamp = stamp;
  names.watch = watch;
  names.settledRead = settled(stamp);
  names.ownAfter = ownAfter;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.byFolded[foldCase(name)].push_back(std::move(name));
  }
  ::closedir(dir);
  for (auto& [folded, list] : names.byFolded)
    if (list.size() > 1) std::sort(list.begin(), list.end(), nameOrder);
  if (watch >= 0) foldersOfWatch_[watch].push_back(folder);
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

std::optional<std::vector<std::string>> FolderCache::startingWith(const std::string& folder,
                                                                  const std::string& prefix) {
  std::lock_guard lock(mutex_);
  Names* names = current(folder);
  if (!names) return std::nullopt;
  const std::string folded = foldCase(prefix);
  std::vector<std::string> out;
  for (auto it = names->byFolded.lower_bound(folded);
       it != names->byFolded.end() && it->first.compare(0, folded.size(), folded) == 0; ++it)
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

void FolderCache::noteChanged(const std::string& folder, const std::string& name, bool added,
                              const std::optional<FolderStamp>& before) {
  const auto after = folderStamp(folder);
  std::lock_guard lock(mutex_);
  drainEvents();  // a watched folder has heard of the change by now
  auto it = folders_.find(folder);
  if (it == folders_.end() || it->second.watch >= 0) return;
  Names& names = it->second;
  // The names held just before the change when the folder was as they say,
  // or as our change that began at the same stamp (a rename within the
  // folder) left it.
  const bool held = !names.stale && (names.settledRead || names.ownAfter == names.stamp);
  const bool asBefore = before && (names.stamp == *before || (names.ownBefore == before && names.ownAfter == after));
  if (held && asBefore && after && !name.empty()) {
    applyName(names, name, added);
    names.stamp = *after;
    names.settledRead = false;
  } else {
    names.stale = true;
  }
  names.ownBefore = before;
  names.ownAfter = after;
}

void FolderCache::clear() {
  std::lock_guard lock(mutex_);
  reset();
}

void FolderCache::setWatching(bool on) {
  std::lock_guard lock(mutex_);
  reset();
  watching_ = on;
}

FolderChange::FolderChange(const std::string& path) {
  const std::string entry = excludeTrailingSlash(path);
  folder_ = extractFilePath(entry);
  name_ = extractFileName(entry);
  before_ = folderStamp(folder_);
}

}  // namespace vks::fs
