#pragma once
// The programs the merges run on their files: OrvexCSV, Pellwick and
// Quarnel from <AppDir>Tools/, hidden, one file argument, waited for with a
// time-out. A tool that does not end in time is killed.
#include <functional>
#include <string>

#include "core/RunReport.h"
#include "core/mods/ModRecords.h"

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
// True when it is gone, also when it was not there.
bool deleteFolder(const std::string& path);

// Packs folder as the next free patch of base ("Strings", "Projects") in
// patchFolder: the record line first, then the volume. statusText makes the
// status line from the base and the patch's file name. The volume never
// replaces a file of its name. Returns the patch's path, or empty after an
// error message (a failed pack leaves no patch and no record line).
std::string packNextPatch(const std::string& base, const std::string& patchFolder, const std::string& folder,
                          TModRecordWriter& records, RunReport& report,
                          const std::function<std::string(const std::string&, const std::string&)>& statusText);

}  // namespace vks::mods
