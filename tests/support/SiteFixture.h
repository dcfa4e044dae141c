#pragma once
// The stand-in update site on 127.0.0.1, serving a temporary folder. Proxies
// point at a closed local port, so a request that is not for 127.0.0.1 fails
// at once instead of leaving the machine.
#include <cstdlib>
#include <memory>
#include <string>

#include "standins/site/SiteServer.h"
#include "support/TempDir.h"

namespace vks::test {

inline void keepRequestsOnLoopback() {
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  setenv("no_proxy", "127.0.0.1", 1);
}

struct Site {
  Site() : server(files.path()) {
    keepRequestsOnLoopback();
    if (!server.start()) throw std::runtime_error("the stand-in site can not listen");
  }
  // A file of the site (a page's answer or a package).
  void put(const std::string& name, const std::string& content) const { files.write(name, content); }
  std::string url(const std::string& path) const { return server.baseUrl() + "/" + path; }

  TempDir files;
  vks::site::SiteServer server;
};

}  // namespace vks::test
