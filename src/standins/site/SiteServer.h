#pragma once
// Stand-in for the update site: an HTTP server on 127.0.0.1 that answers the
// site's pages from a folder of files (see README.md beside this file).
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace vks::site {

class SiteServer {
public:
  // Serves folder (trailing '/' optional) on 127.0.0.1; port 0 picks a free one.
  explicit SiteServer(std::string folder, int port = 0);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  // Starts serving on a thread of its own; false when the port is taken.
  bool start();
  // Serves on the calling thread until stop().
  bool run();
  void stop();

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string baseUrl() const { return "http://" + host(); }
  const std::string& folder() const { return folder_; }
  // Requests answered so far (paths with their queries).
  int requests() const { return requests_; }
  // A header of the last request ("" when it had none).
  std::string lastHeader(const std::string& name) const;
  // Every request so far: its path with the query, and its agent name.
  struct Seen {
    std::string path;
    std::string agent;
  };
  std::vector<Seen> seen() const;

private:
  void routes();
  std::string readSetting(const std::string& name) const;

  std::string folder_;
  int port_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lastHeaders_;
  std::vector<Seen> seen_;
  std::condition_variable wake_;
};

}  // namespace vks::site
