// Feeds arbitrary bytes to the PE version-resource parser.
#include "platform/version.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vks::version::MemorySource source(data, size);
  std::string v = vks::version::peFileVersion(source);
  (void)v;
  return 0;
}
