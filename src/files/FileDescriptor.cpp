/*
 * Owns one descriptor and gives loops that finish a whole read or write despite interrupted or
 * short system calls: the write loops stop at an error, readFull also at the end of the file.
 */
#include "files/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace vks::files {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  // The number is dropped before closing, so a failed close is never retried on a descriptor that
  // may be reused; EINTR counts as closed.
  int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 || errno == EINTR;
}

bool writeAll(int fd, const void* data, size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write of zero bytes would loop forever, so it is reported as EIO.
      errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool writeAllAt(int fd, const void* data, size_t size, long long offset) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

long long readFull(int fd, void* data, size_t size) {
  auto p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return (long long)done;
}

}  // namespace vks::files
