#pragma once
// Colours as the window framework writes them: identifiers ("clRed",
// "clBtnFace", ...) or numbers in the 0x00BBGGRR form (255 is red), also
// "$" hex. System colours are 0xFF000000 plus the system colour index.
#include <cstdint>
#include <string>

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

// The colour as 0xRRGGBB for drawing: system colours as the standard
// Windows scheme shows them, clNone and clDefault as black.
uint32_t toRgb(uint32_t color);

}  // namespace vks::colours
