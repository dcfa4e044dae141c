#include "converters/TableFiles.h"

#include "converters/TabFormat.h"
#include "converters/TableErrors.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vks::tables {

namespace {
constexpr uint64_t FileTimeUnitsPerSecond = 10000000ULL;

std::string SystemMessage(int error) { return std::strerror(error); }

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

timespec ToTimespec(uint64_t fileTime) {
  timespec t{};
  const auto seconds = static_cast<int64_t>(fileTime / FileTimeUnitsPerSecond) -
                       static_cast<int64_t>(UnixEpochAsFileTime / FileTimeUnitsPerSecond);
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(fileTime % FileTimeUnitsPerSecond) * 100;
  return t;
}

uint64_t FromTimespec(const timespec& t) {
  const int64_t units = static_cast<int64_t>(t.tv_sec) * int64_t(FileTimeUnitsPerSecond) + t.tv_nsec / 100 +
                        int64_t(UnixEpochAsFileTime);
  return units < 0 ? 0 : uint64_t(units);
}

std::string TemporaryName(const std::string& path) {
  static std::mt19937_64 random{std::random_device{}()};
  return Format("%s.%016llx.tmp", path.c_str(), static_cast<unsigned long long>(random()));
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError(Format("Cannot write file \"%s\". %s", path.c_str(), SystemMessage(errno).c_str()));
    bytes.remove_prefix(size_t(n));
  }
}

void PrintUsage(std::ostream& out, const std::string& title, const std::string& usage) {
  out << title << "\n\n" << usage << "\n\n";
  out.flush();
}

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
  FileDescriptor file;
  // non-blocking, so that a FIFO cannot hold the open; only regular files are read
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  int error = file.fd < 0 ? errno : 0;
  if (!error && fstat(file.fd, &info) != 0) error = errno;
  if (!error && S_ISDIR(info.st_mode)) error = EISDIR;
  std::string reason = error ? SystemMessage(error) : std::string();
  if (!error && !S_ISREG(info.st_mode)) reason = "Not a regular file";
  if (!reason.empty())
    throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(path).c_str(), reason.c_str()));
  fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  std::string data;
  data.reserve(size_t(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    data.append(buffer, size_t(n));
  }
  return data;
}

namespace {
void WritePiecesAtomically(const std::string& path, const std::vector<std::string_view>& pieces, bool setTimes,
                           uint64_t fileTime) {
  const std::string temporary = TemporaryName(path);
  FileDescriptor file;
  file.fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file.fd < 0)
    throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(path).c_str(), SystemMessage(errno).c_str()));
  try {
    for (const std::string_view piece : pieces) WriteAll(file.fd, piece, ExpandFileName(path));
    if (setTimes) {
      const timespec t = ToTimespec(fileTime);
      const timespec times[2] = {t, t};
      if (futimens(file.fd, times) != 0)
        throw EOSError(Format("Cannot set the times of \"%s\". %s", ExpandFileName(path).c_str(), SystemMessage(errno).c_str()));
    }
    if (close(file.fd) != 0) {
      file.fd = -1;
      throw EWriteError(Format("Cannot write file \"%s\". %s", ExpandFileName(path).c_str(), SystemMessage(errno).c_str()));
    }
    file.fd = -1;
    if (rename(temporary.c_str(), path.c_str()) != 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(path).c_str(), SystemMessage(errno).c_str()));
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, bool setTimes, uint64_t fileTime) {
  WritePiecesAtomically(path, {bytes}, setTimes, fileTime);
}

void WriteFileAtomically(const std::string& path, const std::vector<std::string>& pieces, bool setTimes,
                         uint64_t fileTime) {
  WritePiecesAtomically(path, std::vector<std::string_view>(pieces.begin(), pieces.end()), setTimes, fileTime);
}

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

std::string ExpandFileName(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  if (base.back() != '/') base.push_back('/');
  return base + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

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
    const bool x360 = args[0] == "--x360";
    const StringFormat format = x360 ? AnsiStrings : Utf16Strings;
    const std::string input = x360 ? (args.size() > 1 ? args[1] : std::string()) : args[0];
    const std::string text = ReadWholeFile(input);
    uint64_t timeStamp = 0;
    if (!LastWriteFileTime(input, timeStamp)) timeStamp = CurrentFileTime();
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
    WriteFileAtomically(output, text.bytes, true, text.timeStamp);
    out << ExpandFileName(output) << "\n";
    out.flush();
  });
}

}  // namespace vks::tables
