#pragma once
// Preparing the text of a mod description for the description view: any
// bytes of a file, read up to a bound, become text that the view lays out in
// time linear in its length, and a text whose layout would cost more than a
// bound is cut.
#include <string>
#include <string_view>
#include <vector>

#include "common/RtfReader.h"

namespace vks::description {

// Shown for a control character.
constexpr char32_t ControlPlaceholder = 0xFFFD;
// A word gets a break opportunity after this many characters ...
constexpr size_t LongWordCharacters = 1000;
// ... and again after every this many characters more.
constexpr size_t LongWordStep = 8;
// A run of more tabs shows this many and one placeholder for the rest.
constexpr size_t MaxTabRun = 64;
// Line breaks that end a paragraph of the view: every this many; the others
// are line separators within it, which look the same but cost far less.
constexpr size_t LinesPerParagraph = 64;
// A description shows at most this many line breaks of any kind ...
constexpr size_t MaxLineBreaks = 30000;
// ... no grapheme cluster longer than this many UTF-16 code units ...
constexpr size_t MaxClusterUnits = 128;
// ... at most this many tabs ...
constexpr size_t MaxTabs = 20000;
// ... and at most this many changes from one script to another (each begins
// a piece of text that the layout shapes on its own).
constexpr size_t MaxScriptChanges = 20000;

// Shortens the head of a file that was cut at a byte count so that it ends
// after a whole character: UTF-8, or UTF-16 with its byte-order mark (whole
// units, and never the first half of a surrogate pair).
void dropBrokenCharacter(std::string& head);

// UTF-8 text with every control character other than TAB, CR and LF (C0, DEL
// and C1) replaced by ControlPlaceholder.
std::string showControlCharacters(std::string_view utf8);

// Shows the characters no font has (noncharacters, which the view also takes
// for its own marks, and unassigned code points) as ControlPlaceholder, and
// cuts the runs before the first line break past MaxLineBreaks (LF, CR, CR LF,
// VT, FF, NEL, U+2028, U+2029), the first grapheme cluster longer than
// MaxClusterUnits, the first tab past MaxTabs or the first change of script
// past MaxScriptChanges. True when it cut.
bool boundLayoutCost(std::vector<rtf::Run>& runs);

// The view lays out a paragraph at once: a paragraph ends at a line break
// past this many characters ...
constexpr size_t ParagraphCharacters = 2048;
// ... and, with an inserted LF, after a blank or within a long word past this many.
constexpr size_t LongParagraphCharacters = 4 * ParagraphCharacters;

// Inserts a zero-width space into every word (characters other than blank,
// TAB and line breaks, across runs) after its first LongWordCharacters
// characters and after every LongWordStep characters more, so that the layout
// can break a long word without searching for its end on every line, and ends
// long paragraphs (see ParagraphCharacters), so that the view lays out in
// small steps. Returns the offsets of the inserted
// characters in the text of all runs, in UTF-16 units.
std::vector<size_t> breakLongWords(std::vector<rtf::Run>& runs);

// Shortens every run of more than MaxTabRun tabs (across runs) to MaxTabRun
// tabs and one ControlPlaceholder.
void shortenTabRuns(std::vector<rtf::Run>& runs);

// Turns the line breaks (LF, CR, CR LF, U+2028 and U+2029) into U+2028 line
// separators, except every LinesPerParagraph-th, which becomes LF.
void groupLines(std::vector<rtf::Run>& runs);

}  // namespace vks::description
