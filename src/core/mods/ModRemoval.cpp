#include "core/mods/ModRemoval.h"

#include <iterator>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>

#include "files/AtomicFile.h"
#include "core/mods/ModRecords.h"
#include "platform/fs.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

const char* const PatchFolders[] = {"Data/common/", "Data/compiled/"};
// The archives the game reads by name, one per patch folder: never deleted.
const char* const NamedArchives[] = {"projects.pak", "strings.pak"};

// An absolute path of plain components: no empty, "." or ".." part, no
// backslash or control character.
bool isPlainAbsolutePath(const std::string& path) {
  if (path.size() < 2 || path[0] != '/') return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == '\\') return false;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string_view part(path.data() + pos, next - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = next + 1;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// <base>.pak or <base>.p00 .. <base>.p99, any base, letter case aside.
bool isPatchName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) return false;
  const std::string_view ext(name.data() + dot + 1, 3);
  if ((ext[0] | 0x20) == 'p' && isDigit(ext[1]) && isDigit(ext[2])) return true;
  return fs::sameNameIgnoringCase(ext, "pak");
}

// The folder a path of the patch folders stands for on disk.
std::string folderOnDisk(const std::string& folder) { return fs::resolve(fs::excludeTrailingSlash(folder)); }

enum class OnDisk { Missing, PlainFile, Other };
// What a path names, links not followed: a link or a folder is Other.
OnDisk onDisk(const std::string& path) {
  struct stat st {};
  if (::lstat(fs::resolve(path).c_str(), &st) != 0) return OnDisk::Missing;
  return S_ISREG(st.st_mode) ? OnDisk::PlainFile : OnDisk::Other;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

PatchPathCheck PatchPathByName(const std::string& Line, const std::string& GameDir) {
  if (GameDir.empty() || !isPlainAbsolutePath(Line)) return PatchPathCheck::Outside;
  const std::string game = fs::includeTrailingSlash(GameDir);
  const std::string folder = fs::extractFilePath(Line);
  for (size_t i = 0; i < std::size(PatchFolders); ++i) {
    if (!fs::sameNameIgnoringCase(folder, game + PatchFolders[i])) continue;
    const std::string name = fs::extractFileName(Line);
    if (!isPatchName(name) || fs::sameNameIgnoringCase(name, NamedArchives[i])) return PatchPathCheck::OtherName;
    return PatchPathCheck::Patch;
  }
  return PatchPathCheck::Outside;
}

PatchPathRule::PatchPathRule(const std::string& GameDir)
    : game_(GameDir.empty() ? GameDir : fs::includeTrailingSlash(GameDir)) {
  if (game_.empty()) return;
  for (size_t i = 0; i < std::size(PatchFolders); ++i) folders_[i] = folderOnDisk(game_ + PatchFolders[i]);
}

PatchPathCheck PatchPathRule::check(const std::string& Line) const {
  const PatchPathCheck byName = PatchPathByName(Line, game_);
  if (byName == PatchPathCheck::Outside) return byName;
  const std::string folder = fs::extractFilePath(Line);
  for (size_t i = 0; i < std::size(PatchFolders); ++i)
    if (fs::sameNameIgnoringCase(folder, game_ + PatchFolders[i]))
      // Spelled as the game's folder, but another folder or a link to one.
      return folderOnDisk(folder) == folders_[i] ? byName : PatchPathCheck::Outside;
  return PatchPathCheck::Outside;
}

PatchPathCheck CheckPatchPath(const std::string& Line, const std::string& GameDir) {
  return PatchPathRule(GameDir).check(Line);
}

RemovalResult RemoveIntegratedMods(const RemovalSettings& Settings, RunReport& Report) {
  RemovalResult result;
  const std::string fileRecord = Settings.AppDir + FileListRecord;
  const std::string modRecord = Settings.AppDir + ModListRecord;
  const std::string sys = Settings.SaveGamesDir + "sys/";
  if (!fs::fileExists(fileRecord)) {
    result.NothingInstalled = true;
    return result;
  }
  // Without the game's folder no line could be acted on.
  if (Settings.GameDir.empty()) throw std::invalid_argument("The game folder is not known");
  RequireSaveGamesDir(Settings.SaveGamesDir);

  // The set's savegames are parked under its list before the list goes; a
  // run cut off before that parks the rest next time.
  if (Settings.SavWorker) {
    result.Parking.Add(RecoverInterruptedParking(Settings.SaveGamesDir, true, Report));
    if (fs::fileExists(modRecord))
      result.Parking.Add(ParkModSetSaves(Settings.SaveGamesDir, ReadRecordLines(modRecord), Report));
  }
  DeleteRecordFile(sys + ModListRecord);
  DeleteRecordFile(modRecord);
  if (Settings.SavWorker && !Settings.IntegrationRunning)
    result.Parking.Add(BringBackNoModsSaves(Settings.SaveGamesDir, Report));

  fs::setAttributes(fileRecord, fs::AttrArchive);
  const auto lines = ReadRecordLines(fileRecord);
  const PatchPathRule rule(Settings.GameDir);
  std::vector<std::string> kept;
  Report.begin(lines.size());
  for (const auto& line : lines) {
    Report.step(1);
    const OnDisk found = rule.check(line) == PatchPathCheck::Patch ? onDisk(line) : OnDisk::Other;
    if (found == OnDisk::Missing) continue;  // nothing left to delete
    if (found != OnDisk::PlainFile) {
      result.Refused.push_back(line);
      kept.push_back(line);
      Report.message(MessageLevel::Warning, line);
      continue;
    }
    fs::setAttributes(line, fs::AttrArchive);
    if (fs::deleteFile(line) || !fs::exists(line)) {
      ++result.Deleted;
    } else {
      result.FilesKept.push_back(line);
      kept.push_back(line);
      Report.message(MessageLevel::Error, line);
    }
  }

  DeleteRecordFile(sys + FileListRecord);
  if (kept.empty())
    DeleteRecordFile(fileRecord);
  else
    vks::files::writeFileAtomically(fs::resolve(fileRecord), joinLines(kept));
  return result;
}

}  // namespace vks::mods
