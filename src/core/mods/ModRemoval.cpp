#include "core/mods/ModRemoval.h"

#include <QString>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "core/files/AtomicFile.h"
#include "core/mods/ModRecords.h"
#include "core/mods/PatchNames.h"
#include "platform/fs.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

const char* const PatchFolders[] = {"Data/common/", "Data/compiled/"};
// The game's own base archives that the merges add patches to; the launcher
// never writes these names itself.
const char* const GameBaseArchives[] = {"strings", "projects"};

bool sameText(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool anyOf(const std::string& name, const auto& names) {
  for (const auto& n : names)
    if (sameText(name, n)) return true;
  return false;
}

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
    std::string part = path.substr(pos, next - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = next + 1;
  }
  return true;
}

bool sameFolderOnDisk(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  auto ra = std::filesystem::canonical(fs::resolve(a), ea);
  auto rb = std::filesystem::canonical(fs::resolve(b), eb);
  return !ea && !eb && ra == rb;
}

bool isLauncherPatchName(const std::string& name, const std::vector<std::string>& bases) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string base = name.substr(0, dot);
  const std::string ext = name.substr(dot + 1);
  if (!anyOf(base, bases)) return false;
  if (ext.size() == 3 && (ext[0] | 0x20) == 'p' && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' && ext[2] <= '9')
    return true;
  return sameText(ext, "pak") && !anyOf(base, GameBaseArchives);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

std::vector<std::string> LauncherPatchBases(const std::vector<std::string>& ModDirs) {
  std::vector<std::string> bases(std::begin(GameBaseArchives), std::end(GameBaseArchives));
  std::set<std::string> seen(bases.begin(), bases.end());
  for (const auto& dir : ModDirs)
    for (const char* sub : {"common/", "compiled/"})
      for (const auto& e : fs::find(fs::includeTrailingSlash(dir) + sub + "*.p0x")) {
        std::string base = PatchBaseOf(e.name);
        if (!e.isDirectory() && seen.insert(QString::fromUtf8(base).toLower().toStdString()).second)
          bases.push_back(base);
      }
  return bases;
}

PatchPathCheck CheckPatchPath(const std::string& Line, const std::string& GameDir,
                              const std::vector<std::string>& Bases) {
  if (!isPlainAbsolutePath(Line) || GameDir.empty()) return PatchPathCheck::Outside;
  const std::string folder = fs::extractFilePath(Line);
  const std::string game = fs::includeTrailingSlash(GameDir);
  for (const char* patchFolder : PatchFolders) {
    if (!sameText(folder, game + patchFolder)) continue;
    if (!sameFolderOnDisk(folder, game + patchFolder)) return PatchPathCheck::Outside;
    return isLauncherPatchName(fs::extractFileName(Line), Bases) ? PatchPathCheck::Patch : PatchPathCheck::OtherName;
  }
  return PatchPathCheck::Outside;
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
  // Without the game's folder every line would look foreign and be dropped.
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
  std::vector<std::string> kept;
  Report.begin(lines.size());
  for (const auto& line : lines) {
    Report.step(1);
    auto check = CheckPatchPath(line, Settings.GameDir, Settings.PatchBases);
    if (check == PatchPathCheck::Outside) {
      result.Refused.push_back(line);
      Report.message(MessageLevel::Warning, line);
      continue;
    }
    if (!fs::exists(line)) continue;
    if (check == PatchPathCheck::OtherName) {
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
