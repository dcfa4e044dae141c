// TAB0 tables from outside: reading must end in a table or a reported error,
// a table read must write back to the same bytes, and its ini form must give
// the same table again.
#include "converters/TabFormat.h"
#include "converters/TableErrors.h"
#include "converters/TableText.h"
#include "standins/IniForm.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vks::tables;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string text;
  try {
    text = ConvertTab0ToText(input).bytes;
  } catch (const Exception&) {
  }
  TabTable table;
  try {
    table = ReadTab0(input);
  } catch (const Exception&) {
    if (!text.empty()) std::abort();  // both readers agree on what is a table
    return 0;
  }
  // the text form built value by value gives the same bytes
  std::u16string expected;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (c) expected += u'\t';
    AppendEscapedValue(table.columns[c].heading, expected);
  }
  expected += u"\r\n";
  for (size_t r = 0; r < table.columns[0].values.size(); ++r) {
    for (size_t c = 0; c < table.columns.size(); ++c) {
      if (r >= table.columns[c].values.size()) continue;
      if (c) expected += u'\t';
      AppendEscapedValue(table.columns[c].values[r], expected);
    }
    expected += u"\r\n";
  }
  ByteWriter units;
  units.write("\xFF\xFE");
  units.writeUnits(expected);
  if (units.data() != text) std::abort();
  const std::string written = WriteTab0(table);
  if (input.substr(0, written.size()) != written) std::abort();
  const std::string ini = vks::standins::TableToIniForm(table);
  if (WriteTab0(vks::standins::IniFormToTable(ini)) != written) std::abort();
  return 0;
}
