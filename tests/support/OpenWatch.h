#pragma once
// Sees whether a name in a folder, or the folder itself, was opened since the
// last look (inotify): how a test tells that a kept copy was used instead of
// reading the disk again.
#include <chrono>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace vks::test {

class OpenWatch {
public:
  // name: an entry of folder; empty for the folder itself.
  OpenWatch(const std::string& folder, std::string name)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    ok_ = fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool ok() const { return ok_; }

  // True when it was opened since the last call.
  bool opened() {
    bool seen = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return seen;
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if ((e->mask & IN_OPEN) && name_ == (e->len ? e->name : "")) seen = true;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }

  // Runs lookup until one no longer opens the watched entry: the kept copy is
  // trusted then. False when that did not happen within the deadline.
  bool waitUntilKept(const std::function<void()>& lookup,
                     std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    opened();
    while (std::chrono::steady_clock::now() < end) {
      lookup();
      if (!opened()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

private:
  int fd_;
  std::string name_;
  bool ok_ = false;
};

}  // namespace vks::test
