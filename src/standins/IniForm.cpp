#include "standins/IniForm.h"

#include "converters/TableErrors.h"
#include "converters/TableFiles.h"
#include "converters/TableText.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

namespace vks::standins {

using tables::EInvalidImage;
using tables::Format;
using tables::TabColumn;
using tables::TabTable;

namespace {

constexpr std::string_view HeaderPrefix = "TAB0 ";
constexpr std::string_view Duplicate = "\\#";
constexpr std::string_view CaseMark = "\\^";

void AppendUnitEscape(std::string& out, char16_t unit) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const char escape[6] = {'\\', 'u', Hex[unit >> 12], Hex[(unit >> 8) & 15], Hex[(unit >> 4) & 15], Hex[unit & 15]};
  out.append(escape, sizeof escape);
}

bool AppendShortEscape(std::string& out, char16_t c) {
  switch (c) {
    case u'\\': out += "\\\\"; return true;
    case u'\t': out += "\\t"; return true;
    case u'\n': out += "\\n"; return true;
    case u'\r': out += "\\r"; return true;
    default: return false;
  }
}

// Characters that some reader might trim or take for quotes at either end.
bool UnsafeAtEnd(char32_t c) {
  return c == u' ' || c == u'"' || c == u'\'' || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool ControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Makes a name unique among names compared without regard to ASCII case.
std::string UniqueName(std::string name, std::unordered_set<std::string>& used) {
  if (!name.empty() && used.insert(AsciiLower(name)).second) return name;
  for (unsigned n = name.empty() ? 1 : 2;; ++n) {
    std::string candidate = name + std::string(Duplicate) + std::to_string(n);
    if (used.insert(AsciiLower(candidate)).second) return candidate;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Header {
  tables::StringFormat format = tables::Utf16Strings;
  uint64_t timeStamp = 0;
  std::vector<size_t> entries;  // per column; empty when every column is full
};

bool IsHeaderName(std::string_view name) {
  return name.substr(0, HeaderPrefix.size()) == HeaderPrefix && name.find('=') != std::string_view::npos;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

Header ParseHeader(std::string_view name) {
  Header header;
  std::string_view rest = name.substr(HeaderPrefix.size());
  bool haveFormat = false;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string_view item = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    bool ok = true;
    if (key == "format") {
      uint16_t format = 0;
      ok = ParseNumber(value, format) && format <= 1;
      header.format = tables::StringFormat(format);
      haveFormat = ok;
    } else if (key == "time") {
      ok = ParseNumber(value, header.timeStamp) && !(header.timeStamp >> 63);
    } else if (key == "entries") {
      std::string_view list = value;
      while (ok && !list.empty()) {
        const size_t comma = list.find(',');
        size_t count = 0;
        ok = ParseNumber(list.substr(0, comma), count);
        header.entries.push_back(count);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
    }
    if (!ok) throw EInvalidImage(Format("Invalid table header \"%.*s\".", int(name.size()), name.data()));
  }
  if (!haveFormat) throw EInvalidImage("The table header names no string format.");
  return header;
}

struct Section {
  std::string name;
  // by row; a value read from the text never has a null data pointer, so a
  // null one marks a row the section lacks
  std::vector<std::string_view> values;
  size_t lastRow = 0;
  bool hasRows = false;
};

}  // namespace

std::string EncodeIniName(std::u16string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool atEnd = i == 0 || i + 1 == name.size();
    if (AppendShortEscape(out, c)) continue;
    const bool plain = c > 0x20 && c < 0x7F && c != u'=' && c != u'[' && c != u']' && c != u';' &&
                       c != u'"' && c != u'\'' && c != u'#';
    if (plain || (c == u' ' && !atEnd))
      out.push_back(char(c));
    else
      AppendUnitEscape(out, c);
  }
  return out;
}

std::string EncodeIniKey(std::u16string_view name) {
  // Which ASCII letters are lower case, four to a hex digit, first letters first.
  std::string mark;
  unsigned nibble = 0, bit = 0;
  bool anyLower = false;
  for (char16_t c : name) {
    const bool lower = c >= u'a' && c <= u'z';
    if (!lower && !(c >= u'A' && c <= u'Z')) continue;
    anyLower = anyLower || lower;
    nibble |= unsigned(lower) << bit;
    if (++bit == 4) {
      mark += "0123456789ABCDEF"[nibble];
      nibble = bit = 0;
    }
  }
  if (bit) mark += "0123456789ABCDEF"[nibble];
  if (!anyLower) return EncodeIniName(name);
  while (mark.back() == '0') mark.pop_back();
  return EncodeIniName(name) + std::string(CaseMark) + mark;
}

namespace {
void AppendIniValue(std::string& out, std::u16string_view value) {
  const size_t n = value.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = value[i];
    // printable ASCII other than a backslash goes as it is, except what a reader trims at the ends
    if (c >= 0x20 && c < 0x7F && c != u'\\' && ((i != 0 && i + 1 != n) || !UnsafeAtEnd(c))) {
      out.push_back(char(c));
      continue;
    }
    if (AppendShortEscape(out, c)) continue;
    char32_t cp = c;
    size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
      cp = 0x10000 + (char32_t(c - 0xD800) << 10) + (value[i + 1] - 0xDC00);
      units = 2;
    }
    const bool atEnd = i == 0 || i + units == n;
    const bool loneSurrogate = units == 1 && c >= 0xD800 && c <= 0xDFFF;
    if (loneSurrogate || ControlCharacter(cp) || (atEnd && UnsafeAtEnd(cp))) {
      AppendUnitEscape(out, c);
    } else {
      tables::AppendUtf8(out, cp);
      i += units - 1;
    }
  }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Appends UTF-8 (or, with ansi, UTF-8 with stray bytes kept) as UTF-16. The
// common ASCII, two- and three-byte sequences are decoded here; the rest of
// a run of non-ASCII bytes goes to the shared decoder, which never joins
// bytes across an ASCII byte, so the result is the same as decoding the whole.
void AppendPlainText(std::u16string& out, std::string_view bytes, bool ansi) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned b0 = p[i];
    if (b0 < 0x80) {
      out.push_back(char16_t(b0));
      ++i;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && IsContinuation(p[i + 1])) {
      out.push_back(char16_t((b0 & 0x1F) << 6 | (p[i + 1] & 0x3F)));
      i += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF && i + 2 < n && p[i + 1] >= (b0 == 0xE0 ? 0xA0 : 0x80) &&
               p[i + 1] <= (b0 == 0xED ? 0x9F : 0xBF) && IsContinuation(p[i + 2])) {
      out.push_back(char16_t((b0 & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F)));
      i += 3;
    } else {
      size_t end = i + 1;
      while (end < n && p[end] >= 0x80) ++end;
      const std::string_view rest = bytes.substr(i, end - i);
      out.append(ansi ? tables::AnsiToUtf16(rest) : tables::Utf8ToUtf16(rest));
      i = end;
    }
  }
}

void AppendDecodedIniText(std::u16string& out, std::string_view text, bool ansi) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t slash = text.find('\\', i);
    if (slash == std::string_view::npos) {
      AppendPlainText(out, text.substr(i), ansi);
      break;
    }
    AppendPlainText(out, text.substr(i, slash - i), ansi);
    i = slash + 1;
    const char next = i < text.size() ? text[i] : '\0';
    switch (next) {
      case '\\': out.push_back(u'\\'); ++i; continue;
      case 't': out.push_back(u'\t'); ++i; continue;
      case 'n': out.push_back(u'\n'); ++i; continue;
      case 'r': out.push_back(u'\r'); ++i; continue;
      case 'u': {
        int unit = 0;
        bool ok = i + 5 <= text.size();
        for (size_t k = 1; ok && k <= 4; ++k) {
          const int h = HexValue(text[i + k]);
          ok = h >= 0;
          unit = unit * 16 + h;
        }
        if (ok) {
          out.push_back(char16_t(unit));
          i += 5;
          continue;
        }
        break;
      }
      case '^':
      case '#': {
        const bool caseMark = next == '^';
        size_t end = i + 1;
        while (end < text.size() && (caseMark ? HexValue(text[end]) >= 0 : text[end] >= '0' && text[end] <= '9')) ++end;
        if (end > i + 1) {
          i = end;
          continue;
        }
        break;
      }
      default: break;
    }
    out.push_back(u'\\');  // not an escape: the backslash stands for itself
  }
}
}  // namespace

std::string EncodeIniValue(std::u16string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  AppendIniValue(out, value);
  return out;
}

std::u16string DecodeIniText(std::string_view text, bool ansi) {
  std::u16string out;
  out.reserve(text.size());
  AppendDecodedIniText(out, text, ansi);
  return out;
}

namespace {
// Where a line of the ini form ends: at its CR or LF.
size_t LineEnd(std::string_view text, size_t start) {
  const char* p = text.data();
  const size_t n = text.size();
  for (size_t i = start; i < n; ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return n;
}

void AsciiLowerInto(std::string& lower, std::string_view text) {
  lower.assign(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}
}  // namespace

namespace {
// A table's columns as views of their stored values, for writing the ini form.
struct StoredColumn {
  std::u16string heading;
  std::vector<std::string_view> values;  // each a length and its stored units or bytes
};

// Appends a stored value as UTF-16 (format 0 through AnsiToUtf16, as the table reader does).
void DecodeStoredValue(std::u16string& out, std::string_view stored, tables::StringFormat format) {
  out.clear();
  if (format == tables::AnsiStrings) {
    out = tables::AnsiToUtf16(stored);
    return;
  }
  out.resize(stored.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(uint8_t(stored[2 * i]) | uint8_t(stored[2 * i + 1]) << 8);
}

std::string_view ReadStoredValue(tables::ByteReader& stream, tables::StringFormat format) {
  const uint16_t length = stream.readU16();
  return stream.read(format == tables::AnsiStrings ? size_t(length) : 2 * size_t(length));
}

// Every check of the table reader, keeping views instead of copies.
std::vector<StoredColumn> ReadStoredColumns(tables::ByteReader& stream, const tables::Tab0Header& header) {
  std::vector<StoredColumn> columns;
  size_t rows = 0;
  std::u16string heading;
  for (uint32_t block = 0; block < header.languageCount; ++block) {
    tables::ReadBlockMark(stream);
    DecodeStoredValue(heading, ReadStoredValue(stream, header.stringFormat), header.stringFormat);
    columns.push_back({heading, {}});
    const uint32_t entries = stream.readU32();
    if (block == 0)
      rows = entries;
    else if (entries > rows)
      throw EInvalidImage("Too many entries in laguage block.");
    // never trust the count for memory: each entry takes at least 2 bytes
    columns.back().values.reserve(std::min<size_t>(entries, stream.remaining() / 2));
    for (uint32_t row = 0; row < entries; ++row)
      columns.back().values.push_back(ReadStoredValue(stream, header.stringFormat));
  }
  return columns;
}

// Pieces of about this size go to a sink while a large result is made.
constexpr size_t PieceSize = 1 << 20;

// Passes text on once it holds a piece; with no sink, text keeps growing.
void PassPiece(std::string& text, const tables::ByteSink* sink) {
  if (!sink || text.size() < PieceSize) return;
  (*sink)(text);
  text.clear();
}

// The ini form; with a sink, it goes there in pieces and what is returned is the last one.
template <typename Values>
std::string IniFormOf(tables::StringFormat format, uint64_t timeStamp, const std::vector<std::u16string>& headings,
                      const std::vector<size_t>& counts, size_t sizeGuess, Values values,
                      const tables::ByteSink* sink = nullptr) {
  if (headings.empty()) throw EInvalidImage("Inavlid language count.");
  const size_t rows = counts.front();

  std::unordered_set<std::string> usedKeys;
  usedKeys.reserve(rows);
  std::vector<std::string> keys;
  keys.reserve(rows);
  size_t keyBytes = 0;
  values(0, [&](std::u16string_view value) {
    keys.push_back(UniqueName(EncodeIniKey(value), usedKeys));
    keyBytes += keys.back().size() + 3;
  });

  std::string text;
  text.reserve(sink ? PieceSize + PieceSize / 4 : sizeGuess + keyBytes * headings.size());
  text += Format("[%.*sformat=%u time=%llu", int(HeaderPrefix.size()), HeaderPrefix.data(), unsigned(format),
                 static_cast<unsigned long long>(timeStamp));
  if (std::any_of(counts.begin(), counts.end(), [&](size_t count) { return count != rows; })) {
    text += " entries=";
    for (size_t c = 0; c < counts.size(); ++c) text += (c ? "," : "") + std::to_string(counts[c]);
  }
  text += "]\r\n";

  std::unordered_set<std::string> usedSections;
  for (size_t c = 0; c < headings.size(); ++c) {
    text += "[" + UniqueName(EncodeIniName(headings[c]), usedSections) + "]\r\n";
    size_t r = 0;
    values(c, [&](std::u16string_view value) {
      text += keys[r++];
      text += '=';
      AppendIniValue(text, value);
      text += "\r\n";
      PassPiece(text, sink);
    });
  }
  return text;
}
}  // namespace

std::string TableToIniForm(const TabTable& table) {
  std::vector<std::u16string> headings;
  std::vector<size_t> counts;
  size_t size = 128;
  for (const TabColumn& column : table.columns) {
    headings.push_back(column.heading);
    counts.push_back(column.values.size());
    for (const std::u16string& value : column.values) size += value.size() + value.size() / 4;
  }
  return IniFormOf(table.stringFormat, table.timeStamp, headings, counts, size, [&](size_t c, auto each) {
    for (const std::u16string& value : table.columns[c].values) each(value);
  });
}

namespace {
// The ini form of TAB0 bytes, passed in pieces to sink when there is one;
// returns the rest.
std::string Tab0ToIniFormPieces(std::string_view tab0, const tables::ByteSink* sink) {
  tables::ByteReader stream(tab0);
  const tables::Tab0Header header = tables::ReadTab0Header(stream);
  const std::vector<StoredColumn> columns = ReadStoredColumns(stream, header);
  std::vector<std::u16string> headings;
  std::vector<size_t> counts;
  for (const StoredColumn& column : columns) {
    headings.push_back(column.heading);
    counts.push_back(column.values.size());
  }
  std::u16string value;
  return IniFormOf(header.stringFormat, header.timeStamp, headings, counts, tab0.size() * 3 / 4 + 128,
                   [&](size_t c, auto each) {
                     for (const std::string_view stored : columns[c].values) {
                       DecodeStoredValue(value, stored, header.stringFormat);
                       each(std::u16string_view(value));
                     }
                   },
                   sink);
}
}  // namespace

std::string Tab0ToIniForm(std::string_view tab0) { return Tab0ToIniFormPieces(tab0, nullptr); }

void Tab0ToIniForm(std::string_view tab0, const tables::ByteSink& sink) { sink(Tab0ToIniFormPieces(tab0, &sink)); }

namespace {
// The ini form as read: sections with their values by row, as views into the text.
struct ParsedIniForm {
  Header header;
  std::vector<Section> sections;
  std::vector<std::string_view> rowKeys;  // first spelling of each row's key
};

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ParsedIniForm ParseIniForm(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool haveHeader = false;
  ParsedIniForm form;
  Header& header = form.header;
  std::vector<Section>& sections = form.sections;
  std::vector<std::string_view>& rowKeys = form.rowKeys;
  std::unordered_map<std::string, size_t> sectionIndex;  // lower-case name -> index
  std::unordered_map<std::string, size_t> rowIndex;       // lower-case key -> row
  Section* current = nullptr;
  size_t expectedRow = 0;
  std::string lower;

  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = LineEnd(text, start);
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.rfind(']');
      const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      current = nullptr;
      if (IsHeaderName(name)) {
        if (!haveHeader) header = ParseHeader(name);
        haveHeader = true;
        continue;
      }
      AsciiLowerInto(lower, name);
      auto found = sectionIndex.find(lower);
      if (found == sectionIndex.end()) {
        found = sectionIndex.emplace(lower, sections.size()).first;
        sections.push_back({std::string(name), {}, 0, false});
      }
      current = &sections[found->second];
      expectedRow = 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // Sections mostly list the rows in the same order: the row after the
    // previous one is tried before the index (row keys differ without regard to case).
    size_t r = expectedRow;
    if (r >= rowKeys.size() || !EqualIgnoringAsciiCase(rowKeys[r], key)) {
      AsciiLowerInto(lower, key);
      auto row = rowIndex.find(lower);
      if (row == rowIndex.end()) {
        row = rowIndex.emplace(lower, rowKeys.size()).first;
        rowKeys.push_back(key);
      }
      r = row->second;
    }
    expectedRow = r + 1;
    if (r >= current->values.size())
      current->values.resize(std::max({r + 1, 2 * current->values.size(), rowKeys.size()}));
    if (current->values[r].data()) continue;  // the first of repeated keys counts
    current->values[r] = value;
    current->lastRow = std::max(current->lastRow, r);
    current->hasRows = true;
  }
  if (!haveHeader) throw EInvalidImage("No table header section \"[TAB0 format=...]\" in the ini file.");
  if (sections.empty()) throw EInvalidImage("Inavlid language count.");
  return form;
}

// Calls column(heading, count) for each column, then value(text) for each of its values.
template <typename Column, typename Value>
void WalkColumns(const ParsedIniForm& form, Column column, Value value) {
  const bool ansi = form.header.format == tables::AnsiStrings;
  const size_t rows = form.rowKeys.size();
  std::u16string decoded;
  for (size_t c = 0; c < form.sections.size(); ++c) {
    const Section& section = form.sections[c];
    size_t count = rows;
    if (c > 0 && c < form.header.entries.size()) {
      const size_t used = section.hasRows ? section.lastRow + 1 : 0;
      count = std::min(rows, std::max(form.header.entries[c], used));
    }
    column(DecodeIniText(section.name, ansi), count);
    for (size_t r = 0; r < count; ++r) {
      const std::string_view text = r < section.values.size() ? section.values[r] : std::string_view();
      decoded.clear();
      if (text.data())
        AppendDecodedIniText(decoded, text, ansi);
      else if (c == 0)
        AppendDecodedIniText(decoded, form.rowKeys[r], ansi);  // a row added without its key column
      value(std::u16string_view(decoded));
    }
  }
}
}  // namespace

TabTable IniFormToTable(std::string_view text) {
  const ParsedIniForm form = ParseIniForm(text);
  TabTable table;
  table.stringFormat = form.header.format;
  table.timeStamp = form.header.timeStamp;
  WalkColumns(
      form,
      [&](std::u16string heading, size_t count) {
        table.columns.push_back({std::move(heading), {}});
        table.columns.back().values.reserve(count);
      },
      [&](std::u16string_view value) { table.columns.back().values.emplace_back(value); });
  return table;
}

namespace {
// The TAB0 bytes of an ini form, passed in pieces to sink when there is one;
// returns the rest.
std::string IniFormToTab0Pieces(std::string_view text, const tables::ByteSink* sink) {
  const ParsedIniForm form = ParseIniForm(text);
  const tables::StringFormat format = form.header.format;
  if (form.sections.size() > UINT32_MAX || form.rowKeys.size() > UINT32_MAX)
    throw EInvalidImage("Too many rows or columns for a table.");
  tables::ByteWriter out;
  // UTF-16 takes at most twice the UTF-8 bytes; a piece at most one value more than its size
  out.data().reserve(sink ? PieceSize + 2 * 65536 + 16 : 2 * text.size() + 64);
  tables::WriteTab0Header(out, {tables::Tab0Version, format, form.header.timeStamp, uint32_t(form.sections.size())});
  WalkColumns(
      form,
      [&](const std::u16string& heading, size_t count) {
        tables::WriteBlockMark(out);
        tables::WriteRawTabString(out, heading, format);
        out.writeU32(uint32_t(count));
      },
      [&](std::u16string_view value) {
        tables::WriteRawTabString(out, value, format);
        PassPiece(out.data(), sink);
      });
  return std::move(out.data());
}
}  // namespace

std::string IniFormToTab0(std::string_view text) { return IniFormToTab0Pieces(text, nullptr); }

void IniFormToTab0(std::string_view text, const tables::ByteSink& sink) { sink(IniFormToTab0Pieces(text, &sink)); }

namespace {
// A regular file's bytes, mapped rather than copied; anything else is read
// (or refused) as the converters read their input.
class InputFile {
public:
  explicit InputFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      void* map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map != MAP_FAILED) {
        map_ = map;
        size_ = size_t(info.st_size);
      }
    }
    if (fd >= 0) ::close(fd);
    if (!map_) read_ = tables::ReadWholeFile(path);
  }
  ~InputFile() {
    if (map_) ::munmap(map_, size_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::string_view bytes() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : read_; }

private:
  void* map_ = nullptr;
  size_t size_ = 0;
  std::string read_;
};

template <typename Body>
int RunTool(const std::vector<std::string>& args, const std::string& programName, const char* usage,
            std::ostream& out, Body body) {
  if (args.empty() || args[0].empty()) {
    out << "Usage: " << programName << " " << usage << "\n";
    return 2;
  }
  try {
    body(args[0]);
    return 0;
  } catch (const tables::Exception& e) {
    out << e.className() << ": " << e.what() << "\n";
  } catch (const std::exception& e) {
    out << "Exception: " << e.what() << "\n";
  }
  return 1;
}
}  // namespace

// The outside tools write without flushing: the launcher's scratch files
// need no flush, and only the packed patch has to last.
int RunPellwick(const std::vector<std::string>& args, const std::string& programName, std::ostream& out) {
  return RunTool(args, programName, "\"<Path/File.tab>\"", out, [](const std::string& input) {
    const InputFile table(input);
    tables::WriteFileAtomically(
        tables::ChangeFileExt(input, ".ini"), [&](const tables::ByteSink& sink) { Tab0ToIniForm(table.bytes(), sink); },
        files::Durability::Order);
  });
}

int RunQuarnel(const std::vector<std::string>& args, const std::string& programName, std::ostream& out) {
  return RunTool(args, programName, "\"<Path/File.ini>\"", out, [](const std::string& input) {
    const InputFile ini(input);
    tables::WriteFileAtomically(
        tables::ChangeFileExt(input, ".tab"), [&](const tables::ByteSink& sink) { IniFormToTab0(ini.bytes(), sink); },
        files::Durability::Order);
  });
}

}  // namespace vks::standins
