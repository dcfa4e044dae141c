#include "launcher/tools/ToolStart.h"

#include "launcher/LauncherGlobals.h"
#include "platform/fs.h"
#include "platform/process.h"

int StartToolAndWait(const std::string& toolName, const std::string& filePath) {
  ToolProcessInfo = {};
  ToolProcessInfo.program = AppDir + "Tools/" + toolName;
  ToolProcessInfo.args = {filePath};
  ToolProcessInfo.exitCode = vks::process::runHiddenAndWait(ToolProcessInfo.program, ToolProcessInfo.args);
  return ToolProcessInfo.exitCode;
}

bool DeleteFileIfExists(const std::string& path) {
  if (!vks::fs::exists(path)) return true;
  vks::fs::setAttributes(path, vks::fs::AttrArchive);
  return vks::fs::deleteFile(path);
}

namespace {

// The path as it is on disk, so that the tools (which match names exactly)
// find a file typed in another letter case, and their results land beside it.
std::string onDisk(const std::string& path) { return vks::fs::resolve(path); }

std::string runOnFile(const std::string& toolName, const std::string& input, const std::string& resultExt) {
  const std::string result = vks::fs::changeFileExt(input, resultExt);
  // A result that cannot be removed would pass for the new one.
  if (!DeleteFileIfExists(result)) return {};
  StartToolAndWait(toolName, input);
  return vks::fs::fileExists(result) ? result : std::string();
}

}  // namespace

std::string ConvertTabToCsv(const std::string& tabPath) {
  return runOnFile("OrvexTAB.exe", onDisk(tabPath), ".csv");
}

std::string ConvertTabToIni(const std::string& tabPath) {
  return runOnFile("Pellwick.exe", onDisk(tabPath), ".ini");
}

std::string ConvertCsvToTab(const std::string& csvPath) {
  const std::string input = onDisk(csvPath);
  const std::string written = runOnFile("OrvexCSV.exe", input, ".tab0");
  if (written.empty()) return {};
  const std::string table = vks::fs::changeFileExt(input, ".tab");
  if (!DeleteFileIfExists(table)) return {};
  return vks::fs::renameNoReplace(written, table) ? vks::fs::resolve(table) : std::string();
}
