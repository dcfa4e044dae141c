#pragma once
// A fresh folder, removed with everything in it when the object goes out of
// scope. It lives on a memory file system (/dev/shm) where there is one: what
// a test proves needs no disk under it (a killed writer leaves the page cache
// whole), and its flushes then do not wait behind the machine's other writes.
// A test about the disk itself asks for TempPlace::Disk, below the system's
// temporary folder.
#include <set>
#include <string>

namespace vks::test {

enum class TempPlace { Memory, Disk };

// The folder below which TempPlace::Memory folders go: a writable memory file
// system that may run programs and has room, else the system's temporary folder.
std::string memoryTempBase();

class TempDir {
public:
  explicit TempDir(TempPlace place = TempPlace::Memory);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + relative
  std::string operator/(const std::string& relative) const { return path_ + relative; }
  // Writes a file below the folder (creating its folders) and returns its path.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;

private:
  std::string path_;
};

// The names in folder (without "." and ".."); none when it can not be read.
std::set<std::string> namesIn(const std::string& folder);

}  // namespace vks::test
