/*
 * Reads and writes TAB0 string tables and converts them to and from a tab-separated UTF-16LE text
 * form. An image is a fixed header (signature, version, string format, time stamp, language count)
 * and then one block per column: a block mark, a length-prefixed heading, a 32-bit entry count and
 * length-prefixed values, all numbers little-endian. ByteReader throws on any read past the end
 * and each structural check throws EInvalidImage, so a malformed image gives no partial table.
 * ReadBlocks holds the block checks for both ReadTab0 and ConvertTab0ToText.
 */
#include "converters/TabFormat.h"

#include "converters/TableErrors.h"
#include "converters/TableText.h"

#include <algorithm>
#include <bit>

namespace vks::tables {

namespace {
constexpr std::string_view Signature = "TAB0";
// The explicit length keeps the NUL byte, which a plain string literal would end at.
constexpr std::string_view BlockMark{"\x01\x01\x00", 3};

// Little-endian: p[0] is the low byte, so bytes 34 12 give 0x1234; p needs two readable bytes.
uint16_t LoadU16(const char* p) {
  return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

// length is in bytes for ANSI strings and in UTF-16 units otherwise, as the caller passes it.
std::string TooLong(size_t length) {
  return Format("Value too long: %zu code units, at most %zu.", length, MaxTabStringLength);
}
}  // namespace

// A request past the end throws before pos_ moves, so the position stays where it was.
std::string_view ByteReader::read(size_t count) {
  if (count > remaining()) throw EReadError("Stream read error");
  const std::string_view bytes = data_.substr(pos_, count);
  pos_ += count;
  return bytes;
}

uint16_t ByteReader::readU16() { return LoadU16(read(2).data()); }

// Builds from the last byte down, so b[0] ends up lowest: bytes 01 00 00 00 give 1.
uint32_t ByteReader::readU32() {
  const std::string_view b = read(4);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[i]);
  return v;
}

uint64_t ByteReader::readU64() {
  const std::string_view b = read(8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(b[i]);
  return v;
}

// Low byte first, the layout LoadU16 reads back.
void ByteWriter::writeU16(uint16_t v) {
  data_.push_back(char(v & 0xFF));
  data_.push_back(char(v >> 8));
}

void ByteWriter::writeU32(uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.push_back(char((v >> (8 * i)) & 0xFF));
}

void ByteWriter::writeU64(uint64_t v) {
  for (int i = 0; i < 8; ++i) data_.push_back(char((v >> (8 * i)) & 0xFF));
}

// On a little-endian host the char16_t array already has the stored layout and is copied in one
// go; elsewhere each unit is split, low byte first.
void ByteWriter::writeUnits(std::u16string_view units) {
  if constexpr (std::endian::native == std::endian::little) {
    data_.append(reinterpret_cast<const char*>(units.data()), 2 * units.size());
    return;
  }
  const size_t start = data_.size();
  data_.resize(start + 2 * units.size());
  char* p = data_.data() + start;
  for (const char16_t u : units) {
    *p++ = char(u & 0xFF);
    *p++ = char(u >> 8);
  }
}

// The length prefix counts bytes for AnsiStrings and UTF-16 units otherwise; a zero length reads
// nothing after the prefix.
std::u16string ReadRawTabString(ByteReader& stream, StringFormat format) {
  const uint16_t length = stream.readU16();
  if (length == 0) return {};
  if (format == AnsiStrings) return AnsiToUtf16(stream.read(length));
  // Two bytes per unit: a length of 3 reads 6 bytes.
  const std::string_view bytes = stream.read(size_t(length) * 2);
  std::u16string value(length, u'\0');
  for (size_t i = 0; i < length; ++i) value[i] = char16_t(LoadU16(bytes.data() + 2 * i));
  return value;
}

// The limit is checked before the prefix is written, so an oversized value throws and adds nothing
// to stream; for ANSI it applies to the converted byte count.
void WriteRawTabString(ByteWriter& stream, std::u16string_view value, StringFormat format) {
  if (format == AnsiStrings) {
    const std::string bytes = Utf16ToAnsi(value);
    if (bytes.size() > MaxTabStringLength) throw EInvalidImage(TooLong(bytes.size()));
    stream.writeU16(uint16_t(bytes.size()));
    stream.write(bytes);
  } else {
    if (value.size() > MaxTabStringLength) throw EInvalidImage(TooLong(value.size()));
    stream.writeU16(uint16_t(value.size()));
    stream.writeUnits(value);
  }
}

// A value without a backslash holds no escapes and is written as it is, skipping the unescape
// copy.
void WriteTabString(ByteWriter& stream, std::u16string_view value, StringFormat format) {
  if (value.find(u'\\') == std::u16string_view::npos) {
    WriteRawTabString(stream, value, format);
    return;
  }
  // Kept per thread so its storage is reused from call to call.
  thread_local std::u16string plain;
  UnescapeValue(value, plain);
  WriteRawTabString(stream, plain, format);
}

// The reverse of WriteTabString: the stored value comes back in escaped text form.
void ReadTabString(ByteReader& stream, std::u16string& value, StringFormat format) {
  value.clear();
  AppendEscapedValue(ReadRawTabString(stream, format), value);
}

// The units of line and a CR LF pair, with no byte-order mark.
void WriteTextLine(ByteWriter& stream, std::u16string_view line) {
  stream.writeUnits(line);
  stream.writeUnits(u"\r\n");
}

// The header is read as its own sub-reader, so a short image throws before any field is checked;
// then signature, version, string format, time-stamp top bit and a non-zero language count are
// checked in that order.
Tab0Header ReadTab0Header(ByteReader& stream) {
  ByteReader header(stream.read(HeaderSize));
  Tab0Header h;
  if (header.read(4) != Signature) throw EInvalidImage("Invalid signature.");
  h.version = header.readU16();
  if (h.version != Tab0Version) throw EInvalidImage("Unknown file version.");
  const uint16_t format = header.readU16();
  if (format != AnsiStrings && format != Utf16Strings) throw EInvalidImage("Unknown string format.");
  h.stringFormat = StringFormat(format);
  h.timeStamp = header.readU64();
  // The top bit must be clear, so the stamp fits a signed 64-bit value.
  if (h.timeStamp >> 63) throw EInvalidImage("Inavlid time stamp.");
  h.languageCount = header.readU32();
  if (h.languageCount == 0) throw EInvalidImage("Inavlid language count.");
  return h;
}

// Writes the fields unchecked, in the order ReadTab0Header reads them.
void WriteTab0Header(ByteWriter& stream, const Tab0Header& header) {
  stream.write(Signature);
  stream.writeU16(header.version);
  stream.writeU16(header.stringFormat);
  stream.writeU64(header.timeStamp);
  stream.writeU32(header.languageCount);
}

void ReadBlockMark(ByteReader& stream) {
  if (stream.read(BlockMark.size()) != BlockMark) throw EInvalidImage("Inavlid language header data.");
}

void WriteBlockMark(ByteWriter& stream) { stream.write(BlockMark); }

namespace {
// Reads the blocks of a table after its header with their checks. For each
// block: heading(block) reads the heading, rows(n) learns the first block's
// row count (bounded by the bytes left), value(block, row) reads an entry.
template <typename Heading, typename Rows, typename Value>
void ReadBlocks(ByteReader& stream, const Tab0Header& header, Heading heading, Rows rows, Value value) {
  // Entries of block 0; a later block may have fewer, never more.
  size_t rowCount = 0;
  for (uint32_t block = 0; block < header.languageCount; ++block) {
    ReadBlockMark(stream);
    heading(block);
    const uint32_t entries = stream.readU32();
    // Example: a count of 1000000 with 400 bytes left reserves 200 slots, and reading still throws
    // once the bytes run out.
    if (block == 0) {
      rowCount = entries;
      // never trust the count for memory: each entry takes at least 2 bytes
      rows(std::min<size_t>(entries, stream.remaining() / 2));
    } else if (entries > rowCount) {
      throw EInvalidImage("Too many entries in laguage block.");
    }
    // Each value call must take its entry's bytes from stream itself.
    for (uint32_t row = 0; row < entries; ++row) value(block, row);
  }
}
}  // namespace

// One column per block; a later column may hold fewer values than the first.
TabTable ReadTab0(std::string_view bytes) {
  ByteReader stream(bytes);
  const Tab0Header header = ReadTab0Header(stream);
  TabTable table;
  table.stringFormat = header.stringFormat;
  table.timeStamp = header.timeStamp;
  ReadBlocks(
      stream, header,
      [&](uint32_t) {
        // The column is made here, so the rows and value calls always work on the last column.
        table.columns.emplace_back();
        table.columns.back().heading = ReadRawTabString(stream, header.stringFormat);
      },
      [&](size_t reserve) { table.columns.back().values.reserve(reserve); },
      [&](uint32_t, uint32_t) {
        table.columns.back().values.push_back(ReadRawTabString(stream, header.stringFormat));
      });
  return table;
}

namespace {
// Bytes a table takes when stored (exact for UTF-16 strings), reserved at once.
size_t Tab0SizeGuess(const TabTable& table) {
  size_t size = HeaderSize;
  for (const TabColumn& column : table.columns) {
    // Per block: the 3-byte mark, a 2-byte heading length and a 4-byte count, then 2 bytes per
    // unit; ANSI strings may take fewer bytes, so then the guess runs high.
    size += BlockMark.size() + 6 + 2 * column.heading.size();
    for (const std::u16string& value : column.values) size += 2 + 2 * value.size();
  }
  return size;
}
}  // namespace

std::string WriteTab0(const TabTable& table) {
  // The first column sets the stored row count; a later column may be shorter but not longer, the
  // same rule ReadBlocks enforces.
  if (table.columns.empty()) throw EInvalidImage("Inavlid language count.");
  // Column and entry counts are stored as 32-bit fields.
  if (table.columns.size() > UINT32_MAX || table.columns.front().values.size() > UINT32_MAX)
    throw EInvalidImage("Too many rows or columns for a table.");
  const size_t rows = table.columns.front().values.size();
  ByteWriter out;
  out.data().reserve(Tab0SizeGuess(table));
  WriteTab0Header(out, {Tab0Version, table.stringFormat, table.timeStamp, uint32_t(table.columns.size())});
  for (const TabColumn& column : table.columns) {
    if (column.values.size() > rows) throw EInvalidImage("Too many entries in laguage block.");
    WriteBlockMark(out);
    WriteRawTabString(out, column.heading, table.stringFormat);
    out.writeU32(uint32_t(column.values.size()));
    for (const std::u16string& value : column.values) WriteRawTabString(out, value, table.stringFormat);
  }
  return std::move(out.data());
}

namespace {
// Unit i of little-endian bytes; le must hold at least 2*(i+1) bytes.
char16_t UnitAt(std::string_view le, size_t i) { return LoadU16(le.data() + 2 * i); }

// Control characters and space, except tab, LF and CR, which get escapes; a value that starts or
// ends with one is put in quotes.
bool Trimmed(char16_t c) { return c <= u' ' && c != u'\t' && c != u'\n' && c != u'\r'; }

// AppendEscapedValue on a value held as UTF-16LE bytes, writing UTF-16LE bytes:
// runs without special characters are copied as they are.
void AppendEscapedLe(std::string& out, std::string_view le) {
  // n = size/2, so an odd last byte is ignored.
  const size_t n = le.size() / 2;
  if (n == 0) return;
  // Example: " a" starts with a space and is quoted; so is any value holding a quote.
  bool quote = Trimmed(UnitAt(le, 0)) || Trimmed(UnitAt(le, n - 1));
  for (size_t i = 0; i < n && !quote; ++i) quote = UnitAt(le, i) == u'"';
  if (quote) out.append("\"\0", 2);
  // run starts the pending stretch with nothing to escape; each special unit flushes it and
  // appends its two-unit form, so a"b becomes "a""b" inside the outer quotes.
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = UnitAt(le, i);
    if (c != u'"' && c != u'\t' && c != u'\n' && c != u'\r') continue;
    out.append(le.substr(2 * run, 2 * (i - run)));
    switch (c) {
      case u'"': out.append("\"\0\"\0", 4); break;
      case u'\t': out.append("\\\0t\0", 4); break;
      case u'\n': out.append("\\\0n\0", 4); break;
      default: out.append("\\\0r\0", 4); break;
    }
    run = i + 1;
  }
  // Flushes the tail; a value with no special unit is copied in one append.
  out.append(le.substr(2 * run));
  if (quote) out.append("\"\0", 2);
}

// A stored value in the escaped text form, appended as UTF-16LE bytes.
void AppendTextValue(std::string& out, std::string_view stored, StringFormat format) {
  // UTF-16 values are escaped straight from the stored bytes; ANSI values are decoded, escaped,
  // then written as UTF-16LE.
  if (format == Utf16Strings) {
    AppendEscapedLe(out, stored);
    return;
  }
  thread_local std::u16string escaped;
  escaped.clear();
  AppendEscapedValue(AnsiToUtf16(stored), escaped);
  ByteWriter units;
  units.writeUnits(escaped);
  out.append(units.data());
}

// Returns the stored bytes undecoded; ConvertTab0ToText keeps these views after the call.
std::string_view ReadStoredString(ByteReader& stream, StringFormat format) {
  const uint16_t length = stream.readU16();
  return stream.read(format == AnsiStrings ? length : size_t(length) * 2);
}
}  // namespace

TextTableFile ConvertTab0ToText(std::string_view tab0) {
  ByteReader stream(tab0);
  const Tab0Header header = ReadTab0Header(stream);
  const StringFormat format = header.stringFormat;
  // first every check and the place of every value, then the text row by row
  std::vector<std::string_view> headings;
  std::vector<std::vector<std::string_view>> blocks;
  ReadBlocks(
      stream, header,
      [&](uint32_t) {
        headings.push_back(ReadStoredString(stream, format));
        blocks.emplace_back();
      },
      [&](size_t reserve) { blocks.back().reserve(reserve); },
      [&](uint32_t, uint32_t) { blocks.back().push_back(ReadStoredString(stream, format)); });

  std::string out;
  // A guess: the image size, an eighth more for escapes and quotes, and 4 bytes per row for CR LF.
  out.reserve(tab0.size() + tab0.size() / 8 + 4 * blocks.front().size() + 64);
  // UTF-16LE byte-order mark; everything after it is two bytes per unit.
  out.append("\xFF\xFE");
  auto endLine = [&] { out.append("\r\0\n\0", 4); };
  for (size_t b = 0; b < headings.size(); ++b) {
    if (b > 0) out.append("\t\0", 2);
    AppendTextValue(out, headings[b], format);
  }
  endLine();
  // Rows follow block 0, and each row ends with CR LF.
  for (size_t r = 0; r < blocks.front().size(); ++r) {
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (r >= blocks[b].size()) continue;  // a shorter later block: nothing for this column
      if (b > 0) out.append("\t\0", 2);
      AppendTextValue(out, blocks[b][r], format);
    }
    endLine();
  }
  // Returns the text together with the header's time stamp.
  return {std::move(out), header.timeStamp};
}

// Builds the image as pieces, the header and then a start (mark, heading, row count) and a body
// for each column, so every column is filled in one pass over the lines and no body is copied into
// a shared buffer.
std::vector<std::string> ConvertTextToTab0(std::string_view fileBytes, StringFormat format, uint64_t timeStamp) {
  // Without a byte-order mark the text must be UTF-8: legacy 8-bit bytes
  // would become unpaired surrogates in a table of UTF-16 strings.
  if (format == Utf16Strings && !HasByteOrderMark(fileBytes)) {
    // The error names the 1-based line and the offending byte in hex.
    const size_t bad = FirstInvalidUtf8(fileBytes);
    if (bad != std::string_view::npos)
      throw EEncodingError(Format("Line %zu is not UTF-8 text (byte $%02X); save the table as UTF-8 or with a "
                                  "byte-order mark.",
                                  LineNumberAt(fileBytes, bad), unsigned(static_cast<unsigned char>(fileBytes[bad]))));
  }
  const std::u16string text = DecodeTextFile(fileBytes);
  // The first line holds the headings; their count fixes the column count for every row.
  const std::vector<std::u16string_view> lines = SplitLines(text);
  std::vector<std::u16string> headings;
  if (!lines.empty()) {
    SplitValues(lines[0], headings);
    // A first line with no values throws; an empty file has no lines and passes with zero columns
    // and rows.
    if (headings.empty()) throw EInvalidImage("No columns in the first line.");
  }
  const size_t columns = headings.size();
  // Lines after the heading line: 5 lines give 4 rows.
  const size_t rows = lines.empty() ? 0 : lines.size() - 1;
  if (columns > UINT32_MAX || rows > UINT32_MAX) throw EInvalidImage("Too many lines or columns for a table.");

  // Puts the 1-based line and column in front of a value's error.
  auto write = [&](ByteWriter& out, std::u16string_view value, size_t line, size_t column) {
    try {
      WriteTabString(out, value, format);
    } catch (const EInvalidImage& e) {
      throw EInvalidImage(Format("Line %zu, column %zu: %s", line, column, e.what()));
    }
  };
  std::vector<ByteWriter> bodies(columns);
  // The text's byte count is split evenly over the columns, plus 2 bytes per row for length
  // prefixes; columns is never zero here, since with zero columns bodies is empty.
  for (ByteWriter& body : bodies) body.data().reserve(2 * text.size() / columns + 2 * rows + 16);
  std::u16string scratch;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::u16string_view line = lines[i];
    size_t count = 0;
    // count is the next column; a value beyond the heading count throws instead of being dropped.
    auto add = [&](std::u16string_view value) {
      if (count >= columns) throw EInvalidImage(Format("Too many entries in line %zu.", i + 1));
      write(bodies[count], value, i + 1, count + 1);
      ++count;
    };
    size_t pos = 0;
    while (pos < line.size()) {
      const ValueSpan span = NextValue(line, pos);
      std::u16string_view value = line.substr(span.contentStart, span.contentEnd - span.contentStart);
      // Only a quoted value holding a quote is rebuilt into scratch by AppendValueText; others
      // stay views into the line, with no copy.
      if (span.quoted && value.find(u'"') != std::u16string_view::npos) {
        scratch.clear();
        AppendValueText(line, span, scratch);
        value = scratch;
      }
      add(value);
      // A span with trailingEmpty adds one more empty value after its own.
      if (span.trailingEmpty) add({});
      pos = span.next;
    }
    while (count < columns) add({});  // missing values are empty
  }

  std::vector<std::string> pieces;
  ByteWriter header;
  // Pieces come out as the header, then two per column: 3 columns give 7 strings.
  WriteTab0Header(header, {Tab0Version, format, timeStamp, uint32_t(columns)});
  pieces.push_back(std::move(header.data()));
  for (size_t c = 0; c < columns; ++c) {
    ByteWriter start;
    WriteBlockMark(start);
    write(start, headings[c], 1, c + 1);
    // Every column stores the same row count, since short lines were padded with empty values.
    start.writeU32(uint32_t(rows));
    pieces.push_back(std::move(start.data()));
    pieces.push_back(std::move(bodies[c].data()));
  }
  return pieces;
}

// Joins the pieces in order into one image.
std::string ConvertTextToTab0String(std::string_view fileBytes, StringFormat format, uint64_t timeStamp) {
  std::string whole;
  for (const std::string& piece : ConvertTextToTab0(fileBytes, format, timeStamp)) whole += piece;
  return whole;
}

}  // namespace vks::tables
