// The writer's input side: builds a folder tree from the input (folders,
// files, deleted markers, links, FIFOs, odd names), packs it and reads the
// volume back. No crash, no hang, no link followed, and the volume reads
// without errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pak/OrvexPak.h"
#include "core/pak/PakWriter.h"

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void removeTree(const std::string& path) { ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

const std::string& sandbox() {
  static const std::string path = [] {
    char templ[] = "/tmp/vks-fuzz-pack-XXXXXX";
    if (!::mkdtemp(templ)) std::abort();
    return std::string(templ);
  }();
  return path;
}

// A name from the input: at most 12 bytes, '/' and NUL made harmless.
std::string takeName(const uint8_t*& p, const uint8_t* end) {
  std::string name;
  size_t length = p < end ? (*p++ % 12) + 1 : 1;
  while (length-- > 0 && p < end) {
    char c = char(*p++);
    name += (c == '/' || c == '\0') ? '_' : c;
  }
  if (name.empty() || name == "." || name == "..") name = "n";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& box = sandbox();
  const std::string src = box + "/src";
  removeTree(src);
  ::mkdir(src.c_str(), 0755);
  std::string folder = src;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  int made = 0;
  while (p < end && made < 64) {
    uint8_t op = *p++;
    std::string path = folder + "/" + takeName(p, end);
    switch (op % 8) {
      case 0:
        if (::mkdir(path.c_str(), 0755) == 0 && (op & 0x80)) folder = path;
        break;
      case 1: folder = src; break;
      case 2: ::symlink(".", path.c_str()); break;
      case 3: ::symlink("..", path.c_str()); break;
      case 4: ::mkfifo(path.c_str(), 0644); break;
      case 5: path += ".deleted"; [[fallthrough]];
      default: {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd >= 0) {
          size_t n = std::min<size_t>(size_t(op) * 300, 70000);
          std::string bytes(n, char(op));
          (void)!::write(fd, bytes.data(), bytes.size());
          ::close(fd);
        }
      }
    }
    ++made;
  }
  const std::string volumeFile = box + "/v.pak";
  vks::RunReport report;
  try {
    vks::pak::PakWriter::PackFolder(src, volumeFile, report, size % 2 + 1);
  } catch (const vks::pak::PakWriter::EPakWriteError&) {
    return 0;
  }
  vks::pak::OrvexPak::TOrvexPakVolume volume;
  bool errors = false;
  volume.OnMessage = [&](int level, const std::string&) { errors = errors || level == vks::pak::OrvexPak::MessageError; };
  volume.Open(volumeFile);
  if (errors) std::abort();  // what the writer writes, the reader reads
  return 0;
}
