// Letter case of file and ini names: one rule for every letter.
#include "platform/fs.h"

#include <QChar>

namespace vks::fs {

namespace {

// Above every Unicode scalar value, so it never collides with a decoded character.
constexpr char32_t NotUtf8 = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[pos]; NotUtf8 (and length 1) for a byte that
// does not start a valid, shortest-form sequence of a scalar value.
char32_t decode(std::string_view s, size_t pos, size_t& length) {
  length = 1;
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return c;
  size_t n;
  char32_t cp, min;
  // The lead byte gives the length and payload bits. min rejects overlong forms: C0 80 decodes to
  // 0, below 0x80. A continuation byte or F8 and above used as a lead byte falls to the else
  // branch.
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return NotUtf8;
  // A sequence cut off at the end of the text is invalid.
  if (pos + n > s.size()) return NotUtf8;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[pos + k]);
    if ((d & 0xC0) != 0x80) return NotUtf8;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return NotUtf8;
  length = n;
  return cp;
}

// cp must be a scalar value no larger than 0x10FFFF, as decode and the case mappings give.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The name as UTF-16 units of its upper-cased characters; a byte that is not
// UTF-8 becomes a lone low surrogate, which no valid character gives.
std::u16string upperUnits(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t pos = 0, len = 0; pos < s.size(); pos += len) {
    char32_t cp = decode(s, pos, len);
    if (cp == NotUtf8) {
      // A byte that fails to decode is always at least 0x80, so it maps into 0xDC80–0xDCFF. Such a
      // lone unit can never equal part of a valid character's output.
      out += char16_t(0xDC00 | static_cast<unsigned char>(s[pos]));
      continue;
    }
    // A one-to-one mapping, so "ß" stays a single character.
    cp = QChar::toUpper(cp);
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace

std::string foldCase(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // Folding ASCII is plain lower-casing, so this path gives the same result as the general loop.
  if (isAscii(name)) {
    for (char c : name) out += asciiLower(c);
    return out;
  }
  for (size_t pos = 0, len = 0; pos < name.size(); pos += len) {
    char32_t cp = decode(name, pos, len);
    // Invalid bytes are copied unchanged, so names that differ only in such bytes stay different.
    if (cp == NotUtf8)
      out += name[pos];
    else
      encode(QChar::toCaseFolded(cp), out);
  }
  return out;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    // For ASCII, names of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
  }
  return foldCase(a) == foldCase(b);
}

// Orders names by their upper-cased characters, with a bytewise tie-break so names equal apart
// from case still have a strict order: "A" sorts before "a".
bool nameLess(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      // Comparing upper case puts '_' (0x5F) after the letters, so "AB" sorts before "A_".
      char x = asciiUpper(a[i]), y = asciiUpper(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    // When one name is a prefix of the other, the shorter name comes first.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
  std::u16string x = upperUnits(a), y = upperUnits(b);
  // Ordered by UTF-16 units, so a character above U+FFFF, stored as a surrogate pair, sorts before
  // U+E000–U+FFFF.
  if (x != y) return x < y;
  return a < b;
}

}  // namespace vks::fs
