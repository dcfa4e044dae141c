#pragma once
// The TAB0 string table and the conversions between it and the text table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vks::tables {

enum StringFormat : uint16_t { AnsiStrings = 0, Utf16Strings = 1 };

constexpr uint16_t Tab0Version = 1;
constexpr size_t HeaderSize = 20;
constexpr size_t MaxTabStringLength = 65535;

// Reads little-endian values from bytes in memory; running past the end
// raises EReadError ("Stream read error").
class ByteReader {
public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  std::string_view read(size_t count);
  uint16_t readU16();
  uint32_t readU32();
  uint64_t readU64();
  size_t remaining() const { return data_.size() - pos_; }

private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Collects output bytes in memory.
class ByteWriter {
public:
  void write(std::string_view bytes) { data_.append(bytes); }
  void writeU16(uint16_t v);
  void writeU32(uint32_t v);
  void writeU64(uint64_t v);
  void writeUnits(std::u16string_view units);  // as UTF-16LE
  std::string& data() { return data_; }
  const std::string& data() const { return data_; }

private:
  std::string data_;
};

// One TabString from a text-form value: the escapes \t, \n, \r undone, then
// encoded in the given format. Throws EInvalidImage when the value does not
// fit (more than 65535 code units).
void WriteTabString(ByteWriter& stream, std::u16string_view value, StringFormat format);
// One TabString, returned in escaped and, where needed, quoted text form.
void ReadTabString(ByteReader& stream, std::u16string& value, StringFormat format);
// A line of the text form: its UTF-16LE units, then CR LF.
void WriteTextLine(ByteWriter& stream, std::u16string_view line);

// Stored values as they are (format 0 read through AnsiToUtf16, so that
// writing them back gives the same bytes).
std::u16string ReadRawTabString(ByteReader& stream, StringFormat format);
// Throws EInvalidImage when the value has more than 65535 code units.
void WriteRawTabString(ByteWriter& stream, std::u16string_view value, StringFormat format);

struct Tab0Header {
  uint16_t version = Tab0Version;
  StringFormat stringFormat = Utf16Strings;
  uint64_t timeStamp = 0;  // FILETIME
  uint32_t languageCount = 0;
};

// Reads and checks the header (signature, version, string format, time
// stamp, language count; EInvalidImage with the messages of the converter).
Tab0Header ReadTab0Header(ByteReader& stream);
void WriteTab0Header(ByteWriter& stream, const Tab0Header& header);
// Reads a block mark and checks it.
void ReadBlockMark(ByteReader& stream);
void WriteBlockMark(ByteWriter& stream);

// A whole table with its stored values.
struct TabColumn {
  std::u16string heading;
  std::vector<std::u16string> values;  // later columns may be shorter than the first
};
struct TabTable {
  StringFormat stringFormat = Utf16Strings;
  uint64_t timeStamp = 0;
  std::vector<TabColumn> columns;
};
TabTable ReadTab0(std::string_view bytes);
// Throws EInvalidImage for a table that cannot be stored (no column, a later
// column longer than the first, a value too long).
std::string WriteTab0(const TabTable& table);

// The text table a TAB0 table converts to: byte-order mark, heading line and
// rows, UTF-16LE with CR LF; plus the table's time stamp.
struct TextTableFile {
  std::string bytes;
  uint64_t timeStamp = 0;
};
TextTableFile ConvertTab0ToText(std::string_view tab0);

// The TAB0 table made from a whole text-table file, in pieces to be written
// one after another (the blocks are built side by side in one sweep over the
// text). Throws EInvalidImage ("No columns in the first line.", "Too many
// entries in line %d.", a value longer than 65535 code units) and
// EEncodingError; an empty file gives a table with column count 0.
std::vector<std::string> ConvertTextToTab0(std::string_view fileBytes, StringFormat format, uint64_t timeStamp);
// The same as one string.
std::string ConvertTextToTab0String(std::string_view fileBytes, StringFormat format, uint64_t timeStamp);

}  // namespace vks::tables
