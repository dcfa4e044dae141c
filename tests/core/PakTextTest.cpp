/*
 * Pins the text forms used for attribute bits, file times and digit strings grouped by a
 * locale-style grouping text.
 */
#include <gtest/gtest.h>

#include "core/pak/PakText.h"

using namespace vks::pak;

// Known bits become letters in a fixed order; bits without a letter, such as 0x4000 or 0x80000000,
// follow as one hex value after a space.
TEST(PakText, AttributesToTextLettersInOrderThenHexRest) {
  struct Case { uint32_t value; const char* text; } cases[] = {
      {0, ""},
      {0x28000, "-P"},
      {0x20010, "PD"},
      {0x60827, "PMRHSAC"},
      {0x2080, "N*"},
      {0x24000, "P $00004000"},
      {0x4000, "$00004000"},
      {0x80000000u | 0x1, "R $80000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributesToText(c.value), c.text) << std::hex << c.value;
}

TEST(PakText, FileTimeToTextUtcWithMilliseconds) {
  EXPECT_EQ(FileTimeToText(0), "<none>");
  EXPECT_EQ(FileTimeToText(0x8000000000000000ull), "<invalid>");
  EXPECT_EQ(FileTimeToText(1), "1601-01-01 00:00:00,000");
  EXPECT_EQ(FileTimeToText(116444736000000000ull), "1970-01-01 00:00:00,000");
  // 2024-02-29 13:45:07.123 UTC
  EXPECT_EQ(FileTimeToText(116444736000000000ull + 1709214307123ull * 10000), "2024-02-29 13:45:07,123");
  EXPECT_EQ(FileTimeToText(0x7FFFFFFFFFFFFFFFull), "30828-09-14 02:48:05,477");
}

// Group sizes apply from the right, so "3;2;0" gives 567, 34, 12; a final 0 repeats the size
// before it, while without it the rest stays whole, and text holding a non-digit comes back
// unchanged.
TEST(PakText, FormatGroupedNumberFollowsGroupingText) {
  EXPECT_EQ(FormatGroupedNumber("1234567", ",", "3;0"), "1,234,567");
  EXPECT_EQ(FormatGroupedNumber("123", ",", "3;0"), "123");
  EXPECT_EQ(FormatGroupedNumber("0", ".", "3;0"), "0");
  EXPECT_EQ(FormatGroupedNumber("1234567", ",", "3;2;0"), "12,34,567");
  EXPECT_EQ(FormatGroupedNumber("1234567", ",", "3"), "1234,567");
  EXPECT_EQ(FormatGroupedNumber("1234567", ".", "0"), "1234567");
  EXPECT_EQ(FormatGroupedNumber("12a", ",", "3;0"), "12a");
  EXPECT_EQ(FormatGroupedNumber("", ",", "3;0"), "");
}
