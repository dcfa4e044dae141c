#pragma once
// Names of the folders that name lookups visit, folded, so that resolving or
// creating many names in one folder does not read the folder again for each.
//
// A folder read into the cache gets an inotify watch first; every create,
// delete and rename in it, ours or another process's, then arrives as an
// event and is applied to the kept names before the next lookup, so the names
// stay exact without reading the folder again however fast it changes. A
// folder whose time stamps change without an event (a network file system
// changed elsewhere) is read again.
//
// Without a watch (inotify unavailable, out of watches, or switched off) the
// names are kept while the folder's identity, modification and change times,
// size and link count stay the same. Our own changes are applied to the kept
// names like events, as long as the folder was as the names say just before
// the change. Names read, or changed by us, within the time stamp granularity
// of the folder's last change could miss a change another process made
// within that same time stamp: names read so after another process's change
// are read again at each lookup, and names our own change left so are read
// once more at the first lookup after the folder has settled.
//
// At most 256 folders are kept: beyond that, the half used longest ago
// is dropped (with their watches), so folders in use stay.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace vks::fs {

struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  off_t size = 0;
  nlink_t links = 0;
  bool operator==(const FolderStamp& o) const;
};
// The stamp of a folder ("" is the working folder); nullopt when it is none.
std::optional<FolderStamp> folderStamp(const std::string& folder);

class FolderCache {
public:
  static FolderCache& instance();

  // The name on disk that matches name without regard to case (the first in
  // listing order when several do), if any.
  std::optional<std::string> find(const std::string& folder, const std::string& name);
  // Every name on disk that matches name without regard to case, in listing order.
  std::vector<std::string> matching(const std::string& folder, const std::string& name);
  // Every name on disk whose folded form starts with the folded prefix, in
  // no particular order; nullopt when the folder cannot be read.
  std::optional<std::vector<std::string>> startingWith(const std::string& folder, const std::string& prefix);

  // Our own change of a name in folder, after it succeeded; before is the
  // folder's stamp taken just before the change.
  void noteChanged(const std::string& folder, const std::string& name, bool added,
                   const std::optional<FolderStamp>& before);
  void clear();
  // Watches on (the default) or off; off, the cache follows the time stamps
  // alone, as where inotify is not available. Starts afresh.
  void setWatching(bool on);

  // Folder reads so far (a full listing each), for tests of the cache itself.
  uint64_t reads() const { return reads_.load(); }

private:
  struct Names {
    FolderStamp stamp;
    int watch = -1;                  // -1: no watch, the stamp rule alone
    bool changedSinceStamp = false;  // with a watch: events applied since the stamp was taken
    // Without a watch:
    bool settledRead = false;  // read after the folder had settled
    bool stale = false;        // to be read again at the next lookup
    std::optional<FolderStamp> ownAfter;   // the stamp our last change left
    std::optional<FolderStamp> ownBefore;  // the stamp before that change
    uint64_t lastUse = 0;
    std::map<std::string, std::vector<std::string>> byFolded;
  };
  using Folders = std::unordered_map<std::string, Names>;

  Names* current(const std::string& folder);
  bool usable(Names& names, const FolderStamp& stamp);
  Names* read(const std::string& folder, const FolderStamp& stamp, const std::optional<FolderStamp>& ownAfter);
  bool eventsReady();
  void drainEvents();
  void applyEvent(int watch, uint32_t mask, const std::string& name);
  static void applyName(Names& names, const std::string& name, bool added);
  int addWatch(const std::string& folder);
  void forget(Folders::iterator it);
  void forgetWatch(int watch);
  void dropLeastUsed();
  void reset();

  std::mutex mutex_;
  Folders folders_;
  std::unordered_map<int, std::vector<std::string>> foldersOfWatch_;
  int events_ = -1;       // inotify descriptor of this process
  pid_t eventsOwner_ = 0;  // the process that made it (a forked child must not read it)
  bool eventsFailed_ = false;
  bool watching_ = true;
  uint64_t useClock_ = 0;
  std::atomic<uint64_t> reads_ = 0;
};

// Records one of our own changes to a folder entry: construct before the
// change, call added() or removed() after it succeeded.
class FolderChange {
public:
  explicit FolderChange(const std::string& path);
  void added() { FolderCache::instance().noteChanged(folder_, name_, true, before_); }
  void removed() { FolderCache::instance().noteChanged(folder_, name_, false, before_); }

private:
  std::string folder_;
  std::string name_;
  std::optional<FolderStamp> before_;
};

}  // namespace vks::fs
