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
// ... at most this many changes from one script to another ...
constexpr size_t MaxScriptChanges = 20000;
// ... and at most this many changes of style (each of them, like a change of
// script, begins a piece of text that the layout shapes on its own).
constexpr size_t MaxStyleChanges = 20000;

// Shortens the head of a file that was cut at a byte count so that it ends
// after a whole character: UTF-8, or UTF-16 with its byte-order mark (whole
// units, and never the first half of a surrogate pair).
void dropBrokenCharacter(std::string& head);

// UTF-8 text with every control character other than TAB, CR and LF (C0, DEL
// and C1) replaced by ControlPlaceholder.
std::string showControlCharacters(std::string_view utf8);

// The view lays out a paragraph at once. Lines are grouped into paragraphs of
// the view: a line break ends one when it holds LinesPerParagraph lines, when
// it has ParagraphCharacters characters or more, or when the next line would
// take it past LongParagraphCharacters; the others become line separators,
// which look the same.
constexpr size_t ParagraphCharacters = 2048;
// A line longer than this (UTF-16 units) is more than the view lays out at
// once: it is ended with an inserted LF at a line-break opportunity past it.
constexpr size_t LongParagraphCharacters = 1 << 16;

struct LaidOut {
  bool cut = false;             // past a bound of the layout
  std::vector<size_t> inserted;  // offsets of the inserted characters in the text of all runs, UTF-16 units
};

// Makes runs of text into what the view lays out in time linear in its length:
// - shows the characters that the view's document takes for marks of its own
//   (noncharacters, frame marks among them; U+FFFC, an object's place) as
//   ControlPlaceholder;
// - cuts the runs before the first line break past MaxLineBreaks (LF, CR,
//   CR LF, VT, FF, NEL, U+2028, U+2029), the first grapheme cluster longer than
//   MaxClusterUnits, the first tab past MaxTabs, the first change of script
//   past MaxScriptChanges or the first change of style past MaxStyleChanges;
// - groups the line breaks (LF, CR, CR LF, U+2028, U+2029) into paragraphs of
//   the view (LF, else U+2028);
// - inserts a zero-width space into every piece of text without a line-break
//   opportunity after its first LongWordCharacters characters and after every
//   LongWordStep characters more, between grapheme clusters only, so that the
//   layout can break a long word without searching for its end on every line;
// - ends the lines longer than LongParagraphCharacters.
LaidOut prepareForLayout(std::vector<rtf::Run>& runs);

// Shortens every run of more than MaxTabRun tabs (across runs) to MaxTabRun
// tabs and one ControlPlaceholder.
void shortenTabRuns(std::vector<rtf::Run>& runs);

}  // namespace vks::description
