#pragma once
// Helpers of the converter tests: running a program with captured output,
// building tables byte by byte, and reading results.
#include "converters/TabFormat.h"
#include "converters/TableText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vks::test {

struct ProgramRun {
  int exitCode = -1;
  std::string output;  // standard output and error
};

enum class Input { EndOfFile, OneLine };

// Runs program with args in folder (when not empty), standard input at end of
// file or holding one line; fails the test when it does not end within a
// time-out.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder = {}, Input input = Input::EndOfFile);

std::string ToolPath(const std::string& name);  // a program in the built Tools folder

// UTF-16LE bytes of text; the byte-order mark in front when bom.
std::string Utf16Le(std::u16string_view text, bool bom = true);

// A TAB0 table built field by field, for malformed tables.
class Tab0Builder {
public:
  Tab0Builder& header(uint16_t version, uint16_t format, uint64_t time, uint32_t languages);
  Tab0Builder& block(std::u16string_view heading, const std::vector<std::u16string>& values, uint16_t format = 1,
                     int64_t entryCount = -1);  // -1: the number of values
  Tab0Builder& raw(std::string_view bytes);
  const std::string& bytes() const { return out_.data(); }

private:
  tables::ByteWriter out_;
};

// Seconds and nanoseconds of a file's modification and access times.
struct FileTimes {
  timespec modified{};
  timespec accessed{};
};
FileTimes TimesOf(const std::string& path);
uint64_t ToFileTime(const timespec& t);

}  // namespace vks::test
