#pragma once
// Letter case of ASCII names, as the volume tools compare them.
#include <algorithm>
#include <string>

namespace vks::pak {

inline std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

inline bool isAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

}  // namespace vks::pak
