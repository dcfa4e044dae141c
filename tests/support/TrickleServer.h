#pragma once
// A hostile web server on 127.0.0.1: every request gets the answer set for
// its path (the query ignored), status line and headers included (or the
// body alone), sent one byte every interval, or sent at once up to stallAfter bytes and then held
// until the server stops. A path without an answer gets a 404 at once.
// A request can be held before its answer starts until the test releases it,
// so that the test acts between two requests of a run.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vks::test {

class TrickleServer {
public:
  struct Answer {
    std::string body;
    std::chrono::milliseconds interval{0};  // pause before each byte
    size_t stallAfter = std::string::npos;  // bytes of the response sent before it stalls
    bool headersAtOnce = false;             // only the body's bytes trickle
  };
  struct Seen {
    std::string path;   // with its query
    std::string agent;  // User-Agent header
  };

  TrickleServer();
  ~TrickleServer();
  TrickleServer(const TrickleServer&) = delete;
  TrickleServer& operator=(const TrickleServer&) = delete;

  void answer(const std::string& path, Answer a);
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "http://" + host() + "/" + path; }
  std::vector<Seen> seen() const;
  // Requests for request.path (query included) from request.agent are
  // recorded and then wait, unanswered, until release().
  void hold(const Seen& request);
  void release();
  // Requests waiting for release().
  int held() const;
  // Connections whose answer is still going out or held.
  int open() const;

private:
  void acceptLoop();
  void serve(int socket);
  bool pause(std::chrono::milliseconds interval);  // false once stopping

  int listener_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  int open_ = 0;
  std::optional<Seen> hold_;
  int held_ = 0;
  std::map<std::string, Answer> answers_;
  std::vector<Seen> seen_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace vks::test
