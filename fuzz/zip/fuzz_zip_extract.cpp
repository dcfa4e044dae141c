// Writes the input as an archive and unpacks it into a fresh folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/zip/ZipExtract.h"
#include "platform/fs.h"
#include "platform/treewalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Uses one temporary work folder per process. Each run overwrites in.zip there and removes out/
  // afterwards, so every extraction starts from an empty target.
  static const std::string work = [] {
    char pattern[] = "/tmp/fuzz-zip-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  const std::string zip = work + "in.zip";
  vks::fs::writeFile(zip, std::string(reinterpret_cast<const char*>(data), size));
  // Caps of 64 entries and 1 << 20 bytes in total bound the work that a single input can cause.
  vks::files::ZipLimits limits;
  limits.maxEntries = 64;
  limits.maxTotalBytes = 1 << 20;
  vks::files::extractZip(zip, work + "out/", limits);
  vks::fs::removeTree(work + "out");
  return 0;
}
