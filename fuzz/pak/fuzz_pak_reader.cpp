// Feeds arbitrary bytes to the volume reader as a file and walks the tree it
// read, the way the viewer does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "core/pak/OrvexPak.h"

namespace {

size_t walk(const vks::pak::OrvexPak::TOrvexPakEntry* e) {
  size_t n = e->GetPath().size() + (e->IsCompressed() ? 1 : 0) + (e->IsDeleted() ? 1 : 0);
  for (int i = 0; i < e->GetCount(); ++i) n += walk(e->GetItem(i));
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("volume", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  vks::pak::OrvexPak::TOrvexPakVolume volume;
  size_t messages = 0;
  volume.OnMessage = [&](int level, const std::string& text) { messages += size_t(level) + text.size(); };
  volume.Open(path);
  volatile size_t sink = walk(volume.Root.get()) + messages;
  (void)sink;
  volume.Close();
  return 0;
}
