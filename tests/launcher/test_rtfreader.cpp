// The reader of rich text descriptions: text, escapes, code pages, unicode,
// skipped destinations and input that is broken in every way.
#include <gtest/gtest.h>

#include <string>

#include "common/RtfReader.h"

using vks::rtf::parse;

namespace {

// One named case: the RTF input and the plain text, as UTF-8 bytes, that parse(...).plainText()
// must return for it.
struct TextCase {
  const char* name;
  std::string rtf;
  std::string text;
};

// gtest finds this overload by argument lookup and prints a failing parameter by its name instead
// of dumping the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Value-parameterised suite: each TextCase in the list below becomes its own test.
class RtfText : public ::testing::TestWithParam<TextCase> {};

// Only plainText() is compared, so formatting runs are not checked here;
// KeepsBoldItalicUnderlineAsRuns covers them.
TEST_P(RtfText, ReadsText) { EXPECT_EQ(parse(GetParam().rtf).plainText(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfText,
    ::testing::Values(
        TextCase{"Paragraphs", "{\\rtf1\\ansi Hello\\par\r\nWorld\\line x\\tab y\\par}",
                 "Hello\nWorld\nx\ty\n"},
        TextCase{"Escapes", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\{x\\} a\\\\b\\~c\\'80}",
                 "caf\xC3\xA9 {x} a\\b\xC2\xA0" "c\xE2\x82\xAC"},
        TextCase{"CodePage1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\'a8}",
                 "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\x81"},
        TextCase{"FontCharsetPicksCodePage",
                 "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
                 "{\\f1\\fnil\\fcharset204 Tahoma;}}\\f1 \\'cf\\'f0\\f0 \\'e9}",
                 "\xD0\x9F\xD1\x80\xC3\xA9"},
        TextCase{"UnicodeWithFallback", "{\\rtf1 \\u1055?\\uc2\\u8364??" "!\\uc0\\u8364!}",
                 "\xD0\x9F\xE2\x82\xAC!\xE2\x82\xAC!"},
        TextCase{"UnicodeFallbackIsEscape", "{\\rtf1 \\u1055\\'3f after}", "\xD0\x9F after"},
        TextCase{"SurrogatePair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
        TextCase{"LoneSurrogate", "{\\rtf1 \\u-10179?x}", "\xEF\xBF\xBDx"},
        TextCase{"DestinationsSkipped",
                 "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                 "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
                 "{\\*\\generator Riched20;}{\\*\\unknown{nested{deep}} words}"
                 "{\\pict\\pngblip 89504e47}{\\header H}Body}",
                 "Body"},
        TextCase{"FieldShowsResult",
                 "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"http://x.org\"}}{\\fldrslt{\\ul site}}}.}",
                 "see site."},
        TextCase{"BinarySkipped", "{\\rtf1 a{\\pict\\bin4 }}{x}b}", "ab"},
        TextCase{"TextAfterDocumentIgnored", "{\\rtf1 a}garbage{\\rtf1 more}", "a"},
        TextCase{"Truncated", "{\\rtf1 Hello {\\b wor", "Hello wor"},
        TextCase{"TruncatedEscape", "{\\rtf1 a\\'4", "a"},
        TextCase{"BadEscape", "{\\rtf1 a\\'zzb}", "azzb"},
        TextCase{"TrailingBackslash", "{\\rtf1 a\\", "a"},
        TextCase{"HugeParameters", "{\\rtf1 {\\uc99999999999999 \\u99999999999?}\\b-99999999999 x}",
                 "\xEF\xBF\xBFx"},
        TextCase{"LongControlWord", "{\\rtf1 \\" + std::string(5000, 'q') + " x}", "x"},
        TextCase{"Empty", "", ""}),
    [](const auto& test) { return test.param.name; });

TEST(RtfReader, KeepsBoldItalicUnderlineAsRuns) {
  auto doc = parse("{\\rtf1 a{\\b bold\\i both}\\ul u\\ulnone  n\\b b\\plain p}");
  // ASSERT rather than EXPECT, so the loop below never indexes past the end of runs.
  ASSERT_EQ(doc.runs.size(), 7u);
  struct Expected {
    const char* text;
    bool b, i, u;
  } expected[] = {{"a", 0, 0, 0}, {"bold", 1, 0, 0}, {"both", 1, 1, 0},
                  {"u", 0, 0, 1}, {" n", 0, 0, 0},   {"b", 1, 0, 0}, {"p", 0, 0, 0}};
  for (size_t k = 0; k < 7; ++k) {
    // Tags each failure with the run index k.
    SCOPED_TRACE(k);
    EXPECT_EQ(doc.runs[k].text, expected[k].text);
    EXPECT_EQ(doc.runs[k].bold, expected[k].b);
    EXPECT_EQ(doc.runs[k].italic, expected[k].i);
    EXPECT_EQ(doc.runs[k].underline, expected[k].u);
  }
  // plainText() joins the runs' texts with nothing between them.
  EXPECT_EQ(doc.plainText(), "aboldbothu nbp");
}

// 200000 nested groups would exhaust the stack of a reader that recursed once per group. The \b
// deep inside changes formatting, not the text.
TEST(RtfReader, DeepNestingReadsWithoutHarm) {
  std::string deep = "{\\rtf1 " + std::string(200000, '{') + "x\\b y" + std::string(200000, '}') + " z}";
  EXPECT_EQ(parse(deep).plainText(), "xy z");
  // This input has no \rtf header and never closes a group. Everything below \pict still stays
  // hidden, so the result is empty.
  std::string open = std::string(100000, '{') + "\\pict " + std::string(100000, '{') + "hidden";
  EXPECT_EQ(parse(open).plainText(), "");
}

// A UTF-8 byte-order mark and whitespace may come before {\rtf. Other text first, or a header cut
// short, means not RTF.
TEST(RtfReader, RecognisesRichText) {
  EXPECT_TRUE(vks::rtf::looksLikeRtf("{\\rtf1\\ansi x}"));
  EXPECT_TRUE(vks::rtf::looksLikeRtf("\xEF\xBB\xBF \r\n{\\rtf1 x}"));
  EXPECT_FALSE(vks::rtf::looksLikeRtf("Just words {\\rtf1"));
  EXPECT_FALSE(vks::rtf::looksLikeRtf("{\\rt"));
}

// Strict UTF-8 passes through unchanged. In the invalid cases shown (overlong forms, encoded
// surrogates, cut sequences), each byte is mapped as Latin-1. The two UTF-16 cases are built with
// explicit lengths because they contain NUL bytes, which would end a C-string constructor early.
// Little-endian with a full surrogate pair gives one character. Big-endian ending on a lone high
// surrogate gives the replacement character.
TEST(RtfReader, DecodesPlainText) {
  struct Case {
    std::string bytes, utf8;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},                     // valid UTF-8 stays
      {"a\xE9" "b", "a\xC3\xA9" "b"},                     // lone byte as Latin-1
      {"\xC0\x80", "\xC3\x80\xC2\x80"},                   // overlong form is not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},       // encoded surrogate either
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},                   // cut sequence
      {"\xEF\xBB\xBFhi", "hi"},                           // UTF-8 byte-order mark
      {std::string("\xFF\xFEh\0i\0\x3D\xD8\x00\xDE", 10), "hi\xF0\x9F\x98\x80"},
      {std::string("\xFE\xFF\0h\x04\x1F\xD8\x3D", 8), "h\xD0\x9F\xEF\xBF\xBD"},
  };
  // Printing c.bytes labels which case failed.
  for (const auto& c : cases) EXPECT_EQ(vks::rtf::decodePlainText(c.bytes), c.utf8) << c.bytes;
}

}  // namespace
