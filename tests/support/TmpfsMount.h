#pragma once
// A tmpfs mounted on a folder for the life of the object: a second file
// system, so that a move into it can not be a rename. Mounting needs root;
// where it is refused, error() says why and the test skips.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace vks::test {

class TmpfsMount {
public:
  explicit TmpfsMount(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256m,mode=0755") == 0)
      mounted_ = true;
    else
      error_ = "can not mount a tmpfs on " + folder + ": " + std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace vks::test
