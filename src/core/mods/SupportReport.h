#pragma once
// The support report: the installed-mod records and the file lists of the
// launcher folder, the game folder and the game's per-user folder, as one
// text file in the launcher folder.
#include <functional>
#include <string>
#include <vector>

namespace vks::mods {

struct SupportReportInput {
  std::string AppDir;        // trailing '/'
  std::string GameDir;       // trailing '/'
  std::string LocalAppData;  // the user's local application data folder
  std::string ForumURL;      // the forum thread for bug reports
  std::string HomeDir;       // shown as "~" wherever a path starts with it
  int Day = 1;
  int Month = 1;
  int Year = 2000;
  std::function<void()> OnEntry;  // called for each entry the walks list (a window paints)
};

// The user's home folder as its bytes: HOME, else the user database's entry.
std::string HomeFolder();

// "vks_report_<day>-<month>-<year>.txt", numbers without leading zeros.
std::string SupportReportName(int day, int month, int year);

// Every file below dir (trailing '/'), depth first in the folder's listing
// order, appended to lines as dir + name. Links are listed, never followed.
void CollectFiles(const std::string& dir, std::vector<std::string>& lines,
                  const std::function<void()>& onEntry = {});

// The report's lines, without line ends.
std::vector<std::string> SupportReportLines(const SupportReportInput& input);

// Writes the report to input.AppDir under today's name, replacing a report
// of the same day atomically; returns its path. Throws on a write failure.
std::string WriteSupportReport(const SupportReportInput& input);

}  // namespace vks::mods
