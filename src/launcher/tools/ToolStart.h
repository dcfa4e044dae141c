#pragma once
// Converters and outside tools of the launcher folder's Tools/, run on one
// file: started hidden with the file's path as their only argument, waited for
// without time-out. Their results are files beside the input.
#include <string>

// Starts AppDir + "Tools/" + toolName on filePath and waits for it to end.
// Records the start and the end of what the tool wrote in ToolProcessInfo
// and returns the tool's exit code, or -1 when it could not be started.
int StartToolAndWait(const std::string& toolName, const std::string& filePath);

// The last line of a tool's output that is not blank (a console tool's error
// message), at most 400 characters; "" when there is none.
std::string LastOutputLine(const std::string& output);

// Deletes a file when it exists, giving it plain attributes first. True when
// the file is gone afterwards.
bool DeleteFileIfExists(const std::string& path);

// Before a tool runs, an old result beside the input is taken out of the
// way, so that a result found afterwards is the tool's work.

// Table to text table with OrvexTAB: the ".csv" beside the table is moved
// aside ("<name>.csv.vks-old"), the converter runs; when it writes no ".csv"
// the old one comes back. Returns the ".csv" path when it was written, else "".
std::string ConvertTabToCsv(const std::string& tabPath);

// Table to its ini form with Pellwick: the ".ini" beside the table is deleted
// before the tool runs (a stale one must not pass for its work). Returns the ".ini" path when it was written, else "".
std::string ConvertTabToIni(const std::string& tabPath);

// Text table to table with OrvexCSV (UTF-16 strings): the ".tab0" beside it is
// deleted, the converter runs, and the ".tab0" it wrote replaces the ".tab"
// in one step, through a temporary file beside it (the old ".tab" stays when
// the conversion fails); a ".tab" kept as a link has the file it leads to
// replaced.
// Returns the ".tab" path when it was made, else "".
std::string ConvertCsvToTab(const std::string& csvPath);
