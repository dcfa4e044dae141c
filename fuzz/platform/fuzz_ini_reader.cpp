// Feeds arbitrary bytes to the ini reader as a file, reads every section and
// key, then writes one value (section, key and value taken from the input)
// and checks that it reads back, and that the kept parsed form agrees with a
// fresh parse of the file written.
//
// Input: section NUL key NUL value NUL file text.
#include "platform/ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string takeField(std::string& input) {
  size_t nul = input.find('\0');
  std::string field = input.substr(0, nul);
  input.erase(0, nul == std::string::npos ? input.size() : nul + 1);
  return field;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string trimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string trimSpaces(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Everything the reader sees of a file.
std::vector<std::string> snapshot(const std::string& file) {
  std::vector<std::string> out;
  vks::ini::IniFile ini(file);
  for (const std::string& section : ini.readSections()) {
    out.push_back("[" + section + "]");
    for (const std::string& line : ini.readSectionValues(section)) out.push_back(line);
  }
  return out;
}

const std::string& scratchFile() {
  static const std::string path = "/tmp/vks-fuzz-ini-" + std::to_string(getpid()) + ".ini";
  static const bool removedAtExit = std::atexit([] { ::unlink(path.c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string section = takeField(input), key = takeField(input), value = takeField(input);
  const std::string& file = scratchFile();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);

  snapshot(file);
  try {
    vks::ini::writeString(file, section, key, value);
  } catch (const vks::ini::IniWriteError&) {
    return 0;
  }
  // Names that keep blanks other than spaces at their ends are written as
  // given but read from the file without them; they do not read back.
  std::string s = trimSpaces(section), k = trimSpaces(key);
  if (trimBlanks(s) == s && trimBlanks(k) == k) {
    std::string expected = trimBlanks(value.substr(0, value.find_first_of("\r\n")));
    if (expected.size() >= 2 && (expected[0] == '"' || expected[0] == '\'') && expected.back() == expected[0])
      expected = expected.substr(1, expected.size() - 2);
    std::string got = vks::ini::readString(file, section, key, "");
    if (expected.size() <= vks::ini::MaxValueLength && got != expected) __builtin_trap();
  }
  std::vector<std::string> kept = snapshot(file);
  vks::ini::clearCache();
  if (snapshot(file) != kept) __builtin_trap();
  return 0;
}
