// Extracts arbitrary volume bytes into a scratch folder: whatever the entry
// names, nothing may be written outside it, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pak/OrvexPak.h"
#include "core/pak/PakExtract.h"

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void removeTree(const std::string& path) { ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The names directly in folder.
int countEntries(const std::string& folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    ::closedir(d);
  }
  return n;
}

const std::string& sandbox() {
  static const std::string path = [] {
    char templ[] = "/tmp/vks-fuzz-extract-XXXXXX";
    if (!::mkdtemp(templ)) std::abort();
    return std::string(templ);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // sandbox/ holds the volume and dest/; dest/ is the only place to write.
  const std::string& box = sandbox();
  const std::string volumeFile = box + "/v.pak";
  const std::string dest = box + "/dest/inner";
  int fd = ::open(volumeFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != ssize_t(size)) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  ::mkdir((box + "/dest").c_str(), 0755);

  vks::pak::OrvexPak::TOrvexPakVolume volume;
  volume.Open(volumeFile);
  vks::pak::TPakExtractor extractor(volumeFile, dest);
  extractor.Threads = size % 3 + 1;
  vks::RunReport report;
  try {
    extractor.ExtractEntry(volume.Root.get(), report);
  } catch (const vks::pak::EPakExtractError&) {
  }
  volume.Close();
  // Outside dest/inner: only the volume and dest itself.
  if (countEntries(box) != 2 || countEntries(box + "/dest") > 1) std::abort();
  removeTree(box + "/dest");
  return 0;
}
