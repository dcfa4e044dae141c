// The ini form read by the Quarnel stand-in: any text must give a table or a
// reported error, and a table read must survive its own ini form unchanged.
#include "converters/TabFormat.h"
#include "converters/TableErrors.h"
#include "standins/IniForm.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vks::tables;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string written;
  try {
    written = WriteTab0(vks::standins::IniFormToTable(input));
  } catch (const Exception&) {
    return 0;
  }
  const TabTable table = ReadTab0(written);
  if (WriteTab0(vks::standins::IniFormToTable(vks::standins::TableToIniForm(table))) != written) std::abort();
  return 0;
}
