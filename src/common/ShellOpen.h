#pragma once
// Opening web addresses and written files on the desktop, with a box that
// says so when the desktop has no program for them.
#include <cstddef>
#include <string>

// A box shows at most this much of an address, so that it fits the screen.
constexpr size_t MaxShownAddressBytes = 100;
// The address itself or its first MaxShownAddressBytes (whole characters) and "...".
std::string AddressPieceToShow(const std::string& url);

// Opens url in the desktop's browser; without one, a box names the address
// (a bounded piece of it).
// language is the section of the language file for the box's text.
bool OpenAddressOrSay(const std::string& language, const std::string& url, bool maximised);

// Opens a file the program has written; without a viewer for it, a box
// says so and names the file.
bool OpenWrittenFileOrSay(const std::string& language, const std::string& path);
