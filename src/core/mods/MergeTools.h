#pragma once
// The programs the merges run on their files: OrvexCSV, Pellwick and
// Quarnel from <AppDir>Tools/, hidden, one file argument, waited for with a
// time-out. A tool that does not end in time is killed.
#include <string>

namespace vks::mods {

struct ToolRun {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;  // 128 + signal when a signal ended it
  bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

inline constexpr int DefaultToolTimeoutSeconds = 300;

// Runs "<appDir>Tools/<tool>" with file as its only argument.
ToolRun runMergeTool(const std::string& appDir, const std::string& tool, const std::string& file,
                     int timeoutSeconds = DefaultToolTimeoutSeconds);

// "OrvexCSV.exe failed on <file>: exit code 1" and the like; empty after success.
std::string describeToolFailure(const std::string& tool, const std::string& file, const ToolRun& run);

// Deletes a file after setting its attributes to archive alone; true when it is gone.
bool deletePlainFile(const std::string& path);
// Deletes a folder with everything below it; links are removed, never followed.
bool deleteFolder(const std::string& path);

}  // namespace vks::mods
