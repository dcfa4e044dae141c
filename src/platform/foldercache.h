#pragma once
// Names of the folders that name lookups visit, folded, so that resolving or
// creating many names in one folder does not read the folder again for each.
// A folder's names are reused while its identity, modification and change
// times, size and link count stay the same; our own creates, renames and
// deletes update them in place (see FolderChange). Names read while the
// folder changed moments ago are read again at their next use, as a further
// change within the same time stamp would not show.
#include <ctime>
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

  // Our own change of one name in folder: applied in place when the folder
  // had the stamp `before` (nothing else changed it meanwhile), else the
  // folder is read again at its next use.
  void noteAdded(const std::string& folder, const std::string& name, const std::optional<FolderStamp>& before);
  void noteRemoved(const std::string& folder, const std::string& name, const std::optional<FolderStamp>& before);
  void clear();

private:
  struct Names {
    FolderStamp stamp;
    bool trusted = false;
    std::unordered_map<std::string, std::vector<std::string>> byFolded;
  };
  Names* current(const std::string& folder);
  void update(const std::string& folder, const std::string& name, bool added,
              const std::optional<FolderStamp>& before);

  std::mutex mutex_;
  std::unordered_map<std::string, Names> folders_;
};

// Records one of our own changes to a folder entry: construct before the
// change, call added() or removed() after it succeeded.
class FolderChange {
public:
  explicit FolderChange(const std::string& path);
  void added() { FolderCache::instance().noteAdded(folder_, name_, before_); }
  void removed() { FolderCache::instance().noteRemoved(folder_, name_, before_); }

private:
  std::string folder_;
  std::string name_;
  std::optional<FolderStamp> before_;
};

}  // namespace vks::fs
