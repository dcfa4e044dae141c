// Feeds arbitrary text to the REGEDIT4 hive reader. What the layer saves must
// read back as itself: a second round trip changes nothing.
#include "platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (auto hive : {vks::registry::LocalMachine, vks::registry::CurrentUser}) {
    std::string saved = vks::registry::savedHiveText(text, hive);
    if (vks::registry::savedHiveText(saved, hive) != saved) __builtin_trap();
  }
  return 0;
}
