/*
 * Installs and removes the custom font, and rolls back an install that was cut off.
 * installCustomFont checks the face name and template and stages the font before it changes
 * anything. It then removes the previous font, writes the journal naming the new patch, records
 * the patch key, packs the staged folder as that patch, writes the library and drops the journal.
 * recoverCustomFont runs before every install and removal and after a failed install; it deletes
 * what a leftover journal names, the library files and the key. Patches are deleted only when
 * isFontPatch accepts them.
 */
#include "core/game/CustomFont.h"

#include <cstring>
#include <filesystem>

#include "files/AtomicFile.h"
#include "core/mods/MergeTools.h"
#include "core/mods/ModRecords.h"
#include "core/mods/PatchNames.h"
#include "core/pak/PakWriter.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace vks::game {

namespace fs = vks::fs;

namespace {

constexpr const char* SettingsSection = "PatchSettings";
constexpr const char* PatchKey = "NewFontWAY";

std::string stagingFolder(const FontLocations& at) { return at.appDir + "Temp/FontInstall/"; }
std::string journalFile(const FontLocations& at) { return at.appDir + FontInstallJournal; }
std::string commonFolder(const std::string& gameDir) { return gameDir + "data/common/"; }
std::string libraryFolder(const std::string& configDir) { return configDir + "data/compiled/library/"; }

// Deletes a file (not a folder) if there is one; a link goes itself, what
// it points to is never touched. False when it stays.
bool deleteIfFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(fs::resolve(path), ec);
  // symlink_status does not follow a link, so a link is deleted as itself; a missing path, a
  // folder or a status error counts as nothing left to delete and gives true.
  if (ec || !(std::filesystem::is_symlink(status) || std::filesystem::is_regular_file(status))) return true;
  return vks::mods::deletePlainFile(path);
}

void deleteOrThrow(const std::string& path) {
  if (!deleteIfFile(path))
    throw FontInstallError(FontProblem::Failed, "Cannot delete " + path + ": " + std::strerror(errno));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasDotComponent(const std::string& path) {
  for (const auto& part : std::filesystem::path(path))
    if (part == "." || part == "..") return true;
  return false;
}

std::string recordedPatch(const FontLocations& at) {
  std::string recorded = vks::ini::readString(at.settingsFile, SettingsSection, PatchKey, "no");
  // The default "no" stands for no recorded patch and becomes an empty string.
  return recorded == "no" ? std::string() : recorded;
}

void removeStaleWrites(const FontLocations& at) {
  // Clears temporaries of AtomicFile writes whose process has ended, in both folders the font
  // writes into.
  vks::files::removeStaleTemporaries(fs::resolve(commonFolder(at.gameDir)));
  vks::files::removeStaleTemporaries(fs::resolve(libraryFolder(at.configDir)));
}

std::string readTemplate(const FontLocations& at) {
  const std::string path = at.appDir + FontLibraryTemplateFile;
  auto bytes = fs::readFile(path);
  if (!bytes) throw FontInstallError(FontProblem::BadTemplate, "Cannot read " + path);
  return *bytes;
}

// Copies the font alone into the staging folder; returns the folder to pack.
std::string stageFont(const FontLocations& at, const std::string& fontFile) {
  const std::string staging = stagingFolder(at);
  // The old staging folder goes first, so that the pack holds this font alone.
  vks::mods::deleteFolder(staging);
  const std::string fonts = staging + "gui2/fonts/";
  const std::string name = fs::extractFileName(fontFile);
  auto size = fs::fileSize(fontFile);
  if (!fs::fileExists(fontFile) || !size || !fs::isPlainName(name) || !fs::forceDirectories(fonts) ||
      !fs::copyNew(fontFile, fonts + name) || fs::fileSize(fonts + name) != size) {
    // errno is taken before deleteFolder can change it.
    const std::string reason = std::strerror(errno);
    vks::mods::deleteFolder(staging);
    throw FontInstallError(FontProblem::FontNotCopied, fontFile + ": " + reason);
  }
  return staging + "gui2";
}

// The next gui2 patch in data/common. The font is always a patch, never the
// base archive, even where the game has no gui2.pak.
std::string nextFontPatch(const FontLocations& at) {
  const std::string common = commonFolder(at.gameDir);
  vks::mods::PatchNameResult next = vks::mods::FindNextPatchName(std::string(FontPatchBase) + ".pak", common);
  if (next.Exhausted)
    throw FontInstallError(FontProblem::NoFreePatchName, "No free patch name for gui2 in " + common);
  std::string name = next.NextPatchName;
  // When the free name comes back as gui2.pak itself, gui2.p00 is taken instead, so the font never
  // takes the base archive's name.
  if (name == std::string(FontPatchBase) + ".pak") name = std::string(FontPatchBase) + ".p00";
  return common + name;
}

// Library first (so that nothing names the font), then the patch, then the key.
FontRemoval removeInstalled(const FontLocations& at) {
  // The first file that cannot be deleted throws before the patch or the key is touched.
  for (const std::string& file : fontLibraryFiles(at.configDir)) deleteOrThrow(file);
  FontRemoval result;
  const std::string recorded = recordedPatch(at);
  if (!recorded.empty() && fs::exists(recorded)) {
    // A recorded path that is no font patch is left alone and returned in refusedPatch; the key is
    // deleted all the same.
    if (isFontPatch(recorded, at.gameDir))
      deleteOrThrow(recorded);
    else
      result.refusedPatch = recorded;
  }
  vks::ini::deleteKey(at.settingsFile, SettingsSection, PatchKey);
  removeStaleWrites(at);
  return result;
}

void writeLibrary(const FontLocations& at, const std::string& library) {
  vks::files::AtomicFile file(fontLibraryFile(at.configDir));
  file.write(library);
  file.commit();
}

void dropJournal(const FontLocations& at) {
  fs::deleteFile(journalFile(at));
  // Flushing the launcher folder makes the journal's removal durable, so a crash just after it
  // does not start a rollback of a finished install.
  vks::files::syncFolder(fs::resolve(at.appDir));
}

}  // namespace

std::vector<std::string> fontLibraryFiles(const std::string& configDir) {
  return {configDir + "data/compiled/library/compiled_fonts.bin",
          configDir + "data/compiled/library/compiled_fonts2.bin", configDir + "data/library/compiled_fonts.bin",
          configDir + "data/library/compiled_fonts2.bin"};
}

std::string fontLibraryFile(const std::string& configDir) { return libraryFolder(configDir) + "compiled_fonts.bin"; }

void checkFaceName(const std::string& faceName) {
  if (faceName.empty()) throw FontInstallError(FontProblem::NotAFont, "The file has no font face name");
  if (faceName.size() > MaxFaceNameBytes)
    throw FontInstallError(FontProblem::FaceNameTooLong,
                           "The face name has " + std::to_string(faceName.size()) + " bytes");
}

std::string buildFontLibrary(const std::string& templateBytes, const std::string& faceName) {
  checkFaceName(faceName);
  if (templateBytes.size() != FontTemplateSize)
    throw FontInstallError(FontProblem::BadTemplate, "The font library template has " +
                                                         std::to_string(templateBytes.size()) + " bytes");
  // Both fields must hold length 11 (low byte 11, high byte 0), or the file is not taken for the
  // template.
  for (size_t offset : FontNameFieldOffsets)
    if (uint8_t(templateBytes[offset]) != FontTemplateNameLength || templateBytes[offset + 1] != 0)
      throw FontInstallError(FontProblem::BadTemplate, "The font library template has no name field at " +
                                                           std::to_string(offset));
  // Each field is a 16-bit little-endian length and the name bytes, 13 bytes in the template. For
  // "Arial" the new field is 05 00 and 5 bytes, 7 in all, so the 2756-byte template gives 2744
  // bytes.
  std::string field;
  field += char(faceName.size() & 0xFF);
  field += char(faceName.size() >> 8);
  field += faceName;
  const size_t templateField = 2 + FontTemplateNameLength;
  std::string library;
  library.reserve(templateBytes.size() + 2 * (field.size() - templateField));
  size_t from = 0;
  for (size_t offset : FontNameFieldOffsets) {
    // Copies the bytes between fields, and from then skips the old field; the offsets must ascend.
    library.append(templateBytes, from, offset - from);
    library += field;
    from = offset + templateField;
  }
  library.append(templateBytes, from, std::string::npos);
  return library;
}

bool isFontPatch(const std::string& path, const std::string& gameDir) {
  const std::string name = fs::extractFileName(path);
  // The name must be exactly "gui2.p" and two digits, ignoring case: "GUI2.P07" passes, while
  // "gui2.p7" and "gui2.pak" do not.
  if (name.size() != 8 || !fs::sameNameIgnoringCase(name.substr(0, 6), std::string(FontPatchBase) + ".p") ||
      !isDigit(name[6]) || !isDigit(name[7]))
    return false;
  if (hasDotComponent(path)) return false;
  // Both folders are resolved and compared ignoring case and trailing slashes; an empty folder
  // never matches.
  const std::string folder = fs::excludeTrailingSlash(fs::resolve(fs::extractFilePath(path)));
  const std::string common = fs::excludeTrailingSlash(fs::resolve(commonFolder(gameDir)));
  return !folder.empty() && fs::sameNameIgnoringCase(folder, common);
}

std::string installCustomFont(const FontLocations& at, const std::string& fontFile, const std::string& faceName,
                              vks::RunReport& report) {
  // A journal that survives this recovery means a patch could not be deleted, and the install
  // stops before changing more.
  recoverCustomFont(at);
  if (fs::fileExists(journalFile(at)))
    throw FontInstallError(FontProblem::Failed, "An earlier install could not be undone: " + journalFile(at));
  report.begin(0);
  // The library is built, the folders are made and the font is staged before anything installed is
  // touched, so these failures leave the old font in place.
  const std::string library = buildFontLibrary(readTemplate(at), faceName);
  for (const std::string& folder : {libraryFolder(at.configDir), commonFolder(at.gameDir)})
    if (!fs::forceDirectories(folder))
      throw FontInstallError(FontProblem::Failed, "Cannot create " + folder + ": " + std::strerror(errno));
  const std::string staged = stageFont(at, fontFile);
  report.step();

  std::string patch;
  try {
    removeInstalled(at);
    report.step();
    patch = nextFontPatch(at);
    // The journal is written before the key and the patch, so a crash from here on leaves
    // recoverCustomFont the patch name to delete.
    vks::files::writeFileAtomically(journalFile(at), patch + "\r\n");
    report.step();
    vks::ini::writeString(at.settingsFile, SettingsSection, PatchKey, patch);
    report.step();
    // A cancelled pack throws, and the catch below rolls the install back.
    if (vks::pak::PakWriter::PackFolder(fs::resolve(staged), patch, report).Cancelled)
      throw FontInstallError(FontProblem::Failed, "Packing " + patch + " was cancelled");
    writeLibrary(at, library);
    report.step();
    dropJournal(at);
  } catch (const FontInstallError&) {
    recoverCustomFont(at);
    vks::mods::deleteFolder(stagingFolder(at));
    throw;
  } catch (const std::exception& e) {
    recoverCustomFont(at);
    vks::mods::deleteFolder(stagingFolder(at));
    throw FontInstallError(FontProblem::Failed, e.what());
  }
  vks::mods::deleteFolder(stagingFolder(at));
  report.step();
  return patch;
}

FontRemoval removeCustomFont(const FontLocations& at) {
  // A cut-off install is rolled back before the recorded font is removed.
  recoverCustomFont(at);
  return removeInstalled(at);
}

bool recoverCustomFont(const FontLocations& at) {
  vks::mods::deleteFolder(stagingFolder(at));
  const std::string journal = journalFile(at);
  if (!fs::fileExists(journal)) return false;
  bool patchesGone = true;
  // Failures here are ignored; only the patches decide whether the journal stays.
  for (const std::string& file : fontLibraryFiles(at.configDir)) deleteIfFile(file);
  for (const std::string& line : vks::mods::ReadRecordLines(journal))
    if (isFontPatch(line, at.gameDir) && !deleteIfFile(line)) patchesGone = false;
  if (!patchesGone) return true;  // the journal stays, so the next start tries again
  vks::ini::deleteKey(at.settingsFile, SettingsSection, PatchKey);
  removeStaleWrites(at);
  dropJournal(at);
  return true;
}

}  // namespace vks::game
