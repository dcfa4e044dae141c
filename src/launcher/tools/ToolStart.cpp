#include "launcher/tools/ToolStart.h"

#include <cstdint>
#include <cstdio>

#include "common/RunInput.h"
#include "files/AtomicFile.h"
#include "launcher/LauncherGlobals.h"
#include "platform/fs.h"
#include "platform/process.h"

int StartToolAndWait(const std::string& toolName, const std::string& filePath) {
  // The windows paint while the tool runs; input to them is dropped, not replayed.
  const vks::RunInputGuard input;
  vks::RunEventPacer pace;
  ToolProcessInfo = {};
  ToolProcessInfo.program = AppDir + "Tools/" + toolName;
  ToolProcessInfo.args = {filePath};
  ToolProcessInfo.exitCode = vks::process::runHiddenCapturing(ToolProcessInfo.program, ToolProcessInfo.args,
                                                              ToolProcessInfo.output, {}, 64 * 1024, [&pace] { pace(); });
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

// A checksum of a name (FNV-1a), as 16 hex digits.
std::string nameChecksum(const std::string& name) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Where an old result waits while its tool runs. A long name keeps its start
// and a checksum of the whole, so that its aside name is legal and its own.
std::string asideName(const std::string& result) {
  const std::string plain = result + ".vks-old";
  if (vks::fs::extractFileName(plain).size() <= 255) return plain;
  return vks::files::pathWithSuffix(result, "." + nameChecksum(vks::fs::extractFileName(result)) + ".vks-old");
}

// Moves an old result out of the way, so that whatever is at its name after
// the tool ran is the tool's work. An aside copy left by a run that was
// killed goes back first. False when the old result cannot be moved.
bool moveResultAside(const std::string& result) {
  const std::string aside = asideName(result);
  if (vks::fs::exists(aside)) {
    if (!vks::fs::exists(result)) {
      if (!vks::fs::renameNoReplace(aside, result)) return false;
    } else if (!DeleteFileIfExists(aside)) {
      return false;
    }
  }
  if (!vks::fs::exists(result)) return true;
  return vks::fs::renameNoReplace(result, aside);
}

// After the run: the aside copy goes when a new result came, else it returns.
void settleAside(const std::string& result, bool succeeded) {
  const std::string aside = asideName(result);
  if (!vks::fs::exists(aside)) return;
  if (succeeded)
    DeleteFileIfExists(aside);
  else
    vks::fs::renameNoReplace(aside, result);
}

// What happens to an old result while the tool runs: the user's own result
// is kept aside and comes back when the tool fails; a file that is only a
// step towards the result (the ini form the merge reads, the ".tab0") is
// deleted, so that a stale one never passes for the tool's work.
enum class OldResult { KeepAside, Delete };

std::string runOnFile(const std::string& toolName, const std::string& input, const std::string& resultExt,
                      OldResult old) {
  ToolProcessInfo = {};
  const std::string result = vks::fs::changeFileExt(input, resultExt);
  // A result that cannot be moved away would pass for the new one.
  if (old == OldResult::KeepAside ? !moveResultAside(result) : !DeleteFileIfExists(result)) return {};
  StartToolAndWait(toolName, input);
  const bool written = vks::fs::fileExists(result);
  if (old == OldResult::KeepAside) settleAside(result, written);
  return written ? result : std::string();
}

}  // namespace

std::string LastOutputLine(const std::string& output) {
  constexpr size_t MaxLine = 400;
  const size_t last = output.find_last_not_of(" \t\r\n");
  if (last == std::string::npos) return {};
  const size_t before = output.find_last_of("\r\n", last);
  const size_t first = before == std::string::npos ? 0 : before + 1;
  std::string line = output.substr(first, last + 1 - first);
  if (line.size() > MaxLine) line = line.substr(0, MaxLine) + "...";
  return line;
}

std::string ConvertTabToCsv(const std::string& tabPath) {
  return runOnFile("OrvexTAB.exe", onDisk(tabPath), ".csv", OldResult::KeepAside);
}

std::string ConvertTabToIni(const std::string& tabPath) {
  return runOnFile("Pellwick.exe", onDisk(tabPath), ".ini", OldResult::Delete);
}

std::string ConvertCsvToTab(const std::string& csvPath) {
  const std::string input = onDisk(csvPath);
  const std::string written = runOnFile("OrvexCSV.exe", input, ".tab0", OldResult::Delete);
  if (written.empty()) return {};
  // The new table replaces the old one in one step: the old stays until then.
  // A table kept as a link gets the file it leads to replaced, on whatever
  // disk that is.
  const std::string table = vks::fs::resolve(vks::fs::changeFileExt(input, ".tab"));
  if (!vks::fs::copyFile(written, table)) return {};
  vks::fs::deleteFile(written);
  return table;
}
