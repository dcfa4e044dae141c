// Packing a mod folder into its full archive against `zip -9 -r` of the same
// folder, run in this process one after the other. Prints both times and
// the ratio. Usage: bench_online_packer [MiB=1024] [files=5000] [dir]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/online/ModPacker.h"

namespace {

// Files of mixed content: half text-like (compresses well), half noise.
void makeMod(const std::string& dir, uint64_t totalBytes, int files) {
  // The fixed seed makes every run write the same bytes, so both archivers compress identical
  // input.
  std::mt19937_64 random(42);
  // Integer division drops the remainder: 1024 MiB over 5000 files gives 214748 bytes per file.
  // files must be positive.
  const uint64_t perFile = totalBytes / static_cast<uint64_t>(files);
  std::string chunk(perFile, '\0');
  for (int i = 0; i < files; ++i) {
    // Spreads the files over 50 subfolders, Data0 to Data49, so the archive holds a folder tree
    // rather than one flat folder.
    const std::string sub = dir + "/Data" + std::to_string(i % 50);
    std::filesystem::create_directories(sub);
    if (i % 2 == 0) {
      // Even-numbered files use only 16 distinct letters, which makes them compress well.
      for (auto& c : chunk) c = static_cast<char>('a' + random() % 16);
    } else {
      // Odd-numbered files are filled with random 64-bit words. A tail shorter than 8 bytes keeps
      // whatever the previous file left in the reused chunk.
      for (size_t j = 0; j + 8 <= chunk.size(); j += 8) {
        const uint64_t r = random();
        std::memcpy(&chunk[j], &r, 8);
      }
    }
    std::ofstream(sub + "/file" + std::to_string(i) + ".bin", std::ios::binary).write(chunk.data(), chunk.size());
  }
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int files = argc > 2 ? std::atoi(argv[2]) : 5000;
  const std::string root = argc > 3 ? argv[3] : std::filesystem::temp_directory_path().string() + "/vks-packbench";
  // Removes leftovers from earlier runs so both archivers start from the same folder.
  std::filesystem::remove_all(root);
  makeMod(root + "/mods/Bench Mod", mib << 20, files);
  std::printf("mod: %llu MiB in %d files\n", static_cast<unsigned long long>(mib), files);

  auto start = std::chrono::steady_clock::now();
  const std::string reference = root + "/reference.zip";
  // Changing into mods first makes the stored paths begin at "Bench Mod". The quotes keep the
  // space in the name as one argument.
  const std::string command = "cd '" + root + "/mods' && zip -q -9 -r '" + reference + "' 'Bench Mod'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  const double zipSeconds = seconds(start);

  start = std::chrono::steady_clock::now();
  // The time includes walking the folder as well as compressing it.
  vks::online::writeZip(root + "/ours.zip", vks::online::listModFolder(root + "/mods", "Bench Mod"));
  const double ourSeconds = seconds(start);

  std::printf("zip -9 -r: %.2f s, %llu bytes\n", zipSeconds,
              static_cast<unsigned long long>(std::filesystem::file_size(reference)));
  std::printf("ours:      %.2f s, %llu bytes\n", ourSeconds,
              static_cast<unsigned long long>(std::filesystem::file_size(root + "/ours.zip")));
  std::printf("ratio ours / zip -9: %.2fx\n", ourSeconds / zipSeconds);
  // Deletes the generated mod and both archives.
  std::filesystem::remove_all(root);
  return 0;
}
