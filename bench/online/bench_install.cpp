// Downloads and installs one mod archive the way the browser does (size
// query, streamed download with the length check, checked unpacking into
// FanMods), for bench/online/install.sh:
//   bench_online_install <url> <launcher folder>
// Prints the wall seconds of the install.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/online/ModDownload.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_online_install <url> <launcher folder>\n");
    return 2;
  }
  const vks::web::FetchOptions options{"VKS.exe-bench", "Referer: http://127.0.0.1/\r\n", 1u << 20};
  auto sizeOf = [&](const std::string& url) { return vks::web::getUrlSize(url, options); };
  const auto start = std::chrono::steady_clock::now();
  const vks::online::InstallResult result = vks::online::installOnlineMod(
      {1, " Bench mod", argv[1]}, vks::fs::includeTrailingSlash(argv[2]), sizeOf, options, nullptr, nullptr);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.step != vks::online::InstallStep::Installed) {
    std::fprintf(stderr, "bench_online_install: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%.3f\n", wall);
  return 0;
}
