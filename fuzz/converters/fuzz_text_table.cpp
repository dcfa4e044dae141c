// Text tables from outside: reading must end in a table or a reported error,
// and a table made from text must come back unchanged through its text form.
#include "converters/TabFormat.h"
#include "converters/TableErrors.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vks::tables;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const StringFormat format : {Utf16Strings, AnsiStrings}) {
    std::string tab0;
    try {
      tab0 = ConvertTextToTab0String(input, format, 1);
    } catch (const Exception&) {
      return 0;
    }
    TabTable table;
    try {
      table = ReadTab0(tab0);
    } catch (const EInvalidImage&) {
      continue;  // no lines: column count 0
    }
    if (WriteTab0(table) != tab0) std::abort();
    // one empty heading gives an empty first line, which has no columns
    if (table.columns.size() == 1 && table.columns[0].heading.empty()) continue;
    const TextTableFile text = ConvertTab0ToText(tab0);
    if (ConvertTextToTab0String(text.bytes, format, 1) != tab0) std::abort();
  }
  return 0;
}
