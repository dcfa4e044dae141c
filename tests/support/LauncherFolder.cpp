/*
 * Lays out a player's launcher folder inside a test's directory. buildLauncherFolder makes the
 * folder and places VKS.exe and, if asked, the four tools, either copied from the build's launcher
 * folder or as empty files. It then copies the shipped files, Languages.ini and the vks.ini text
 * given in the options, and always makes FanMods/. vksIniFor produces such a vks.ini text, and
 * writeInstallKey writes a registry key holding INSTALL_DIR.
 */
#include "support/LauncherFolder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/registry.h"

namespace vks::test {

namespace stdfs = std::filesystem;

namespace {
// Missing parent folders are made first, so a file may be named under folders not yet there; trunc
// drops any earlier content, and an empty text leaves an empty file.
void writeText(const std::string& path, const std::string& text) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// builtName is relative to the build's launcher folder, e.g. "Tools/Quarnel.exe"; with real false
// only an empty file of that name is written at target.
void placeProgram(const std::string& builtName, const std::string& target, bool real) {
  std::string source = std::string(VKS_LAUNCHER_DIR) + "/" + builtName;
  stdfs::create_directories(stdfs::path(target).parent_path());
  if (real) {
    stdfs::copy_file(source, target, stdfs::copy_options::overwrite_existing);
  } else {
    writeText(target, "");
  }
}
// What a player's launcher folder holds besides the programs: everything
// the build lays out in its launcher folder (skins, lists, font template,
// pictures). Programs, the mod folders and what a run of the launcher leaves
// there are not copied.
void copyShippedFiles(const std::string& dir) {
  const stdfs::path from(VKS_LAUNCHER_DIR);
  auto leftOut = [](const stdfs::path& relative) {
    const std::string top = relative.begin()->string();
    for (const char* name : {"FanMods", "Tools", "Temp", "Languages.ini", "vks.ini", "vksnew.ini"})
      if (top == name) return true;
    const std::string ext = relative.extension().string();
    return ext == ".exe" || ext == ".dat";
  };
  for (auto it = stdfs::recursive_directory_iterator(from); it != stdfs::recursive_directory_iterator(); ++it) {
    const stdfs::path relative = it->path().lexically_relative(from);
    if (leftOut(relative)) {
      // Stops the iterator from descending, so nothing below a left-out folder is visited.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // Empty folders are recreated as well; entries that are neither folders nor regular files are
    // skipped.
    if (it->is_directory()) {
      stdfs::create_directories(stdfs::path(dir) / relative);
    } else if (it->is_regular_file()) {
      stdfs::create_directories((stdfs::path(dir) / relative).parent_path());
      stdfs::copy_file(it->path(), stdfs::path(dir) / relative, stdfs::copy_options::overwrite_existing);
    }
  }
}
}  // namespace

LauncherFolder buildLauncherFolder(const std::string& dir, const LauncherFolderOptions& options) {
  // dir must end in '/', as names are appended without a separator: "/tmp/x/" gives
  // "/tmp/x/VKS.exe".
  LauncherFolder f{dir, dir + "VKS.exe"};
  stdfs::create_directories(dir);
  placeProgram("VKS.exe", f.exe, options.realPrograms);
  if (options.tools) {
    for (const char* tool : {"OrvexCSV.exe", "Quarnel.exe", "OrvexTAB.exe", "Pellwick.exe"})
      placeProgram(std::string("Tools/") + tool, dir + "Tools/" + tool, options.realPrograms);
  }
  if (options.shippedFiles) copyShippedFiles(dir);
  // Languages.ini and vks.ini are left out of the shipped copy, so they come only from these two
  // steps.
  if (options.languagesFile)
    stdfs::copy_file(std::string(VKS_SOURCE_DIR) + "/data/Languages.ini", dir + "Languages.ini",
                     stdfs::copy_options::overwrite_existing);
  if (!options.vksIni.empty()) writeText(dir + "vks.ini", options.vksIni);
  // Made whatever the options say, and empty, because the shipped copy skips FanMods.
  stdfs::create_directories(dir + "FanMods");
  return f;
}

std::string vksIniFor(const std::string& exePath, const std::string& extraMainKeys) {
  // Lines end in CRLF; extraMainKeys lands inside [Main] and must carry its own "\r\n" endings,
  // e.g. "Key=Value\r\n".
  return "[Main]\r\nLanguage=English\r\nCheck_for_updates=Off\r\n" + extraMainKeys +
         "[PatchSettings]\r\nPatch=" + exePath + "\r\n";
}

void writeInstallKey(const std::string& key, const std::string& installDir) {
  vks::registry::Registry reg(vks::registry::Hive::LocalMachine);
  // A failed open is raised, so a test cannot go on without the key.
  if (!reg.openKey(key, true)) throw std::runtime_error("cannot create registry key " + key);
  reg.writeString("INSTALL_DIR", installDir);
  reg.closeKey();
}

}  // namespace vks::test
