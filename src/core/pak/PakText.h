#pragma once
// Texts of the archive viewer: grouped numbers, attribute letters, times.
#include <cstdint>
#include <string>

namespace vks::pak {

// Digits grouped with the user locale's thousands separator and grouping;
// the digits unchanged when they are not a number.
std::string FormatGroupedNumber(const std::string& Digits);
// The same with a given separator and a grouping text of the locale form
// ("3;0" groups by threes, "3;2;0" gives 12,34,567, "3" groups only once).
std::string FormatGroupedNumber(const std::string& Digits, const std::string& Separator, const std::string& Grouping);

// Letters of the attribute bits, then the unnamed bits in hexadecimal.
std::string AttributesToText(uint32_t Value);

// "YYYY-MM-DD hh:mm:ss,mmm" (UTC), "<none>" for 0, "<invalid>" when the
// value is not a time.
std::string FileTimeToText(uint64_t Time);

}  // namespace vks::pak
