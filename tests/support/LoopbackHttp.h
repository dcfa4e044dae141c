#pragma once
// An HTTP server on 127.0.0.1 answering the routes a test gives it, for
// answers the stand-in site never gives. Requests for other hosts fail at
// once (keepRequestsOnLoopback).
#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/SiteFixture.h"

namespace vks::test {

class LoopbackHttp {
public:
  LoopbackHttp() { keepRequestsOnLoopback(); }
  ~LoopbackHttp() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // The routes, set before start().
  httplib::Server& routes() { return server_; }
  // Listens on a free port on a thread of its own.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server can not listen");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vks::test
