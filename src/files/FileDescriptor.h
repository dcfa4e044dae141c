#pragma once
// An owned file descriptor and the write loop every writer uses.
#include <cstddef>
#include <utility>

namespace vks::files {

class FileDescriptor {
public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and takes fd.
  void reset(int fd = -1);
  // Closes and reports close's own failure (errno set): false when it failed.
  bool close();

private:
  int fd_ = -1;
};

// Writes all bytes, retrying after EINTR and short writes. False with errno
// set when the system refuses.
bool writeAll(int fd, const void* data, size_t size);
// Writes all bytes at an offset (pwrite), with the same retries.
bool writeAllAt(int fd, const void* data, size_t size, long long offset);
// Reads up to size bytes, retrying after EINTR; -1 with errno on failure,
// fewer than size only at the end of the file.
long long readFull(int fd, void* data, size_t size);

}  // namespace vks::files
