// TAB0 tables from outside: reading must end in a table or a reported error,
// a table read must write back to the same bytes, and its ini form must give
// the same table again.
#include "converters/TabFormat.h"
#include "converters/TableErrors.h"
#include "standins/IniForm.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vks::tables;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    ConvertTab0ToText(input);
  } catch (const Exception&) {
  }
  TabTable table;
  try {
    table = ReadTab0(input);
  } catch (const Exception&) {
    return 0;
  }
  const std::string written = WriteTab0(table);
  if (input.substr(0, written.size()) != written) std::abort();
  const std::string ini = vks::standins::TableToIniForm(table);
  if (WriteTab0(vks::standins::IniFormToTable(ini)) != written) std::abort();
  return 0;
}
