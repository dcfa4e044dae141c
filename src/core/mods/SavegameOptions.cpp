#include "core/mods/SavegameOptions.h"

#include <cerrno>

#include "core/files/WinError.h"
#include "core/mods/ModRecords.h"
#include "platform/fs.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

void ensureFolder(const std::string& path) {
  if (fs::directoryExists(path)) return;
  errno = 0;
  if (!fs::createDirectory(path)) throw EInOutError(int(vks::files::WinErrorFromErrno(errno ? errno : EIO)));
}

}  // namespace

bool SavegameOptionChanged(bool ticked, const std::string& stored) {
  return ticked ? stored != "On" : stored != "Off";
}

std::string SaveManagerFolder(bool ChangeSav, const std::string& GameDir, const std::string& DocumentsDir) {
  std::string base;
  if (ChangeSav) {
    base = GameDir + "Saves";
    ensureFolder(base);
  } else {
    const std::string documents = fs::excludeTrailingSlash(DocumentsDir);
    const std::string savedGames = fs::extractFilePath(documents) + "Saved Games";
    base = fs::directoryExists(savedGames + "/Orvex") ? savedGames : documents;
    // A Linux desktop need not have its documents folder yet; Windows always has it.
    if (!fs::directoryExists(base) && !fs::forceDirectories(base))
      throw EInOutError(int(vks::files::WinErrorFromErrno(errno ? errno : EIO)));
  }
  ensureFolder(base + "/Orvex");
  ensureFolder(base + "/Orvex/SaveGames");
  return base + "/Orvex/SaveGames/";
}

}  // namespace vks::mods
