// Encodings, line and value splitting, and the escaped text form of values.
#include "ConverterSupport.h"
#include "converters/TableErrors.h"
#include "converters/TableText.h"

#include <gtest/gtest.h>

using namespace vks::tables;
using Values = std::vector<std::u16string>;

TEST(TextTableSplit, ValuesOfALine) {
  const struct {
    std::u16string line;
    Values values;
  } cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\t\tb", {u"a", u"", u"b"}},
      {u"a\t", {u"a", u""}},
      {u"\t", {u"", u""}},
      {u" a \t b ", {u" a ", u" b "}},
      {u"\"a\"\"b\"", {u"a\"b"}},
      {u"\"a\tb\"\tc", {u"a\tb", u"c"}},          // a quoted value runs to its closing quote
      {u"\"ab\"cd\tx", {u"ab", u"cd", u"x"}},     // text after the closing quote is a value of its own
      {u"\"abc", {u"abc"}},                        // no closing quote: the rest of the line
      {u"\"\"", {u""}},
      {u"\"\"\t", {u"", u""}},
      {u"a\"b\tc", {u"a\"b", u"c"}},              // quote inside an unquoted value is plain
      {u"\" lead\"\t\"trail \"", {u" lead", u"trail "}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitValues(c.line), c.values) << Utf16ToUtf8(c.line);
}

TEST(TextTableSplit, LineEnds) {
  const struct {
    std::u16string text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"", {}},
      {u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
      {u"a\r\n", {u"a"}},
      {u"\r\n", {u""}},
      {u"a\n\n", {u"a", u""}},
      {u"\r\r\n", {u"", u""}},
      {u"\n\r", {u"", u""}},
  };
  for (const auto& c : cases) {
    const auto lines = SplitLines(c.text);
    EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.end()), c.lines) << Utf16ToUtf8(c.text);
  }
}

TEST(TextTableDecode, ByteOrderMarks) {
  const std::u16string text = u"Äb€\U0001F600";
  EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF" + Utf16ToUtf8(text)), text);
  EXPECT_EQ(DecodeTextFile(vks::test::Utf16Le(text)), text);
  std::string be = "\xFE\xFF";
  for (char16_t u : text) {
    be.push_back(char(u >> 8));
    be.push_back(char(u & 0xFF));
  }
  EXPECT_EQ(DecodeTextFile(be), text);
  EXPECT_EQ(DecodeTextFile(Utf16ToUtf8(text)), text);  // no mark: ANSI, which is UTF-8 here
  EXPECT_EQ(DecodeTextFile("\xFF\xFE"), u"");
  EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF"), u"");
}

TEST(TextTableDecode, OddUtf16IsAClearError) {
  EXPECT_THROW(DecodeTextFile("\xFF\xFE" "a"), EEncodingError);
  EXPECT_THROW(DecodeTextFile(std::string("\xFE\xFF\x00" "a\x00", 5)), EEncodingError);
}

TEST(TextTableDecode, AnsiBytesThatAreNotUtf8PassThrough) {
  const std::string samples[] = {
      "\xFF\xFE\xFD",           // never valid
      "a\xC3",                  // cut sequence
      "\xC0\xAF",               // overlong
      "\xED\xA0\x80",           // encoded surrogate
      "\xF4\x90\x80\x80",       // beyond U+10FFFF
      "ok \xC3\xA4 \x80 end",   // mixed
  };
  for (const std::string& s : samples) EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(s)), s);
  EXPECT_EQ(Utf16ToAnsi(u"a\xD800" "b"), "a?b");  // not representable: default character
  EXPECT_EQ(Utf8ToUtf16("a\xFF"), u"a\xFFFD");
}

TEST(TextTableEscape, StoredValueToTextForm) {
  const struct {
    std::u16string raw, text;
  } cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u" lead", u"\" lead\""},
      {u"trail ", u"\"trail \""},
      {u"a\"b", u"\"a\"\"b\""},
      {u"a\r\nb", u"a\\r\\nb"},
      {u"\tx", u"\\tx"},              // escaped TAB is no blank: not quoted
      {u"x\n", u"x\\n"},
      {u"\x01y", u"\"\x01y\""},       // other control characters count as blanks
      {u"a\\tb", u"a\\tb"},           // a literal backslash-t has no escape of its own
      {u"\"", u"\"\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeValue(c.raw), c.text) << Utf16ToUtf8(c.raw);
}

TEST(TextTableEscape, EscapesUndone) {
  const struct {
    std::u16string text, raw;
  } cases[] = {
      {u"a\\tb", u"a\tb"},   {u"\\r\\n", u"\r\n"}, {u"x\\", u"x\\"},
      {u"\\q", u"\\q"},      {u"\\\\n", u"\\\n"},  {u"\\t\\t", u"\t\t"},
  };
  std::u16string out;
  for (const auto& c : cases) {
    UnescapeValue(c.text, out);
    EXPECT_EQ(out, c.raw) << Utf16ToUtf8(c.text);
  }
}

TEST(TextTableEscape, WriterOutputReadsBackAsTheSameValue) {
  const std::u16string values[] = {u" x ", u"a\"b", u"\"\"", u"tab\there", u"\x02", u"a\r\nb", u"  ", u"Ж \"q\""};
  for (const std::u16string& raw : values) {
    const Values split = SplitValues(EscapeValue(raw) + u"\tnext");
    ASSERT_EQ(split.size(), 2u);
    std::u16string back;
    UnescapeValue(split[0], back);
    EXPECT_EQ(back, raw) << Utf16ToUtf8(raw);
  }
}
