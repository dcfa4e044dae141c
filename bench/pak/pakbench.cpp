// Packs a folder into a volume or extracts a volume with the launcher's own
// code, and measures raw zlib on the same bytes; prints seconds and peak
// memory as "key=value" lines for run.sh.
//
//   pakbench pack <folder> <volume> [threads]
//   pakbench extract <volume> <folder> [threads]
//   pakbench zlib <folder>          one core, level 6, each file on its own
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <zlib.h>

#include "core/pak/OrvexPak.h"
#include "core/pak/PakWriter.h"
#include "core/pak/PakExtract.h"
#include "platform/fs.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time in seconds since the given start point.
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// ru_maxrss is this process's resident-memory high-water mark, which Linux reports in KiB. It
// includes everything the process did before the measured step.
long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Walks the tree depth first and appends full paths of files only. Folders are recursed into but
// never added.
void listFiles(const std::string& folder, std::vector<std::string>& out) {
  for (const auto& e : vks::fs::find(folder + "/*")) {
    if (e.isDirectory())
      listFiles(folder + "/" + e.name, out);
    else
      out.push_back(folder + "/" + e.name);
  }
}

// Baseline that compresses each file separately with compress2 at level 6 and then decompresses
// it. Only the zlib calls are timed, not the file reads. Files that cannot be read are skipped.
int rawZlib(const std::string& folder) {
  std::vector<std::string> files;
  listFiles(folder, files);
  double deflateTime = 0, inflateTime = 0;
  uint64_t bytes = 0, packed = 0;
  std::vector<unsigned char> out, back;
  for (const auto& f : files) {
    auto data = vks::fs::readFile(f);
    if (!data) continue;
    bytes += data->size();
    // compressBound is zlib's worst-case output size, so compress2 always has enough room. outLen
    // is then overwritten with the actual packed size.
    uLongf outLen = compressBound(uLong(data->size()));
    out.resize(outLen);
    auto t0 = Clock::now();
    if (compress2(out.data(), &outLen, reinterpret_cast<const Bytef*>(data->data()), uLong(data->size()), 6) != Z_OK)
      return 1;
    deflateTime += seconds(t0);
    packed += outLen;
    // The buffer is the original size plus one byte, so even an empty file gets a non-empty
    // buffer.
    back.resize(data->size() + 1);
    uLongf backLen = uLongf(back.size());
    t0 = Clock::now();
    // Any zlib error returns 1 without printing any figures.
    if (uncompress(back.data(), &backLen, out.data(), outLen) != Z_OK) return 1;
    inflateTime += seconds(t0);
  }
  std::printf("files=%zu\nbytes=%llu\npacked=%llu\ndeflate_s=%.3f\ninflate_s=%.3f\n", files.size(),
              (unsigned long long)bytes, (unsigned long long)packed, deflateTime, inflateTime);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pakbench pack|extract|zlib ...\n");
    return 2;
  }
  std::string cmd = argv[1];
  // The thread count comes only from the fourth argument and is 0 when that is absent. It is
  // passed as is to the packer and the extractor.
  unsigned threads = argc > 4 ? unsigned(std::atoi(argv[4])) : 0;
  try {
    // zlib needs only the folder, so it works with just three arguments.
    if (cmd == "zlib") return rawZlib(argv[2]);
    // pack and extract each need a fourth argument. Without it, control falls through to the usage
    // message at the end.
    if (cmd == "pack" && argc >= 4) {
      auto t0 = Clock::now();
      vks::pak::PakWriter::PackFolder(argv[2], argv[3], threads);
      std::printf("seconds=%.3f\npeak_kib=%ld\n", seconds(t0), peakKiB());
      return 0;
    }
    if (cmd == "extract" && argc >= 4) {
      auto t0 = Clock::now();
      vks::pak::OrvexPak::TOrvexPakVolume volume;
      int problems = 0;
      // Every message raised while opening the volume counts as a problem, whatever its level.
      volume.OnMessage = [&](int level, const std::string& text) {
        ++problems;
        std::fprintf(stderr, "%d: %s\n", level, text.c_str());
      };
      volume.Open(argv[2]);
      vks::pak::TPakExtractor extractor(argv[2], argv[3]);
      extractor.Threads = threads;
      // Sends the extractor's messages to the same counter and to stderr.
      struct Report : vks::RunReport {
        int* problems;
        void message(vks::MessageLevel level, const std::string& text) override {
          ++*problems;
          std::fprintf(stderr, "%d: %s\n", int(level), text.c_str());
        }
      } report;
      report.problems = &problems;
      // Extracting from the root entry covers the whole volume.
      extractor.ExtractEntry(volume.Root.get(), report);
      std::printf("seconds=%.3f\npeak_kib=%ld\nmessages=%d\n", seconds(t0), peakKiB(), problems);
      // Exits with 1 if any message came up, even though the figures have already been printed.
      return problems ? 1 : 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: pakbench pack|extract|zlib ...\n");
  return 2;
}
