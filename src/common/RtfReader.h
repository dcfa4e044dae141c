#pragma once
// A small reader for the rich text files that carry mod descriptions
// (readme.rtf). It keeps the text with bold, italic and underline and drops
// everything else (fonts, colours, pictures, document information). It never
// fails: malformed or truncated input gives whatever text could be read.
// Plain C++, no Qt, so that it can be fuzzed on its own.
#include <string>
#include <string_view>
#include <vector>

namespace vks::rtf {

struct Run {
  std::string text;  // UTF-8; '\n' ends a paragraph, '\t' is a tab
  bool bold = false;
  bool italic = false;
  bool underline = false;

  bool sameStyle(const Run& other) const {
    return bold == other.bold && italic == other.italic && underline == other.underline;
  }
};

struct Document {
  std::vector<Run> runs;  // neighbouring runs never share a style
  std::string plainText() const;
};

// True when the data starts (after white space) with the "{\rtf" header.
bool looksLikeRtf(std::string_view data);

// Reads rich text. Data that is not rich text at all is still read as if it
// were; callers check looksLikeRtf() first when they want plain text instead.
Document parse(std::string_view rtf);

// Text of a single-byte Windows code page (1251 or 1252; any other page is
// read as 1252) as UTF-8.
std::string decodeCodePage(std::string_view bytes, int codePage);

// Bytes of a plain text file as UTF-8: a byte-order mark picks UTF-8, UTF-16LE
// or UTF-16BE; without one the bytes are UTF-8, and bytes that are not valid
// UTF-8 stand for themselves (Latin-1).
std::string decodePlainText(std::string_view bytes);

// UTF-8 text with every byte that is not part of a valid UTF-8 sequence
// replaced by the character of that value (Latin-1).
std::string repairUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (invalid ones become U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace vks::rtf
