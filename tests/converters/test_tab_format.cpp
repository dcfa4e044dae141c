// The TAB0 table: reading with its checks, writing, and the conversions to
// and from the text table in memory.
#include "ConverterSupport.h"
#include "converters/TabFormat.h"
#include "converters/TableErrors.h"

#include <gtest/gtest.h>

using namespace vks::tables;
using vks::test::Tab0Builder;
using vks::test::Utf16Le;

namespace {

// The values need quoting (a leading blank, an embedded quote) or escaping (CR LF, TAB), and one
// is empty. Together they exercise each rule of the text form.
std::string SampleTable() {
  return Tab0Builder()
      .header(1, 1, 133000000000000000ULL, 3)
      .block(u"ID", {u"k1", u"k2", u"k3"})
      .block(u"English", {u" lead", u"a\"b", u"x\r\ny"})
      .block(u"German", {u"Ä", u"", u"tab\there"})
      .bytes();
}

// The text output must start with the UTF-16LE byte order mark FF FE before it is decoded.
std::u16string TextOf(const std::string& tab0) {
  const std::string bytes = ConvertTab0ToText(tab0).bytes;
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  return DecodeTextFile(bytes);
}

// Returns what() of the expected exception class only. Any other exception gets an "other error:"
// prefix, and no exception gives "no error", so a wrong class fails the comparison.
template <typename Error>
std::string MessageOf(const std::string& tab0) {
  try {
    ConvertTab0ToText(tab0);
  } catch (const Error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "no error";
}

}  // namespace

TEST(Tab0Read, ConvertsToTheTextForm) {
  const TextTableFile text = ConvertTab0ToText(SampleTable());
  EXPECT_EQ(text.timeStamp, 133000000000000000ULL);
  // " lead" is quoted for its leading blank. a"b is quoted with the inner quote doubled. CR LF and
  // TAB become the two-character escapes \r\n and \t, and the empty value leaves an empty field.
  EXPECT_EQ(DecodeTextFile(text.bytes),
            u"ID\tEnglish\tGerman\r\n"
            u"k1\t\" lead\"\tÄ\r\n"
            u"k2\t\"a\"\"b\"\t\r\n"
            u"k3\tx\\r\\ny\ttab\\there\r\n");
}

TEST(Tab0Read, HeaderAndBlockChecks) {
  const struct {
    std::string table;
    std::string message;
  } cases[] = {
      {Tab0Builder().raw("TAB1").raw(SampleTable().substr(4)).bytes(), "Invalid signature."},
      {Tab0Builder().header(2, 1, 0, 1).block(u"a", {}).bytes(), "Unknown file version."},
      {Tab0Builder().header(1, 2, 0, 1).block(u"a", {}).bytes(), "Unknown string format."},
      {Tab0Builder().header(1, 1, 1ULL << 63, 1).block(u"a", {}).bytes(), "Inavlid time stamp."},
      {Tab0Builder().header(1, 1, 0, 0).bytes(), "Inavlid language count."},
      {Tab0Builder().header(1, 1, 0, 1).raw(std::string("\x01\x01\x01", 3)).bytes(), "Inavlid language header data."},
      {Tab0Builder().header(1, 1, 0, 2).block(u"a", {u"1"}).block(u"b", {u"1", u"2"}).bytes(),
       "Too many entries in laguage block."},
      // the checks come in order: a bad version wins over a bad language count
      {Tab0Builder().header(2, 1, 0, 0).bytes(), "Unknown file version."},
  };
  // The last case shows the checks run in order: version is checked before language count.
  for (const auto& c : cases) EXPECT_EQ(MessageOf<EInvalidImage>(c.table), c.message);
}

TEST(Tab0Read, EveryTruncationIsAStreamReadError) {
  const std::string table = SampleTable();
  // Every prefix shorter than the whole table, from zero bytes up, must fail as a read error and
  // never as an invalid image.
  for (size_t size = 0; size < table.size(); ++size)
    EXPECT_EQ(MessageOf<EReadError>(table.substr(0, size)), "Stream read error") << size;
}

TEST(Tab0Read, CountsLargerThanTheFile) {
  // huge counts must neither allocate for them nor loop long
  EXPECT_EQ(MessageOf<EReadError>(Tab0Builder().header(1, 1, 0, 0xFFFFFFFF).block(u"a", {}).bytes()),
            "Stream read error");
  // A block announcing far more entries than it holds must also end in a read error.
  EXPECT_EQ(MessageOf<EReadError>(Tab0Builder().header(1, 1, 0, 1).block(u"a", {u"x"}, 1, 0xFFFFFFFF).bytes()),
            "Stream read error");
  // a value announcing 65535 units with two bytes behind it
  EXPECT_EQ(MessageOf<EReadError>(Tab0Builder().header(1, 1, 0, 1).block(u"a", {}, 1, 1).raw("\xFF\xFF" "ab").bytes()),
            "Stream read error");
}

TEST(Tab0Read, ShorterLaterBlocksGiveShortRows) {
  const std::string table = Tab0Builder()
                                .header(1, 1, 0, 3)
                                .block(u"A", {u"1", u"2", u"3"})
                                .block(u"B", {u"x"})
                                .block(u"C", {u"y", u"z"})
                                .bytes();
  // Missing entries are not padded. Row 2 has no B value, so C's "z" moves left into B's position.
  // Row 3 holds only the first column.
  EXPECT_EQ(TextOf(table), u"A\tB\tC\r\n1\tx\ty\r\n2\tz\r\n3\r\n");
}

TEST(Tab0Read, NoRowsGivesTheHeadingLineAlone) {
  const std::string table = Tab0Builder().header(1, 0, 0, 2).block(u"A", {}, 0).block(u"B", {}, 0).bytes();
  // With no rows only the heading line is written, right after the BOM.
  EXPECT_EQ(ConvertTab0ToText(table).bytes, Utf16Le(u"A\tB\r\n"));
}

TEST(Tab0Read, AnsiStringsAreUtf8Bytes) {
  const std::string table = Tab0Builder().header(1, 0, 0, 1).block(u"Ü", {u"é\"", u"\xDCFF"}, 0).bytes();
  // Offset 23 holds the first block's heading. Its length, 2, counts UTF-8 bytes (C3 9C for Ü),
  // not code units.
  EXPECT_EQ(table.substr(23, 4), std::string("\x02\x00\xC3\x9C", 4));  // length in bytes
  // A quote in an ANSI value is still quoted and doubled. U+DCFF comes through unchanged.
  EXPECT_EQ(TextOf(table), u"Ü\r\n\"é\"\"\"\r\n\xDCFF\r\n");
}

TEST(TabStringWrite, EscapesLengthsAndFormats) {
  ByteWriter out;
  WriteTabString(out, u"a\\tb\\r\\n", Utf16Strings);
  // Escapes are undone before writing, so the 8 units a\tb\r\n become 5: a, TAB, b, CR, LF. The
  // 16-bit little-endian length is 5.
  EXPECT_EQ(out.data(), std::string("\x05\x00", 2) + Utf16Le(u"a\tb\r\n", false));
  out.data().clear();
  WriteTabString(out, u"é\\n", AnsiStrings);
  // In ANSI, "é\n" becomes C3 A9 0A, with length 3 in bytes.
  EXPECT_EQ(out.data(), std::string("\x03\x00\xC3\xA9\n", 5));
  out.data().clear();
  WriteTabString(out, u"", Utf16Strings);
  EXPECT_EQ(out.data(), std::string("\x00\x00", 2));
  out.data().clear();
  WriteTabString(out, u"\xD800", AnsiStrings);  // not representable in ANSI
  // A lone surrogate has no ANSI form and is written as a single "?".
  EXPECT_EQ(out.data(), std::string("\x01\x00?", 3));
}

TEST(TabStringWrite, LengthLimit) {
  ByteWriter out;
  EXPECT_NO_THROW(WriteTabString(out, std::u16string(65535, u'x'), Utf16Strings));
  // 65535 units is the largest length the 16-bit field holds, so one more unit throws.
  EXPECT_THROW(WriteTabString(out, std::u16string(65536, u'x'), Utf16Strings), EInvalidImage);
  // 40000 units but 80000 ANSI bytes
  EXPECT_THROW(WriteTabString(out, std::u16string(40000, u'é'), AnsiStrings), EInvalidImage);
  // escapes count after they are undone: 65535 TABs written as \t
  std::u16string escaped;
  for (int i = 0; i < 65535; ++i) escaped += u"\\t";
  // 65535 escapes are 131070 units as written but 65535 TABs once undone, which is still within
  // the limit.
  EXPECT_NO_THROW(WriteTabString(out, escaped, Utf16Strings));
}

namespace {
TabTable TableFromText(std::u16string_view text, StringFormat format = Utf16Strings, uint64_t time = 0) {
  return ReadTab0(ConvertTextToTab0String(Utf16Le(text), format, time));
}

// Formats errors as class name, ": ", message, the same shape the programs print.
std::string TextErrorOf(std::string_view fileBytes) {
  try {
    ConvertTextToTab0String(fileBytes, Utf16Strings, 0);
  } catch (const Exception& e) {
    return std::string(e.className()) + ": " + e.what();
  }
  return "no error";
}
}  // namespace

TEST(TextTableConvert, Errors) {
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {Utf16Le(u"\r\nx\r\n"), "EInvalidImage: No columns in the first line."},
      {Utf16Le(u"A\tB\r\n1\t2\r\n1\t2\t3\r\n"), "EInvalidImage: Too many entries in line 3."},
      {Utf16Le(u"A\tB\r\n1\t2\t\r\n"), "EInvalidImage: Too many entries in line 2."},  // a trailing TAB adds a value
      {Utf16Le(u"A\tB\r\nx\t" + std::u16string(65536, u'y') + u"\r\n"),
       "EInvalidImage: Line 2, column 2: Value too long: 65536 code units, at most 65535."},
      {Utf16Le(std::u16string(65536, u'h')), "EInvalidImage: Line 1, column 1: Value too long: 65536 code units, at most 65535."},
      {std::string("\xFF\xFE" "A", 3), "EEncodingError: Incomplete UTF-16 text: the file has an odd number of bytes."},
  };
  for (const auto& c : cases) EXPECT_EQ(TextErrorOf(c.file), c.error);
}

TEST(TextTableConvert, ShortAndEmptyLinesArePadded) {
  // A short line is padded with empty values. An empty line gives an empty value in every column,
  // and "q" loses its quotes.
  const TabTable table = TableFromText(u"A\tB\r\nonly\r\n\r\n\"q\"\r\n");
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[0].heading, u"A");
  EXPECT_EQ(table.columns[0].values, (std::vector<std::u16string>{u"only", u"", u"q"}));
  EXPECT_EQ(table.columns[1].values, (std::vector<std::u16string>{u"", u"", u""}));
}

TEST(TextTableConvert, EmptyInputAndHeaderOnly) {
  // no lines: a table with column count 0, which the reader then rejects
  const std::string empty = ConvertTextToTab0String("", Utf16Strings, 0);
  EXPECT_EQ(empty.size(), HeaderSize);
  EXPECT_EQ(MessageOf<EInvalidImage>(empty), "Inavlid language count.");
  EXPECT_EQ(ConvertTextToTab0String("\xFF\xFE", Utf16Strings, 0).size(), HeaderSize);
  // header only: every block has entry count 0
  const TabTable table = TableFromText(u"A\tB", Utf16Strings, 7);
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_TRUE(table.columns[0].values.empty());
  EXPECT_TRUE(table.columns[1].values.empty());
  EXPECT_EQ(table.timeStamp, 7u);
}

TEST(TextTableConvert, Utf8AndUtf16GiveTheSameTable) {
  const std::u16string text = u"ID\tРусский\t日本語\r\nk\t\"Привет \"\"мир\"\"\"\t😀\\n\r\n";
  const std::string fromUtf16 = ConvertTextToTab0String(Utf16Le(text), Utf16Strings, 1);
  // UTF-8 input with its EF BB BF mark must give the same bytes as the UTF-16 input.
  const std::string fromUtf8 = ConvertTextToTab0String("\xEF\xBB\xBF" + Utf16ToUtf8(text), Utf16Strings, 1);
  EXPECT_EQ(fromUtf16, fromUtf8);
  const TabTable table = ReadTab0(fromUtf16);
  EXPECT_EQ(table.columns[1].values[0], u"Привет \"мир\"");
  // The \n escape becomes a real line feed after the emoji.
  EXPECT_EQ(table.columns[2].values[0], u"😀\n");
}

TEST(TextTableRoundTrip, TextToTableAndBack) {
  // a text table as the writer produces it comes back unchanged
  const std::u16string text =
      u"ID\tEnglish\tGerman\r\nk1\t\" lead\"\t\"a\"\"b\"\r\nk2\tx\\r\\ny\t\r\n\t\t\r\nk3\t\"trail \"\tÄ\\t\r\n";
  // For both string formats the text comes back byte for byte, including an all-empty row and a
  // quoted trailing blank.
  for (StringFormat format : {Utf16Strings, AnsiStrings}) {
    const std::string tab0 = ConvertTextToTab0String(Utf16Le(text), format, 5);
    EXPECT_EQ(ConvertTab0ToText(tab0).bytes, Utf16Le(text)) << format;
  }
}

TEST(TextTableRoundTrip, LiteralBackslashTBecomesATab) {
  const std::string table = Tab0Builder().header(1, 1, 0, 1).block(u"A", {u"a\\tb"}).bytes();
  // A literal backslash-t is written out unescaped, so reading the text back turns it into a real
  // TAB. This round trip is not lossless.
  const std::string back = ConvertTextToTab0String(ConvertTab0ToText(table).bytes, Utf16Strings, 0);
  EXPECT_EQ(ReadTab0(back).columns[0].values[0], u"a\tb");
}

TEST(Tab0Write, TableRoundTrip) {
  const std::string table = SampleTable();
  EXPECT_EQ(WriteTab0(ReadTab0(table)), table);
  // The ANSI table holds U+DC80, a byte that is not UTF-8, and must still be written back byte for
  // byte.
  const std::string ansi = Tab0Builder().header(1, 0, 9, 2).block(u"A", {u"\xDC80x", u"é"}, 0).block(u"B", {u""}, 0).bytes();
  EXPECT_EQ(WriteTab0(ReadTab0(ansi)), ansi);
}

TEST(TabStringRead, EscapedAndQuotedAsTheTextForm) {
  ByteWriter out;
  for (const std::u16string& v : {std::u16string(u" a"), std::u16string(u"b\tc"), std::u16string(), std::u16string(u"\"")})
    WriteRawTabString(out, v, Utf16Strings);
  WriteRawTabString(out, u"é\r", AnsiStrings);
  ByteReader in(out.data());
  std::u16string value;
  const std::u16string expected[] = {u"\" a\"", u"b\\tc", u"", u"\"\"\"\""};
  for (const std::u16string& e : expected) {
    ReadTabString(in, value, Utf16Strings);
    EXPECT_EQ(value, e);
  }
  ReadTabString(in, value, AnsiStrings);
  EXPECT_EQ(value, u"é\\r");
  // All values have been consumed, so one more read runs past the end and throws EReadError.
  EXPECT_THROW(ReadTabString(in, value, Utf16Strings), EReadError);
}
