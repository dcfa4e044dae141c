#include "common/RtfReader.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace vks::rtf {

namespace {

// Written in place of unpaired surrogates and code points UTF-8 cannot hold.
constexpr char32_t kReplacement = 0xFFFD;

const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

const char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Code page 1251 maps 0xC0-0xFF to one contiguous block from U+0410, so 0xC1 gives U+0411; its
// 0x80-0xBF come from the table. Every other code page is handled as 1252: 0x80-0x9F from its
// table, 0xA0-0xFF unchanged.
char32_t codePageChar(unsigned char byte, int codePage) {
  if (byte < 0x80) return byte;
  if (codePage == 1251) return byte >= 0xC0 ? char32_t(0x0410 + (byte - 0xC0)) : kCp1251High[byte - 0x80];
  return byte < 0xA0 ? kCp1252High[byte - 0x80] : char32_t(byte);
}

// Code page of a font's character set; 0 means "the document's code page".
int charsetCodePage(int charset) {
  switch (charset) {
    case 0: return 1252;    // ANSI
    case 204: return 1251;  // Cyrillic
    default: return 0;
  }
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A -1 ends a \' escape early.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups whose content is not text of the document.
bool isIgnoredDestination(std::string_view word) {
  static const char* const kIgnored[] = {
      "annotation", "atnid", "atrfend", "atrfstart", "author", "bkmkend", "bkmkstart",
      "colorschememapping", "colortbl", "comment", "datastore", "docvar", "doccomm", "fldinst",
      "filetbl", "footer", "footerf", "footerl", "footerr", "footnote", "generator", "header",
      "headerf", "headerl", "headerr", "info", "keywords", "latentstyles", "listoverridetable",
      "listtable", "mmathPr", "nonshppict", "object", "objdata", "operator", "pgdsctbl", "pict",
      "pntxta", "pntxtb", "private", "revtbl", "rsidtbl", "rxe", "shpinst", "stylesheet", "subject",
      "tc", "template", "themedata", "title", "txe", "userprops", "xe", "xmlnstbl"};
  return std::any_of(std::begin(kIgnored), std::end(kIgnored),
                     [&](const char* name) { return word == name; });
}

bool isUnderlineOn(std::string_view word) {
  static const char* const kUnderline[] = {
      "ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
      "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"};
  return std::any_of(std::begin(kUnderline), std::end(kUnderline),
                     [&](const char* name) { return word == name; });
}

// Characters that a control word stands for; 0 when it stands for none.
char32_t controlWordChar(std::string_view word) {
  // Words not listed here and not handled in applyWord produce nothing.
  static const std::pair<const char*, char32_t> kChars[] = {
      {"par", U'\n'},      {"line", U'\n'},      {"sect", U'\n'},      {"page", U'\n'},
      {"row", U'\n'},      {"tab", U'\t'},       {"cell", U'\t'},      {"emdash", 0x2014},
      {"endash", 0x2013},  {"bullet", 0x2022},   {"lquote", 0x2018},   {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002},
      {"qmspace", 0x2005}};
  for (const auto& [name, ch] : kChars)
    if (word == name) return ch;
  return 0;
}

enum class Destination { Text, FontTable, Ignored };

// Copied onto the stack at '{' and restored at '}'. A font of -1 means no \f has been seen in this
// group or its parents.
struct GroupState {
  Destination destination = Destination::Text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
  int font = -1;
};

class Parser {
public:
  explicit Parser(std::string_view in) : in_(in) {}

  // Parsing stops at the end of input or when the outermost group closes, so text after the final
  // '}' is never read. A high surrogate still waiting at the end becomes U+FFFD.
  Document run() {
    while (pos_ < in_.size() && !finished_) step();
    flushSurrogate();
    return std::move(doc_);
  }

private:
  // These caps bound stack depth, font table size, word length and fallback count for any input.
  static constexpr size_t kMaxDepth = 256;
  static constexpr size_t kMaxFonts = 4096;
  static constexpr size_t kMaxWordLength = 32;
  static constexpr int kMaxUnicodeSkip = 16;

  void step() {
    char c = in_[pos_++];
    switch (c) {
      case '{': openGroup(); break;
      case '}': closeGroup(); break;
      case '\\': controlSequence(); break;
      case '\r':
      case '\n':
      case '\0': break;
      default:
        if (consumeFallback()) break;
        if (c == '\t') emit(U'\t');
        else if (static_cast<unsigned char>(c) >= 0x20) emitByte(static_cast<unsigned char>(c));
        break;
    }
  }

  void openGroup() {
    // Fallback characters never cross a brace.
    pendingFallback_ = 0;
    if (stack_.size() >= kMaxDepth) {
      ++overflowDepth_;  // deeper groups share the innermost kept state
      return;
    }
    stack_.push_back(state_);
    // Lets closeGroup tell that the outermost group, rather than a stray '}', has ended.
    started_ = true;
  }

  // For "{\rtf1 {\b x} y} z", the inner '}' restores non-bold state and the outer one empties the
  // stack, so " z" is never read. A '}' before any '{' stops parsing at once.
  void closeGroup() {
    pendingFallback_ = 0;
    if (overflowDepth_ > 0) {
      --overflowDepth_;
      return;
    }
    if (stack_.empty()) {
      finished_ = true;  // the group that holds the document has ended
      return;
    }
    state_ = stack_.back();
    stack_.pop_back();
    if (stack_.empty() && started_) finished_ = true;
  }

  void controlSequence() {
    // A backslash as the last byte is ignored.
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (isLetter(c)) {
      controlWord();
      return;
    }
    ++pos_;
    if (c == '\'') {
      hexEscape();
      return;
    }
    if (consumeFallback()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}': emit(static_cast<char32_t>(c)); break;
      case '~': emit(0x00A0); break;
      case '_': emit(0x2011); break;
      case '\r':
      case '\n': emit(U'\n'); break;
      // Any group marked with \* is ignored as a whole, whether or not its word is known.
      case '*': state_.destination = Destination::Ignored; break;
      default: break;  // \- optional hyphen, \: and others show nothing
    }
  }

  // Up to two hex digits are consumed, but only a full pair emits a byte: "\'e9" gives byte 0xE9
  // through the code page, while "\'e" emits nothing. The whole escape counts as one fallback
  // character.
  void hexEscape() {
    int value = 0;
    int digits = 0;
    while (digits < 2 && pos_ < in_.size()) {
      int h = hexValue(in_[pos_]);
      if (h < 0) break;
      value = value * 16 + h;
      ++digits;
      ++pos_;
    }
    if (consumeFallback()) return;
    if (digits == 2) emitByte(static_cast<unsigned char>(value));
  }

  void controlWord() {
    size_t start = pos_;
    while (pos_ < in_.size() && isLetter(in_[pos_])) ++pos_;
    std::string_view word = in_.substr(start, std::min(pos_ - start, kMaxWordLength));
    // An over-long word matches nothing, but its letters and parameter are still consumed.
    if (pos_ - start > kMaxWordLength) word = {};  // too long to be a word we know

    bool hasParam = false;
    int64_t param = 0;
    bool negative = false;
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && isDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    while (pos_ < in_.size() && isDigit(in_[pos_])) {
      hasParam = true;
      if (param < 100000000000LL) param = param * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    if (negative) param = -param;
    param = std::clamp<int64_t>(param, INT32_MIN, INT32_MAX);
    // One space after a word is its delimiter and is not text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;

    // \bin is handled before the fallback check because its data must be skipped either way.
    // skipBinary then counts the whole block as one fallback character.
    if (word == "bin") {
      skipBinary(hasParam ? param : 0);
      return;
    }
    if (consumeFallback()) return;
    applyWord(word, hasParam, static_cast<int>(param));
  }

  void skipBinary(int64_t count) {
    if (count <= 0) return;
    // The skip is capped at the input left. A missing, zero or negative count skips nothing.
    size_t left = in_.size() - pos_;
    pos_ += std::min<size_t>(left, static_cast<size_t>(count));
    consumeFallback();
  }

  void applyWord(std::string_view word, bool hasParam, int param) {
    // A word without a parameter, or with a non-zero one, turns a style on: "\b" and "\b1" set
    // bold, "\b0" clears it.
    bool on = !hasParam || param != 0;
    if (word == "fonttbl") {
      state_.destination = Destination::FontTable;
    } else if (isIgnoredDestination(word)) {
      state_.destination = Destination::Ignored;
    } else if (word == "f") {
      // Inside the font table, \f names the font that the following \fcharset describes; elsewhere
      // it selects the font for text.
      if (state_.destination == Destination::FontTable) fontDefinition_ = param;
      else state_.font = param;
    } else if (word == "fcharset") {
      // Once 4096 fonts are recorded, further \fcharset words are ignored.
      if (state_.destination == Destination::FontTable && fontCharsets_.size() < kMaxFonts)
        fontCharsets_[fontDefinition_] = param;
    } else if (word == "ansicpg") {
      // Document-wide: this is not saved per group, so it outlives the group it appears in.
      documentCodePage_ = param;
    } else if (word == "b") {
      state_.bold = on;
    } else if (word == "i") {
      state_.italic = on;
    } else if (isUnderlineOn(word)) {
      state_.underline = on;
    } else if (word == "ulnone") {
      state_.underline = false;
    } else if (word == "plain") {
      state_.bold = state_.italic = state_.underline = false;
    } else if (word == "uc") {
      state_.unicodeSkip = std::clamp(param, 0, kMaxUnicodeSkip);
    } else if (word == "u") {
      if (hasParam) unicodeChar(param);
    } else if (char32_t ch = controlWordChar(word)) {
      emit(ch);
    }
  }

  void unicodeChar(int param) {
    char32_t unit = static_cast<char32_t>(param < 0 ? param + 65536 : param) & 0xFFFF;
    if (state_.destination == Destination::Text) {
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        flushSurrogate();
        highSurrogate_ = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) {
        char32_t cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        highSurrogate_ = 0;
        emit(cp);
      } else {
        emit(unit);
      }
    }
    // Set even outside text destinations, so fallback characters are skipped everywhere.
    pendingFallback_ = state_.unicodeSkip;
  }

  // Drops one fallback character of the last \uN; true when it did.
  bool consumeFallback() {
    // Each text character, control symbol, \'hh escape, other control word or \bin block counts as
    // one character.
    if (pendingFallback_ <= 0) return false;
    --pendingFallback_;
    return true;
  }

  // For example, a font defined with \fcharset204 gives 1251. An unmapped charset or an unknown
  // font falls back to the document's code page.
  int currentCodePage() const {
    auto font = fontCharsets_.find(state_.font);
    if (font != fontCharsets_.end()) {
      int page = charsetCodePage(font->second);
      if (page) return page;
    }
    return documentCodePage_;
  }

  void emitByte(unsigned char byte) { emit(codePageChar(byte, currentCodePage())); }

  // The unpaired high surrogate is written through emitText, past the destination check, because
  // it was accepted in a text destination.
  void flushSurrogate() {
    if (!highSurrogate_) return;
    highSurrogate_ = 0;
    emitText(kReplacement);
  }

  void emit(char32_t ch) {
    if (state_.destination != Destination::Text) return;
    // A waiting high surrogate followed by anything other than a low one becomes U+FFFD ahead of
    // that character.
    if (highSurrogate_) flushSurrogate();
    emitText(ch);
  }

  void emitText(char32_t ch) {
    if (ch == 0) return;
    Run style;
    style.bold = state_.bold;
    style.italic = state_.italic;
    style.underline = state_.underline;
    // A character extends the last run while sameStyle holds, and otherwise starts a new one:
    // "a{\b b}c" gives three runs.
    if (doc_.runs.empty() || !doc_.runs.back().sameStyle(style)) doc_.runs.push_back(style);
    appendUtf8(doc_.runs.back().text, ch);
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool started_ = false;
  bool finished_ = false;
  GroupState state_;
  std::vector<GroupState> stack_;
  size_t overflowDepth_ = 0;
  int pendingFallback_ = 0;
  // Zero means no high surrogate is waiting for its pair.
  char32_t highSurrogate_ = 0;
  int documentCodePage_ = 1252;
  int fontDefinition_ = -1;
  std::map<int, int> fontCharsets_;
  Document doc_;
};

// Length of a valid UTF-8 sequence at the start of s, or 0.
size_t validUtf8Length(std::string_view s, char32_t& codePoint) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = b(0);
  size_t len;
  char32_t cp;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  codePoint = cp;
  return len;
}

std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  char32_t high = 0;
  // An odd trailing byte is ignored. A low surrogate without a high one, or a high one not
  // followed by a low one, becomes U+FFFD.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    char32_t unit = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (high) appendUtf8(out, kReplacement);
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendUtf8(out, high ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : kReplacement);
      high = 0;
      continue;
    }
    if (high) appendUtf8(out, kReplacement);
    high = 0;
    appendUtf8(out, unit);
  }
  if (high) appendUtf8(out, kReplacement);
  return out;
}

}  // namespace

// Joins the runs' text, dropping their styles.
std::string Document::plainText() const {
  std::string out;
  for (const auto& run : runs) out += run.text;
  return out;
}

bool looksLikeRtf(std::string_view data) {
  size_t i = 0;
  // An optional UTF-8 byte-order mark and leading blanks may come before "{\rtf".
  if (data.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  return data.substr(i, 5) == "{\\rtf";
}

Document parse(std::string_view rtf) { return Parser(rtf).run(); }

// One character per byte, so the reserved size is a lower bound.
std::string decodeCodePage(std::string_view bytes, int codePage) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendUtf8(out, codePageChar(static_cast<unsigned char>(c), codePage));
  return out;
}

// The byte-order mark picks the decoding: FF FE is little-endian UTF-16 and FE FF big-endian. A
// UTF-8 mark is stripped, and everything else is repaired as UTF-8.
std::string decodePlainText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return decodeUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return decodeUtf16(bytes.substr(2), true);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return repairUtf8(bytes);
}

// Valid sequences are copied byte for byte. Each invalid byte becomes the code point of its own
// value, so a lone 0xE9 turns into "\xC3\xA9", and the result is always valid UTF-8.
std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t cp = 0;
    size_t len = validUtf8Length(bytes, cp);
    if (len == 0) {
      appendUtf8(out, static_cast<unsigned char>(bytes[0]));  // the byte as Latin-1
      len = 1;
    } else {
      out.append(bytes.substr(0, len));
    }
    bytes.remove_prefix(len);
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  // For example 0x20AC gives the three bytes E2 82 AC.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vks::rtf
