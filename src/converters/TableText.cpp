/*
 * Provides the text layer of the tables: printf-style message formatting, UTF-8/UTF-16 conversion,
 * decoding a file by its byte-order mark, and parsing and escaping TAB-separated values.
 * AnsiToUtf16 and Utf8ToUtf16 share one strict UTF-8 decoder and differ only in what an invalid
 * byte becomes. Utf16ToAnsi and Utf16ToUtf8 share one surrogate-pair walker and differ in how a
 * lone surrogate is written. A line is read by SplitLines, then NextValue finds each value's span
 * and AppendValueText undoes its quote pairs; UnescapeValue and AppendEscapedValue convert between
 * stored values and the escaped text form.
 */
#include "converters/TableText.h"

#include "converters/TableErrors.h"

#include <bit>
#include <cstdarg>
#include <cstring>
#include <cstdio>

namespace vks::tables {

// Measures with a copy of the va_list, since a vsnprintf call consumes it, then formats into a
// string of exactly that size. The +1 lets vsnprintf put its terminating NUL in the string's own
// terminator slot. A negative size from a format error gives an empty string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(size > 0 ? size_t(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Above U+FFFF it builds a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600, giving
// 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00; the decoder only passes values up to U+10FFFF.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(char16_t(cp));
  } else {
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 + (cp >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t ValidSequence(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const size_t left = s.size() - i;
  if (b0 < 0x80) { cp = b0; return 1; }
  // The lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !IsContinuation(s[i + 1])) return 0;
    cp = char32_t(b0 & 0x1F) << 6 | (s[i + 1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // The narrowed second-byte range shuts out overlong forms after 0xE0 and the surrogates
    // U+D800..U+DFFF after 0xED.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !IsContinuation(s[i + 2])) return 0;
    cp = char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (s[i + 2] & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // After 0xF0 the range shuts out overlong forms, and after 0xF4 it shuts out values above
    // U+10FFFF.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !IsContinuation(s[i + 2]) || !IsContinuation(s[i + 3])) return 0;
    cp = char32_t(b0 & 0x07) << 18 | char32_t(b1 & 0x3F) << 12 |
         char32_t(s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
    return 4;
  }
  return 0;
}

// A byte that starts no valid sequence becomes invalid(b), and decoding resumes at the very next
// byte, so a cut-off three-byte sequence costs one replacement per byte. Reserving bytes.size()
// units always suffices, because each byte yields at most one unit and a four-byte sequence yields
// two.
template <typename InvalidByte>
std::u16string DecodeUtf8(std::string_view bytes, InvalidByte invalid) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(char16_t(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = ValidSequence(bytes, i, cp);
    if (n == 0) {
      out.push_back(invalid(b));
      ++i;
    } else {
      AppendUtf16(out, cp);
      i += n;
    }
  }
  return out;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Calls emit(codePoint) for each character; lone(unit) for each lone surrogate.
template <typename Emit, typename Lone>
void WalkUtf16(std::u16string_view text, Emit emit, Lone lone) {
  // A high surrogate directly followed by a low one is one code point. A low one on its own, or a
  // high one at the end or before a non-low unit, goes to lone. Example: D83D DE00 emits U+1F600.
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0xD800 || u > 0xDFFF) {
      emit(char32_t(u));
    } else if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
      emit(0x10000 + (char32_t(u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      lone(u);
    }
  }
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Invalid bytes are always 0x80 or above here, because ASCII is handled first. Example: a stray
// 0xE9 becomes U+DCE9, which Utf16ToAnsi writes back as 0xE9.
std::u16string AnsiToUtf16(std::string_view bytes) {
  return DecodeUtf8(bytes, [](unsigned char b) { return char16_t(0xDC00 + b); });
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  return DecodeUtf8(bytes, [](unsigned char) { return char16_t(0xFFFD); });
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  WalkUtf16(
      text, [&](char32_t cp) { AppendUtf8(out, cp); },
      [&](char16_t u) { out.push_back(u >= 0xDC80 && u <= 0xDCFF ? char(u - 0xDC00) : '?'); });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  WalkUtf16(
      text, [&](char32_t cp) { AppendUtf8(out, cp); },
      [&](char16_t) { AppendUtf8(out, 0xFFFD); });
  return out;
}

// The mark is dropped from the result. The two UTF-16 marks differ in their first byte, so the
// order of the checks does not matter. On a little-endian host UTF-16LE is copied as it is;
// otherwise each byte pair is assembled in the file's order, so 41 00 in LE and 00 41 in BE both
// give U+0041.
std::u16string DecodeTextFile(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return Utf8ToUtf16(bytes.substr(3));
  const bool little = starts("\xFF\xFE");
  if (little || starts("\xFE\xFF")) {
    const std::string_view body = bytes.substr(2);
    if (body.size() % 2 != 0)
      throw EEncodingError("Incomplete UTF-16 text: the file has an odd number of bytes.");
    std::u16string out(body.size() / 2, u'\0');
    if (little && std::endian::native == std::endian::little) {
      std::memcpy(out.data(), body.data(), body.size());
      return out;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    for (size_t i = 0; i < out.size(); ++i) {
      const unsigned a = p[2 * i], b = p[2 * i + 1];
      out[i] = char16_t(little ? (a | b << 8) : (a << 8 | b));
    }
    return out;
  }
  return AnsiToUtf16(bytes);
}

bool HasByteOrderMark(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  return starts("\xEF\xBB\xBF") || starts("\xFF\xFE") || starts("\xFE\xFF");
}

// Uses the same lead and second-byte ranges as ValidSequence but stops at the first failure. The i
// + length > n test comes before reading past the lead byte, so a sequence cut off by the end is
// reported at its lead byte.
size_t FirstInvalidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > n || p[i + 1] < low || p[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::string_view::npos;
}

size_t LineNumberAt(std::string_view bytes, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i)
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++line;
  return line;
}

// A CR followed by LF counts as one break by skipping the LF. Example: "a\r\n\nb" gives "a", "",
// "b", and "a\n" gives just "a".
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A quoted value ends at the first quote that is not doubled; an unquoted one ends at the next
// TAB, and quotes inside it are literal. Text right after a closing quote that is not a TAB starts
// the next value, so "a"b gives a and b.
ValueSpan NextValue(std::u16string_view line, size_t pos) {
  const size_t n = line.size();
  ValueSpan span;
  if (pos < n && line[pos] == u'"') {
    span.quoted = true;
    span.contentStart = ++pos;
    for (;;) {
      const size_t quote = line.find(u'"', pos);
      if (quote == std::u16string_view::npos) {  // no closing quote: the rest of the line
        pos = n;
        span.contentEnd = n;
        break;
      }
      if (quote + 1 < n && line[quote + 1] == u'"') {
        pos = quote + 2;
        continue;
      }
      span.contentEnd = quote;
      pos = quote + 1;
      break;
    }
  } else {
    span.contentStart = pos;
    const size_t tab = pos < n ? line.find(u'\t', pos) : std::u16string_view::npos;
    pos = tab == std::u16string_view::npos ? n : tab;
    span.contentEnd = pos;
  }
  if (pos < n && line[pos] == u'\t') {
    ++pos;
    span.trailingEmpty = pos == n;
  }
  span.next = pos;
  return span;
}

// NextValue ends quoted content at its first unpaired quote, so every quote left in the content
// belongs to a pair and i never passes its end. Example: content x""y gives x"y.
void AppendValueText(std::u16string_view line, const ValueSpan& span, std::u16string& out) {
  const std::u16string_view content = line.substr(span.contentStart, span.contentEnd - span.contentStart);
  if (!span.quoted) {
    out.append(content);
    return;
  }
  size_t i = 0;
  for (;;) {
    const size_t quote = content.find(u'"', i);
    if (quote == std::u16string_view::npos) {
      out.append(content.substr(i));
      return;
    }
    out.append(content.substr(i, quote + 1 - i));  // one of the pair
    i = quote + 2;
  }
}

// The loop stops at the line's end, so a final TAB adds its empty value through trailingEmpty, and
// an empty line gives no values. Example: "a\tb\t" gives a, b and an empty value.
void SplitValues(std::u16string_view line, std::vector<std::u16string>& values) {
  values.clear();
  size_t pos = 0;
  while (pos < line.size()) {
    const ValueSpan span = NextValue(line, pos);
    AppendValueText(line, span, values.emplace_back());
    if (span.trailingEmpty) values.emplace_back();
    pos = span.next;
  }
}

std::vector<std::u16string> SplitValues(std::u16string_view line) {
  std::vector<std::u16string> values;
  SplitValues(line, values);
  return values;
}

void UnescapeValue(std::u16string_view text, std::u16string& out) {
  // The three replacements (\t, then \n, then \r) never create or destroy each
  // other's matches, so one pass from the left gives the same result.
  out.clear();
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t slash = text.find(u'\\', i);
    // A backslash as the last character stays as it is.
    if (slash == std::u16string_view::npos || slash + 1 >= text.size()) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, slash - i));
    const char16_t next = text[slash + 1];
    if (next == u't' || next == u'n' || next == u'r') {
      out.push_back(next == u't' ? u'\t' : next == u'n' ? u'\n' : u'\r');
      i = slash + 2;
    } else {
      // Scanning resumes at the character after a kept backslash, so two backslashes and an n give
      // one backslash followed by LF.
      out.push_back(u'\\');
      i = slash + 1;
    }
  }
}

// An empty value adds nothing, not even quotes. Example: the value say "hi" becomes "say ""hi""",
// quoted because it holds a quote, while a<TAB>b becomes a\tb unquoted.
void AppendEscapedValue(std::u16string_view raw, std::u16string& out) {
  if (raw.empty()) return;
  // Trimming looks at the escaped form, whose TAB, LF and CR are already \t,
  // \n and \r: only the other characters up to the blank count.
  auto trimmed = [](char16_t c) { return c <= u' ' && c != u'\t' && c != u'\n' && c != u'\r'; };
  const bool quote = trimmed(raw.front()) || trimmed(raw.back()) ||
                     raw.find(u'"') != std::u16string_view::npos;
  if (quote) out.push_back(u'"');
  size_t i = 0;
  while (i < raw.size()) {
    size_t j = i;
    while (j < raw.size() && raw[j] != u'"' && raw[j] != u'\t' && raw[j] != u'\n' && raw[j] != u'\r') ++j;
    out.append(raw.substr(i, j - i));
    if (j == raw.size()) break;
    switch (raw[j]) {
      case u'"': out.append(u"\"\""); break;
      case u'\t': out.append(u"\\t"); break;
      case u'\n': out.append(u"\\n"); break;
      // Only CR can reach default, being the one character of the stop set left.
      default: out.append(u"\\r"); break;
    }
    i = j + 1;
  }
  if (quote) out.push_back(u'"');
}

std::u16string EscapeValue(std::u16string_view raw) {
  std::u16string out;
  AppendEscapedValue(raw, out);
  return out;
}

}  // namespace vks::tables
