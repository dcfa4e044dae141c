#pragma once
// Text of the tables: encodings, line and value splitting, and the escaped
// form of values used in the text table.
#include <string>
#include <string_view>
#include <vector>

namespace vks::tables {

// The system's ANSI code page is UTF-8. Bytes that are not valid UTF-8 become
// the lone surrogates U+DC80..U+DCFF and turn back into the same bytes in
// Utf16ToAnsi, so they pass through a round trip unchanged.
std::u16string AnsiToUtf16(std::string_view bytes);
// Lone surrogates other than U+DC80..U+DCFF cannot be represented and become
// the default character '?'.
std::string Utf16ToAnsi(std::u16string_view text);
// Strict UTF-8; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);

// The text of a whole text-table file: UTF-8, UTF-16LE or UTF-16BE by its
// byte-order mark, else the ANSI code page. Throws EEncodingError for UTF-16
// text with an odd number of bytes.
std::u16string DecodeTextFile(std::string_view bytes);
// The file starts with a UTF-8, UTF-16LE or UTF-16BE byte-order mark.
bool HasByteOrderMark(std::string_view bytes);
// Offset of the first byte that does not belong to well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF included); npos
// when all of it is UTF-8.
size_t FirstInvalidUtf8(std::string_view bytes);
// The 1-based number of the line holding offset (CR LF, LF or CR end lines).
size_t LineNumberAt(std::string_view bytes, size_t offset);

// Lines ended by CR LF, LF or CR; a break after the last line adds no line.
std::vector<std::u16string_view> SplitLines(std::u16string_view text);

// The values of one line: TAB-separated, double quote as quote character.
// One value found at pos: its text is line[contentStart, contentEnd), with
// each pair of double quotes standing for one when quoted; the next value
// starts at next (after the separating TAB), and trailingEmpty says that the
// line ends right after that TAB, which adds one more empty value.
struct ValueSpan {
  size_t contentStart = 0;
  size_t contentEnd = 0;
  bool quoted = false;
  size_t next = 0;
  bool trailingEmpty = false;
};
ValueSpan NextValue(std::u16string_view line, size_t pos);
// The text of a value, quote pairs undone when quoted; appended to out.
void AppendValueText(std::u16string_view line, const ValueSpan& span, std::u16string& out);
void SplitValues(std::u16string_view line, std::vector<std::u16string>& values);
std::vector<std::u16string> SplitValues(std::u16string_view line);

// \t, \n and \r back to TAB, LF and CR.
void UnescapeValue(std::u16string_view text, std::u16string& out);
// A stored value in the text form: quotes doubled, TAB/LF/CR escaped, and the
// whole enclosed in double quotes when it holds a quote or would change by
// trimming. Appends to out.
void AppendEscapedValue(std::u16string_view raw, std::u16string& out);
std::u16string EscapeValue(std::u16string_view raw);

}  // namespace vks::tables
