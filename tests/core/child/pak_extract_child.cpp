// Extracts a whole volume, started like every program of the suite, for the
// tests that run it under a file size limit:
//   PakExtractChild <volume> <destination> <threads>
// Prints the error of a failed extraction. Exit code 0 after a complete
// extraction, 1 after an error.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/pak/PakExtract.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  vks::platform::prepareProcess();
  if (argc != 4) return 2;
  vks::pak::OrvexPak::TOrvexPakVolume volume;
  volume.Open(argv[1]);
  vks::pak::TPakExtractor extractor(argv[1], argv[2]);
  extractor.Threads = unsigned(std::atoi(argv[3]));
  vks::RunReport report;
  try {
    extractor.ExtractEntry(volume.Root.get(), report);
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}
