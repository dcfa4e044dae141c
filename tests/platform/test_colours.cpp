/*
 * Checks the colour conversions: text to a 32-bit colour value, a value back to text, and a value
 * to the RGB used for drawing. Names match in any letter case, and numbers may be decimal or hex
 * with a "$" or "0x" prefix. Stored values keep red in the low byte. Values with the top byte set
 * name system colours.
 */
#include "platform/colours.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace col = vks::colours;

namespace {

TEST(Colours, IdentifiersAndNumbersGiveBgrValues) {
  // Decimal text is read as a signed 32-bit number and kept as its bit pattern, so "-16777211"
  // becomes 2^32 − 16777211 = 0xFF000005, a system colour.
  const std::pair<const char*, uint32_t> cases[] = {
      {"clRed", 0x0000FF},       {"255", 0x0000FF},         {"$0000FF", 0x0000FF},
      {"0x0000FF", 0x0000FF},    {"clred", 0x0000FF},       {"CLRED", 0x0000FF},
      {"clBlack", 0x000000},     {"clSilver", 0xC0C0C0},    {"clLtGray", 0xC0C0C0},
      {"clDkGray", 0x808080},    {"clBlue", 0xFF0000},      {"clMoneyGreen", 0xC0DCC0},
      {"clSkyBlue", 0xF0CAA6},   {"clCream", 0xF0FBFF},     {"clMedGray", 0xA4A0A0},
      {"clBtnFace", 0xFF00000F}, {"clScrollBar", 0xFF000000}, {"clWindowText", 0xFF000008},
      {"clNone", 0x1FFFFFFF},    {"clDefault", 0x20000000}, {"-16777211", 0xFF000005},
      {"$FFFFFFFF", 0xFFFFFFFF}, {"+16", 16},               {" 16", 16},
      {"2147483647", 0x7FFFFFFF},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(col::stringToColor(text), value) << text;
}

TEST(Colours, AnythingElseThrowsTheFrameworkMessage) {
  // Hex may fill all 32 bits, but one more digit fails. Decimal stops at the signed limit, so
  // "2147483648" fails while "2147483647" passes. Trailing spaces fail even though a leading one
  // is accepted.
  const char* bad[] = {"bogus", "", "clRedd", "12 ", "1.5", "$", "0x", "$1FFFFFFFF", "2147483648",
                       "#FF0000", "cl Red"};
  for (const char* text : bad) {
    try {
      col::stringToColor(text);
      ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(Colours, ColourToTextAndBack) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x0000FF, "clRed"},        {0xC0C0C0, "clSilver"},  {0x808080, "clGray"},
      {0xFF00000F, "clBtnFace"},  {0x1FFFFFFF, "clNone"},  {0x123456, "$00123456"},
      {0x00ABCDEF, "$00ABCDEF"},  {0xFF0000FF, "$FF0000FF"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(col::colorToString(value), text);
    // Each text that colorToString produces must parse back to the same value. Values with no name
    // get "$" and eight hex digits.
    EXPECT_EQ(col::stringToColor(col::colorToString(value)), value) << text;
  }
}

TEST(Colours, RgbForDrawing) {
  EXPECT_EQ(col::toRgb(col::stringToColor("clRed")), 0xFF0000u);
  EXPECT_EQ(col::toRgb(col::stringToColor("clNavy")), 0x000080u);
  // A plain value has its three low bytes reversed: 0x123456 becomes 0x563412.
  EXPECT_EQ(col::toRgb(0x00123456), 0x563412u);
  EXPECT_EQ(col::toRgb(col::stringToColor("clBtnFace")), 0xF0F0F0u);
  EXPECT_EQ(col::toRgb(col::stringToColor("clWindow")), 0xFFFFFFu);
  EXPECT_EQ(col::toRgb(col::stringToColor("clHighlight")), 0x3399FFu);
  // A system colour that has no known entry, and also clDefault, both draw as black.
  EXPECT_EQ(col::toRgb(col::clSystemColor | 200), 0x000000u);  // no such system colour
  EXPECT_EQ(col::toRgb(col::clDefault), 0x000000u);
}

}  // namespace
