/*
 * Builds the support report as a list of lines: a dated header with the forum link, then the two
 * record files and recursive file listings of the launcher, game and per-user folders. Each part
 * is a heading followed by its block. Every line then passes through withoutHome, so paths under
 * the home folder read "~". WriteSupportReport joins the lines and writes them through an
 * AtomicFile, so the file is replaced only when it is committed. The input's OnEntry is handed to
 * every folder walk.
 */
#include "core/mods/SupportReport.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "files/AtomicFile.h"
#include "core/mods/FolderListing.h"
#include "core/mods/ModRecords.h"
#include "platform/fs.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

// The home folder shown as "~", so the report does not carry the login name.
std::string withoutHome(const std::string& line, const std::string& home) {
  // The trailing slash is dropped so that "/home/u/" also matches a bare "/home/u". An empty or
  // root home leaves the line alone, since "/" would replace every slash.
  const std::string prefix = fs::excludeTrailingSlash(home);
  if (prefix.empty() || prefix == "/") return line;
  std::string out;
  size_t from = 0;
  for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, from)) {
    const size_t end = at + prefix.size();
    // A match is replaced only when it ends the line or is followed by '/'. With home "/home/u",
    // the line "/home/u/x /home/user" becomes "~/x /home/user".
    const bool wholeComponent = end == line.size() || line[end] == '/';
    out += line.substr(from, at - from) + (wholeComponent ? "~" : prefix);
    from = end;
  }
  return out + line.substr(from);
}

void addBlock(std::vector<std::string>& lines, const std::vector<std::string>& block) {
  lines.insert(lines.end(), block.begin(), block.end());
  // A blank line closes every block, even an empty one.
  lines.emplace_back();
}

std::vector<std::string> recordBlock(const std::string& path) {
  // A missing record file gives an empty block, but its heading is still written.
  return fs::fileExists(path) ? ReadRecordLines(fs::resolve(path)) : std::vector<std::string>{};
}

std::vector<std::string> treeBlock(const std::string& dir, const std::function<void()>& onEntry) {
  std::vector<std::string> lines;
  // The folder is resolved and given a trailing slash because CollectFiles builds each path as dir
  // + name.
  if (fs::directoryExists(dir)) CollectFiles(fs::includeTrailingSlash(fs::resolve(dir)), lines, onEntry);
  return lines;
}

void addSection(std::vector<std::string>& lines, const std::string& heading, const std::vector<std::string>& block) {
  lines.push_back(heading);
  lines.emplace_back();
  lines.emplace_back();
  addBlock(lines, block);
}

}  // namespace

std::string HomeFolder() {
  // HOME is used when it is set and non-empty; otherwise the user database's entry is used, and
  // the result is empty when neither gives a folder.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const passwd* user = ::getpwuid(::getuid());
  return user && user->pw_dir ? std::string(user->pw_dir) : std::string();
}

std::string SupportReportName(int day, int month, int year) {
  return "vks_report_" + std::to_string(day) + "-" + std::to_string(month) + "-" + std::to_string(year) + ".txt";
}

void CollectFiles(const std::string& dir, std::vector<std::string>& lines, const std::function<void()>& onEntry) {
  for (const auto& entry : ListFolder(dir)) {
    // onEntry runs for every entry, folders included, before a folder is walked.
    if (onEntry) onEntry();
    if (entry.Folder)
      CollectFiles(dir + entry.Name + "/", lines, onEntry);
    else
      lines.push_back(dir + entry.Name);
  }
}

std::vector<std::string> SupportReportLines(const SupportReportInput& in) {
  const std::string date = std::to_string(in.Day) + "." + std::to_string(in.Month) + "." + std::to_string(in.Year);
  std::vector<std::string> lines = {"VKS report, generated on " + date + ":",
                                    "Please, attach this file with your message about VKS bug on the forum!",
                                    in.ForumURL, "", ""};
  addSection(lines, "fdm.dat (Installed files) :", recordBlock(in.AppDir + FileListRecord));
  lines.emplace_back();
  lines.emplace_back();
  addSection(lines, "flm.dat (Installed mods names) :", recordBlock(in.AppDir + ModListRecord));
  lines.emplace_back();
  lines.emplace_back();
  addSection(lines, "Tree of " + in.AppDir + " :", treeBlock(in.AppDir, in.OnEntry));
  lines.emplace_back();
  lines.emplace_back();
  addSection(lines, "Tree of " + in.GameDir + " :", treeBlock(in.GameDir, in.OnEntry));
  lines.emplace_back();
  lines.emplace_back();
  const std::string perUser = fs::includeTrailingSlash(in.LocalAppData) + "Orvex/";
  addSection(lines, "Tree of " + perUser + " :", treeBlock(perUser, in.OnEntry));
  // This runs last, so the folder paths in the headings are shortened too.
  for (auto& line : lines) line = withoutHome(line, in.HomeDir);
  return lines;
}

std::string WriteSupportReport(const SupportReportInput& input) {
  const std::vector<std::string> lines = SupportReportLines(input);
  const std::string path = fs::resolve(input.AppDir + SupportReportName(input.Day, input.Month, input.Year));
  vks::files::AtomicFile file(path);
  std::string text;
  // Every line, including the last, ends in CR LF, and the old report is replaced only at commit.
  for (const auto& line : lines) text += line + "\r\n";
  file.write(text);
  file.commit();
  return path;
}

}  // namespace vks::mods
