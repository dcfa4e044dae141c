// The stand-in update site as a program: vks_site <folder> [port]. Prints the
// base address once it listens and serves until it is ended.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/startup.h"
#include "standins/site/SiteServer.h"

namespace {
vks::site::SiteServer* running = nullptr;
void onSignal(int) {
  if (running) running->stop();
}
}  // namespace

int main(int argc, char** argv) {
  vks::platform::prepareProcess();
  if (argc < 2) {
    std::fprintf(stderr, "usage: vks_site <folder> [port]\n");
    return 2;
  }
  vks::site::SiteServer server(argv[1], argc > 2 ? std::atoi(argv[2]) : 0);
  running = &server;
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  if (!server.start()) {
    std::fprintf(stderr, "vks_site: can not listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("%s\n", server.baseUrl().c_str());
  std::fflush(stdout);
  pause();
  server.stop();
  return 0;
}
