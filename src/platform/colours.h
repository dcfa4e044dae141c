#pragma once
// Colours as the window framework writes them: identifiers ("clRed",
// "clBtnFace", ...) or numbers in the 0x00BBGGRR form (255 is red), also
// "$" hex. System colours are 0xFF000000 plus the system colour index.
#include <cstdint>
#include <string>
#include <vector>

namespace vks::colours {

constexpr uint32_t clSystemColor = 0xFF000000u;
constexpr uint32_t clNone = 0x1FFFFFFFu;
constexpr uint32_t clDefault = 0x20000000u;

// An identifier (compared without case) or a number: decimal, "$" hex or
// "0x" hex, optionally signed (32 bits). Anything else throws
// std::invalid_argument with the message "'<text>' is not a valid integer value".
uint32_t stringToColor(const std::string& text);

// The identifier of a colour where one exists, else "$00BBGGRR" (8 hex digits).
std::string colorToString(uint32_t color);

// The framework's integer conversion (decimal, "$" or "0x" hex, signed 32
// bits); anything else throws std::invalid_argument as stringToColor does.
int32_t strToInt(const std::string& text);

struct NamedColour {
  const char* name;
  uint32_t value;
};

// The standard, extended and system colours by identifier, in the order a
// colour box lists them (clNone and clDefault left out).
std::vector<NamedColour> namedColours();

// The colour as 0xRRGGBB for drawing: system colours as the standard
// Windows scheme shows them, clNone and clDefault as black.
uint32_t toRgb(uint32_t color);

}  // namespace vks::colours
