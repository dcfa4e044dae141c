#pragma once
// Opening web addresses and written files on the desktop, with a box that
// says so when the desktop has no program for them.
#include <string>

// Opens url in the desktop's browser; without one, a box names the address.
// language is the section of the language file for the box's text.
bool OpenAddressOrSay(const std::string& language, const std::string& url, bool maximised);

// Opens a file the program has written; without a viewer for it, a box
// says so and names the file.
bool OpenWrittenFileOrSay(const std::string& language, const std::string& path);
