#pragma once
// A fresh folder below the system's temporary folder, removed with everything
// in it when the object goes out of scope. A folder in memory lives on a
// memory file system (/dev/shm) where there is one: a test that kills its
// writers needs no disk under them, and its flushes do not wait behind the
// machine's other writes.
#include <set>
#include <string>

namespace vks::test {

enum class TempPlace { Disk, Memory };

// The folder below which TempPlace::Memory folders go: a writable memory file
// system that may run programs, else the system's temporary folder.
std::string memoryTempBase();

class TempDir {
public:
  explicit TempDir(TempPlace place = TempPlace::Disk);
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
