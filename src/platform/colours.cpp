#include "platform/colours.h"

#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace vks::colours {

namespace {

struct Ident {
  const char* name;
  uint32_t value;
};

constexpr uint32_t sys(uint32_t index) { return clSystemColor | index; }

// In the framework's order: where two names share a value the first one is
// the name a colour is written with.
const Ident kIdents[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
    {"clActiveBorder", sys(10)},
    {"clActiveCaption", sys(2)},
    {"clAppWorkSpace", sys(12)},
    {"clBackground", sys(1)},
    {"clBtnFace", sys(15)},
    {"clBtnHighlight", sys(20)},
    {"clBtnShadow", sys(16)},
    {"clBtnText", sys(18)},
    {"clCaptionText", sys(9)},
    {"clDefault", clDefault},
    {"clGradientActiveCaption", sys(27)},
    {"clGradientInactiveCaption", sys(28)},
    {"clGrayText", sys(17)},
    {"clHighlight", sys(13)},
    {"clHighlightText", sys(14)},
    {"clHotLight", sys(26)},
    {"clInactiveBorder", sys(11)},
    {"clInactiveCaption", sys(3)},
    {"clInactiveCaptionText", sys(19)},
    {"clInfoBk", sys(24)},
    {"clInfoText", sys(23)},
    {"clMenu", sys(4)},
    {"clMenuBar", sys(30)},
    {"clMenuHighlight", sys(29)},
    {"clMenuText", sys(7)},
    {"clNone", clNone},
    {"clScrollBar", sys(0)},
    {"cl3DDkShadow", sys(21)},
    {"cl3DLight", sys(22)},
    {"clWindow", sys(5)},
    {"clWindowFrame", sys(6)},
    {"clWindowText", sys(8)},
};

// The standard Windows scheme's system colours as 0xRRGGBB, by index.
const uint32_t kSystemRgb[] = {
    0xC8C8C8,  // 0 scroll bar
    0x000000,  // 1 desktop background
    0x99B4D1,  // 2 active caption
    0xBFCDDB,  // 3 inactive caption
    0xF0F0F0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x646464,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0x000000,  // 9 caption text
    0xB4B4B4,  // 10 active border
    0xF4F7FC,  // 11 inactive border
    0xABABAB,  // 12 application work space
    0x3399FF,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 grey text
    0x000000,  // 18 button text
    0x434E54,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3D dark shadow
    0xE3E3E3,  // 22 3D light
    0x000000,  // 23 tooltip text
    0xFFFFE1,  // 24 tooltip background
    0xB5B5B5,  // 25 (unused)
    0x0066CC,  // 26 hot-tracked item
    0xB9D1EA,  // 27 gradient of the active caption
    0xD7E4F2,  // 28 gradient of the inactive caption
    0x3399FF,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameIdent(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return !a[i] && i == b.size();
}

int digit(char c, int base) {
  int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
  return d < base ? d : -1;
}

// The framework's integer conversion: leading blanks, a sign, then decimal
// (within the signed 32-bit range) or "$"/"0x" hex (all 32 bits).
bool parseInteger(const std::string& text, uint32_t& out) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  int base = 10;
  if (text.compare(pos, 1, "$") == 0) {
    base = 16;
    pos += 1;
  } else if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  }
  if (pos >= text.size()) return false;
  uint64_t v = 0;
  for (; pos < text.size(); ++pos) {
    int d = digit(text[pos], base);
    if (d < 0) return false;
    v = v * uint64_t(base) + uint64_t(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  if (base == 10 && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  out = negative ? 0u - uint32_t(v) : uint32_t(v);
  return true;
}

}  // namespace

uint32_t stringToColor(const std::string& text) {
  for (const Ident& i : kIdents)
    if (sameIdent(i.name, text)) return i.value;
  uint32_t value = 0;
  if (!parseInteger(text, value)) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return value;
}

int32_t strToInt(const std::string& text) {
  uint32_t value = 0;
  if (!parseInteger(text, value)) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return int32_t(value);
}

std::vector<NamedColour> namedColours() {
  std::vector<NamedColour> colours;
  for (const Ident& i : kIdents)
    if (i.value != clNone && i.value != clDefault) colours.push_back({i.name, i.value});
  return colours;
}

std::string colorToString(uint32_t color) {
  for (const Ident& i : kIdents)
    if (i.value == color) return i.name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%.8X", color);
  return buf;
}

uint32_t toRgb(uint32_t color) {
  if (color == clNone || color == clDefault) return 0x000000;
  if ((color & 0xFF000000u) == clSystemColor) {
    uint32_t index = color & 0xFFFFFFu;
    return index < std::size(kSystemRgb) ? kSystemRgb[index] : 0x000000;
  }
  uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

}  // namespace vks::colours
