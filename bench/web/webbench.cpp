// One stage of an update for the benchmark, timed (wall and CPU seconds):
//   webbench download <url> <file>
//   webbench verify <package> <public key file> <channel> <version>
//   webbench apply <package> <folder>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include "core/zip/ZipExtract.h"
#include "core/web/PackageSignature.h"
#include "core/web/UpdateApply.h"
#include "core/web/WebFetch.h"
#include "platform/fs.h"

namespace {

// User plus system CPU time of this process so far. For example, 1 s of user time and 250000 µs of
// system time give 1.25.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Skips the key file's first line and returns the rest, trimmed. An unreadable file or one without
// a newline yields an empty key.
std::string publicKeyOf(const std::string& file) {
  std::string text = vks::fs::readFile(file).value_or("");
  size_t line = text.find('\n');
  return line == std::string::npos ? "" : vks::web::trimAnswer(text.substr(line + 1));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string stage = argc > 1 ? argv[1] : "";
  auto wallStart = std::chrono::steady_clock::now();
  // Both clocks start just before the stage, so the printed figures cover that stage alone.
  double cpuStart = cpuSeconds();
  std::string error;
  if (stage == "download" && argc == 4) {
    // Uses default fetch options and caps the download at 8 GiB (8 << 30 bytes).
    auto result = vks::web::downloadToFile(argv[2], argv[3], {}, 8ull << 30, nullptr);
    if (result.outcome != vks::web::DownloadOutcome::Completed) error = result.error;
  } else if (stage == "verify" && argc == 6) {
    // The signature is read from the package path with ".minisig" appended. If that file is
    // missing, an empty signature is passed on.
    std::string signature = vks::fs::readFile(std::string(argv[2]) + ".minisig").value_or("");
    // A non-empty returned string counts as failure. The expected trusted comment is built from
    // the channel and version arguments.
    error = vks::web::verifyFile(argv[2], signature, {publicKeyOf(argv[3])},
                                 vks::web::trustedCommentFor(argv[4], argv[5]));
  } else if (stage == "apply" && argc == 4) {
    std::string dir = vks::fs::includeTrailingSlash(argv[3]);
    error = vks::web::applyUpdate(dir, "VKS.exe", argv[2]);
  } else {
    std::fprintf(stderr, "usage: webbench download <url> <file> | verify <pkg> <pub> <chc> <ver> | apply <pkg> <dir>\n");
    return 2;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  // On failure nothing is written to stdout, only the error on stderr.
  if (!error.empty()) {
    std::fprintf(stderr, "webbench %s: %s\n", stage.c_str(), error.c_str());
    return 1;
  }
  // Prints wall seconds, then CPU seconds, for example "2.345 1.200".
  std::printf("%.3f %.3f\n", wall, cpuSeconds() - cpuStart);
  return 0;
}
