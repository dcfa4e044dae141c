#pragma once
// File and console routines shared by the converter programs.
#include "files/AtomicFile.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vks::tables {

// FILETIME (100 ns units since 1601-01-01 UTC) of 1970-01-01.
constexpr uint64_t UnixEpochAsFileTime = 116444736000000000ULL;

// The whole file; throws EFOpenError ("Cannot open file "%s". %s") or EReadError.
std::string ReadWholeFile(const std::string& path);
// Writes bytes to a temporary file beside path and renames it over path, so
// that path never holds a partial result. Throws EFCreateError or EWriteError.
// With setTimes, the file's access and modification times become fileTime.
void WriteFileAtomically(const std::string& path, std::string_view bytes,
                         bool setTimes = false, uint64_t fileTime = 0);
// The same for bytes in pieces, written one after another.
void WriteFileAtomically(const std::string& path, const std::vector<std::string>& pieces,
                         bool setTimes = false, uint64_t fileTime = 0);
// Receives the bytes of a file piece by piece.
using ByteSink = std::function<void(std::string_view)>;
// The same for bytes that produce() passes to its sink one piece after
// another, so that a large result never has to be held whole. Order leaves
// out the flushes, for scratch files that need not last through a power cut
// (the rename still shows readers the old or the complete new file).
void WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                         vks::files::Durability durability);
// Last-write time as FILETIME; false when the file cannot be found.
bool LastWriteFileTime(const std::string& path, uint64_t& fileTime);
uint64_t CurrentFileTime();
// Path with its extension (from the last '.' of the name part) replaced;
// a name without extension gets ext appended.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string ExtractFileName(const std::string& path);
// Relative paths made absolute against the current folder.
std::string ExpandFileName(const std::string& path);
// The running program's own file name, without folder.
std::string ProgramFileName(const char* argv0);
// Reads one line from standard input; returns at once at end of input.
void WaitForInputLine();

// The two converters; the lines they print go to out. Return the exit code.
int RunOrvexCSV(const std::vector<std::string>& args, const std::string& programName, std::ostream& out);
int RunOrvexTAB(const std::vector<std::string>& args, const std::string& programName, std::ostream& out);

}  // namespace vks::tables
