#pragma once
// The system default locale as the programs see it: its name comes from
// LC_ALL, LC_MESSAGES or LANG (the first one set and not empty), its Windows
// language id from a table of locale names, its number format from QLocale.
#include <string>

namespace vks::locale {

// Locale information types understood by localeInfo().
enum LcType : int {
  LOCALE_ILANGUAGE = 0x0001,           // language id, "0407"
  LOCALE_SLANGUAGE = 0x0002,           // language name in the locale's own language
  LOCALE_SDECIMAL = 0x000E,            // decimal separator
  LOCALE_STHOUSAND = 0x000F,           // thousand separator
  LOCALE_SENGLANGUAGE = 0x1001,        // English name of the language
  LOCALE_SENGCOUNTRY = 0x1002,         // English name of the country
  LOCALE_IDEFAULTANSICODEPAGE = 0x1004,  // "65001": the ANSI code page is UTF-8
  LOCALE_SISO639LANGNAME = 0x0059,     // "de"
  LOCALE_SISO3166CTRYNAME = 0x005A,    // "DE"
};

// Longest text localeInfo() answers; longer information fails (empty text),
// as it does not fit the caller's buffer of 19 characters.
constexpr size_t MaxInfoLength = 18;

// The locale name from the environment as set ("de_DE.UTF-8"); "C" when unset.
std::string systemLocaleName();

// Windows language id of a locale name as 4 lower-case hex digits ("0407",
// "080a"). The code set is ignored; "@traditional" picks the traditional
// Spanish sort (040a). An unknown territory falls back to the language's main
// id; "C" and "POSIX" give English (0409); anything unknown gives "".
std::string languageIdForLocaleName(const std::string& name);

// languageIdForLocaleName(systemLocaleName()).
std::string systemLanguageId();

// Number format of the system default locale (UTF-8 text).
std::string decimalSeparator();
std::string thousandSeparator();

// The system default locale's information of one type; empty for an
// unknown type, an unknown locale or text longer than MaxInfoLength.
std::string localeInfo(int lcType);

}  // namespace vks::locale
