// Rich text and plain text description files: any bytes read without harm
// and always give valid UTF-8 runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/RtfReader.h"

namespace {

// Takes the sequence length from the lead byte: 0xC2-0xDF starts two bytes, 0xE0-0xEF three and
// 0xF0-0xF4 four. Bytes 0x80-0xC1 and 0xF5 and up give length 0 and fail. Each following byte must
// match 10xxxxxx, and a sequence cut off by the end fails.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vks::rtf::Document doc = vks::rtf::parse(input);
  for (size_t i = 0; i < doc.runs.size(); ++i) {
    check(!doc.runs[i].text.empty());
    check(validUtf8(doc.runs[i].text));
    // Neighbouring runs must differ in style, so runs of equal style are expected to come merged.
    if (i > 0) check(!doc.runs[i].sameStyle(doc.runs[i - 1]));
  }
  check(validUtf8(vks::rtf::decodePlainText(input)));
  std::string repaired = vks::rtf::repairUtf8(input);
  check(validUtf8(repaired));
  // Repair must not drop bytes: the result is at least as long as the input.
  check(repaired.size() >= input.size());
  check(validUtf8(vks::rtf::decodeCodePage(input, 1251)));
  vks::rtf::looksLikeRtf(input);
  return 0;
}
