// Feeds arbitrary bytes to the ELF version-section reader.
#include "platform/version.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vks::version::MemorySource source(data, size);
  std::string v = vks::version::elfVersionSection(source);
  (void)v;
  return 0;
}
