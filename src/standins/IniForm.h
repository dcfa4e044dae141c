#pragma once
// The ini form of a TAB0 string table, as written by the Pellwick stand-in and
// read by the Quarnel stand-in (see README.md in this folder).
#include "converters/TabFormat.h"
#include "converters/TableFiles.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vks::standins {

// Text of the ini form: UTF-8, CR LF.
std::string TableToIniForm(const tables::TabTable& table);
// The same from TAB0 bytes, without holding the table (the reader's checks and errors).
std::string Tab0ToIniForm(std::string_view tab0);
// The same passed to sink in pieces, never held whole.
void Tab0ToIniForm(std::string_view tab0, const tables::ByteSink& sink);
// Throws tables::EInvalidImage when the text holds no table.
tables::TabTable IniFormToTable(std::string_view text);
// The same table stored as TAB0 bytes, written straight from the text.
std::string IniFormToTab0(std::string_view text);
void IniFormToTab0(std::string_view text, const tables::ByteSink& sink);

// Section and key names: ASCII only, nothing that an ini reader trims, drops
// or splits at; an empty name is "\#1".
std::string EncodeIniName(std::u16string_view name);
// Row keys: the name as above, plus "\^<hex>" marking which ASCII letters
// are lower case, so that keys differing only in letter case stay apart
// for a reader that ignores case ("BYE", "bye\^7").
std::string EncodeIniKey(std::u16string_view name);
// Values: UTF-8, escapes for controls, backslash and for blanks and quotes at
// either end, so that a private-profile reader returns them unchanged.
std::string EncodeIniValue(std::u16string_view value);
// Undoes both encodings; ansi selects how bytes that are not UTF-8 are kept
// (as the lone surrogates of AnsiToUtf16, or as U+FFFD).
std::u16string DecodeIniText(std::string_view text, bool ansi);

// The two programs; return the exit code.
int RunPellwick(const std::vector<std::string>& args, const std::string& programName, std::ostream& out);
int RunQuarnel(const std::vector<std::string>& args, const std::string& programName, std::ostream& out);

}  // namespace vks::standins
