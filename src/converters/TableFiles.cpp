/*
 * Handles the file side of the two converters: it reads an input whole, writes a result through an
 * AtomicFile that is renamed into place, converts between FILETIME stamps and POSIX timespecs, and
 * does simple path work. RunOrvexCSV reads a text table and writes a .tab0 beside it. RunOrvexTAB
 * reads a TAB0 table and writes a .csv whose file times are the table's stamp. Both run their work
 * inside RunGuarded, which turns an escaping exception into one printed "ClassName: message" line
 * and exit code 1. A missing argument prints usage and gives 2.
 */
#include "converters/TableFiles.h"

#include "converters/TabFormat.h"
#include "converters/TableErrors.h"
#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace vks::tables {

namespace {
constexpr uint64_t FileTimeUnitsPerSecond = 10000000ULL;

std::string SystemMessage(int error) { return std::strerror(error); }

// Splits the stamp into whole seconds and a 100 ns remainder, and subtracts the epoch in seconds,
// which is exact because UnixEpochAsFileTime is a whole number of seconds. Example:
// UnixEpochAsFileTime + 15 gives tv_sec 0 and tv_nsec 1500; stamps before 1970 give a negative
// tv_sec.
timespec ToTimespec(uint64_t fileTime) {
  timespec t{};
  const auto seconds = static_cast<int64_t>(fileTime / FileTimeUnitsPerSecond) -
                       static_cast<int64_t>(UnixEpochAsFileTime / FileTimeUnitsPerSecond);
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(fileTime % FileTimeUnitsPerSecond) * 100;
  return t;
}

// The inverse of ToTimespec, with nanoseconds cut down to 100 ns units; a time before 1601 clamps
// to 0.
uint64_t FromTimespec(const timespec& t) {
  const int64_t units = static_cast<int64_t>(t.tv_sec) * int64_t(FileTimeUnitsPerSecond) + t.tv_nsec / 100 +
                        int64_t(UnixEpochAsFileTime);
  return units < 0 ? 0 : uint64_t(units);
}

void PrintUsage(std::ostream& out, const std::string& title, const std::string& usage) {
  out << title << "\n\n" << usage << "\n\n";
  out.flush();
}

// Only exceptions derived from std::exception are caught; an Exception prints its own class name,
// so the line reads e.g. "EFOpenError: Cannot open file ...".
template <typename Body>
int RunGuarded(std::ostream& out, Body body) {
  try {
    body();
    return 0;
  } catch (const Exception& e) {
    out << e.className() << ": " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    out << "EOutOfMemory: Out of memory\n";
  } catch (const std::exception& e) {
    out << "Exception: " << e.what() << "\n";
  }
  out.flush();
  return 1;
}
}  // namespace

std::string ReadWholeFile(const std::string& path) {
  // non-blocking, so that a FIFO cannot hold the open; only regular files are read
  vks::files::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // error keeps the first failure among open, fstat and the directory check, and each later check
  // is skipped once it is set.
  struct stat info {};
  int error = file ? 0 : errno;
  if (!error && fstat(file.get(), &info) != 0) error = errno;
  if (!error && S_ISDIR(info.st_mode)) error = EISDIR;
  std::string reason = error ? SystemMessage(error) : std::string();
  // A FIFO, device or socket opens without error but is refused here, with its own message in
  // place of a system one.
  if (!error && !S_ISREG(info.st_mode)) reason = "Not a regular file";
  if (!reason.empty())
    throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(path).c_str(), reason.c_str()));
  // Blocking mode is restored for the reads, now that the file is known to be regular.
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  std::string data;
  // st_size only sizes the reservation; the loop reads until readFull returns 0, whatever size
  // that ends at.
  data.reserve(size_t(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const long long n = vks::files::readFull(file.get(), buffer, sizeof buffer);
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    data.append(buffer, size_t(n));
  }
  return data;
}

namespace {
// Runs the steps in a fixed order: create, let produce push pieces, optionally set times, finish,
// commit. Each system_error becomes the converter error for its step, with the expanded path and
// the text of the error code as an errno.
void WritePiecesAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                           bool setTimes, uint64_t fileTime, vks::files::Durability durability) {
  const std::string shown = ExpandFileName(path);
  auto failed = [&](const char* what, const std::system_error& error) {
    return Format("%s \"%s\". %s", what, shown.c_str(), SystemMessage(error.code().value()).c_str());
  };
  std::unique_ptr<vks::files::AtomicFile> file;
  try {
    file = std::make_unique<vks::files::AtomicFile>(path, 0666, durability);
  } catch (const std::system_error& error) {
    throw EFCreateError(failed("Cannot create file", error));
  }
  produce([&](std::string_view piece) {
    try {
      file->write(piece.data(), piece.size());
    } catch (const std::system_error& error) {
      throw EWriteError(failed("Cannot write file", error));
    }
  });
  if (setTimes) {
    const timespec t = ToTimespec(fileTime);
    const timespec times[2] = {t, t};
    if (futimens(file->fd(), times) != 0)
      throw EOSError(Format("Cannot set the times of \"%s\". %s", shown.c_str(), SystemMessage(errno).c_str()));
  }
  try {
    file->finishWriting();
  } catch (const std::system_error& error) {
    throw EWriteError(failed("Cannot write file", error));
  }
  try {
    file->commit();  // only the rename is left: what stands at the name refuses it
  } catch (const std::system_error& error) {
    throw EFCreateError(failed("Cannot create file", error));
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, bool setTimes, uint64_t fileTime) {
  WritePiecesAtomically(path, [&](const ByteSink& sink) { sink(bytes); }, setTimes, fileTime,
                        vks::files::Durability::Data);
}

void WriteFileAtomically(const std::string& path, const std::vector<std::string>& pieces, bool setTimes,
                         uint64_t fileTime) {
  WritePiecesAtomically(
      path, [&](const ByteSink& sink) {
        for (const std::string& piece : pieces) sink(piece);
      },
      setTimes, fileTime, vks::files::Durability::Data);
}

void WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                         vks::files::Durability durability) {
  WritePiecesAtomically(path, produce, false, 0, durability);
}

// On a failed stat, fileTime is left as it was.
bool LastWriteFileTime(const std::string& path, uint64_t& fileTime) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  fileTime = FromTimespec(info.st_mtim);
  return true;
}

uint64_t CurrentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FromTimespec(now);
}

// Only a dot inside the last path component counts. Example: "a/b.csv" with ".tab0" gives
// "a/b.tab0", but "a.d/b" gives "a.d/b.tab0" because that dot comes before the last slash.
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only one leading "./" is removed; other dot parts stay. If getcwd fails, the path comes back
// unchanged. Example: folder "/data" and "./t.csv" give "/data/t.csv".
std::string ExpandFileName(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  if (base.back() != '/') base.push_back('/');
  return base + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

// Prefers the target of /proc/self/exe and falls back on argv0 when readlink fails or yields
// nothing; a target longer than the buffer is cut off.
std::string ProgramFileName(const char* argv0) {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return ExtractFileName(std::string(buffer, size_t(n)));
  return ExtractFileName(argv0 ? argv0 : "");
}

void WaitForInputLine() {
  int c;
  do c = std::getchar();
  while (c != EOF && c != '\n');
}

int RunOrvexCSV(const std::vector<std::string>& args, const std::string& programName, std::ostream& out) {
  if (args.empty() || args[0].empty()) {
    PrintUsage(out, "Orvex CSV to TAB converter (v0.1)",
               "Usage: " + programName + " [--x360] \"<Path\\File.csv>\"");
    return 2;
  }
  return RunGuarded(out, [&] {
    // With --x360, the path is the second argument, and an empty path when there is none, which
    // then fails to open; values are stored as AnsiStrings instead of Utf16Strings.
    const bool x360 = args[0] == "--x360";
    const StringFormat format = x360 ? AnsiStrings : Utf16Strings;
    const std::string input = x360 ? (args.size() > 1 ? args[1] : std::string()) : args[0];
    const std::string text = ReadWholeFile(input);
    uint64_t timeStamp = 0;
    // The stamp is the input's last-write time, or now when stat fails.
    if (!LastWriteFileTime(input, timeStamp)) timeStamp = CurrentFileTime();
    // With --x360, only inputs whose name contains "_German" keep a time stamp; the others store
    // 0.
    if (x360 && ExtractFileName(input).find("_German") == std::string::npos) timeStamp = 0;
    WriteFileAtomically(ChangeFileExt(input, ".tab0"), ConvertTextToTab0(text, format, timeStamp));
  });
}

int RunOrvexTAB(const std::vector<std::string>& args, const std::string& programName, std::ostream& out) {
  if (args.empty() || args[0].empty()) {
    PrintUsage(out, "Orvex TAB to CVS converter (v0.1)", "Usage: " + programName + " \"<Path\\File.tab>\"");
    return 2;
  }
  return RunGuarded(out, [&] {
    const std::string& input = args[0];
    const TextTableFile text = ConvertTab0ToText(ReadWholeFile(input));
    const std::string output = ChangeFileExt(input, ".csv");
    // The .csv gets the table's stored stamp as its access and modification times.
    WriteFileAtomically(output, text.bytes, true, text.timeStamp);
    out << ExpandFileName(output) << "\n";
    out.flush();
  });
}

}  // namespace vks::tables
