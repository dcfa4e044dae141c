#pragma once
// Packs a local mod for publishing: the preview archive (readme and picture
// at the archive's root) and the full archive (the mod's folder with
// everything below it, each name beginning with the folder's name). UTF-8
// names carry the UTF-8 flag, other names go in as their bytes without it;
// symbolic links are never followed or packed, so
// nothing outside the mod's folder lands in an archive. Archives old readers
// cannot open (more than 65,535 entries, 4 GiB or more) are refused before
// anything is written. libzip writes each archive under a temporary name and
// renames it into place when it is complete.
#include <cstdint>
#include <string>
#include <vector>

#include "core/RunReport.h"

namespace vks::online {

inline constexpr uint64_t MaxZipEntries = 65535;
inline constexpr uint64_t MaxZipBytes = 0xFFFFFFFFull;

// Thrown when an archive cannot be made; nothing of it is left behind.
class PackError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct PackEntry {
  std::string name;  // in the archive, '/' separated; folders end with '/'
  std::string path;  // on disk; empty for folders
  uint64_t size = 0;
};

// Every folder and regular file below root/folderName (links skipped), named
// folderName/...; throws PackError past the limits and, with its name and the
// system's reason, for a folder or file that cannot be read.
std::vector<PackEntry> listModFolder(const std::string& root, const std::string& folderName);

// Writes the entries into a new archive zipPath (replacing an older one only
// when complete). Throws PackError.
void writeZip(const std::string& zipPath, const std::vector<PackEntry>& entries, RunReport* report = nullptr);

// The picture and readme as they are packed: a picture that exists becomes
// "example.jpg" in its folder, a readme ".rtf" becomes "readme.rtf", a
// ".txt" "readme.txt". The paths follow the new names even when a rename
// fails (the name is taken); a rename never replaces a file.
struct UploadFiles {
  std::string picture, readme;
};
UploadFiles renameUploadFiles(const UploadFiles& files);

// The folder of the mod to pack, the picture's folder, when that is a folder
// below fanModsDir (links resolved, so none leads out of it); "" otherwise,
// as for a mod deleted from the list, whose picture is "none".
std::string modFolderToPack(const std::string& fanModsDir, const std::string& picture);

struct MadeArchives {
  std::string preview, full;
  UploadFiles files;  // the picture and readme paths after renameUploadFiles
};
// Empties uploadDir (creating it) and makes base + "_prev.zip" and
// base + "_full.zip" there, then gives the picture and readme their upload
// names (renameUploadFiles; the archives already hold them under those names).
// The mod's folder is the picture's folder, which must lie below fanModsDir.
// A readme outside the mod's folder is not packed. Every file is checked
// before anything changes; on PackError no archive is left in uploadDir and
// nothing is renamed.
MadeArchives makeModArchives(const std::string& uploadDir, const std::string& fanModsDir, const std::string& base,
                             const UploadFiles& files, RunReport* report = nullptr);

}  // namespace vks::online
