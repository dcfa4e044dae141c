#pragma once
// The custom font: a TrueType font packed as the next gui2 patch in the
// game's data/common folder, and the compiled font library, made from the
// launcher's template with the font's face name, in the game's per-user
// config folder. [PatchSettings] NewFontWAY in vks.ini records the patch.
//
// The font is staged in the launcher's Temp/FontInstall/gui2/fonts/ and only
// that folder is packed; the game's own data/common/gui2 is never touched.
// Crash safety: an install first removes the previous font (library, then
// patch, then key), writes the journal "FontInstall.journal" in the launcher
// folder naming the patch it is about to make, the key, the patch, and last
// the library, then drops the journal. A library therefore never names a
// font whose patch is missing; a journal left by a killed install is rolled
// back by recoverCustomFont (the launcher's start, the window, both runs).
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RunReport.h"

namespace vks::game {

// The template: 2756 bytes with two name fields (16-bit little-endian length,
// then one byte per character) holding 11-character names.
inline constexpr const char* FontLibraryTemplateFile = "FontLibrary.b1s";
inline constexpr size_t FontTemplateSize = 2756;
inline constexpr size_t FontNameFieldOffsets[2] = {2425, 2651};
inline constexpr size_t FontTemplateNameLength = 11;
// What the 16-bit length of a name field can hold.
inline constexpr size_t MaxFaceNameBytes = 0xFFFF;
// A bigger file is not taken for a font (fonts are read whole to be checked).
inline constexpr size_t MaxFontFileBytes = 64u << 20;

inline constexpr const char* FontInstallJournal = "FontInstall.journal";
inline constexpr const char* FontPatchBase = "gui2";

enum class FontProblem {
  NotAFont,          // no face name
  FaceNameTooLong,   // more bytes than the length field holds
  FontNotCopied,     // the font could not be staged
  BadTemplate,       // the library template is missing or not ours
  NoFreePatchName,   // gui2.p99 is taken
  Failed,            // a write failed; what the install wrote is gone again
};

class FontInstallError : public std::runtime_error {
public:
  FontInstallError(FontProblem reason, const std::string& detail) : std::runtime_error(detail), problem(reason) {}
  FontProblem problem;
};

struct FontLocations {
  std::string appDir;        // launcher folder: Temp/, the journal, the template
  std::string gameDir;       // GameDir
  std::string configDir;     // GameConfigDir
  std::string settingsFile;  // vks.ini
};

// The four library files an install or removal deletes: compiled_fonts.bin
// and compiled_fonts2.bin below data/compiled/library/ and data/library/.
std::vector<std::string> fontLibraryFiles(const std::string& configDir);
std::string fontLibraryFile(const std::string& configDir);  // data/compiled/library/compiled_fonts.bin

// The library for faceName: the template with both name fields replaced.
// Throws FontInstallError (BadTemplate, NotAFont, FaceNameTooLong).
std::string buildFontLibrary(const std::string& templateBytes, const std::string& faceName);
// Throws NotAFont for an empty name, FaceNameTooLong beyond MaxFaceNameBytes.
void checkFaceName(const std::string& faceName);

// True when path is gui2.p00 .. gui2.p99 (any letter case) directly in the
// game's data/common folder: the only files the font removal deletes.
bool isFontPatch(const std::string& path, const std::string& gameDir);

// Installs fontFile under faceName (read by the caller from the font) and
// returns the patch's path. Checks the name, the template and the copy
// before it changes anything; after a later failure it removes what it wrote
// and throws FontInstallError (Failed). The report gets a step per stage.
std::string installCustomFont(const FontLocations& at, const std::string& fontFile, const std::string& faceName,
                              vks::RunReport& report);

struct FontRemoval {
  std::string refusedPatch;  // NewFontWAY named a file that is no font patch: left alone
};
// Deletes the library files, the recorded patch (only a font patch) and the
// key. Throws FontInstallError (Failed) when a file cannot be deleted; the
// key then stays so that the next removal tries again.
FontRemoval removeCustomFont(const FontLocations& at);

// Removes a staging folder left behind and rolls back an install that was
// cut off (its journal is there): the patch it named, the library files, the
// key. True when there was one.
bool recoverCustomFont(const FontLocations& at);

}  // namespace vks::game
