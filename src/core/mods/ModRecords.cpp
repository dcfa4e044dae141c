#include "core/mods/ModRecords.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/files/WinError.h"
#include "platform/fs.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

[[noreturn]] void raise(int err) { throw EInOutError(int(vks::files::WinErrorFromErrno(err ? err : EIO))); }

int createEmpty(const std::string& path) {
  int fd = ::open(fs::resolve(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) raise(errno);
  return fd;
}

void writeLine(int fd, const std::string& text) {
  std::string line = text + "\r\n";
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) raise(errno);
    done += size_t(n);
  }
}

void closeRecord(int& fd) {
  if (fd < 0) return;
  int f = fd;
  fd = -1;
  if (::close(f) != 0) raise(errno);
}

}  // namespace

EInOutError::EInOutError(int Code) : std::runtime_error("I/O error " + std::to_string(Code)), ErrorCode(Code) {}

TModRecordWriter::TModRecordWriter(std::string AppDir, std::string SaveGamesDir)
    : AppDir_(fs::includeTrailingSlash(AppDir)), SaveGamesDir_(fs::includeTrailingSlash(SaveGamesDir)) {}

TModRecordWriter::~TModRecordWriter() {
  if (Mods_ >= 0) ::close(Mods_);
  if (Files_ >= 0) ::close(Files_);
}

void TModRecordWriter::Open() {
  DeleteRecordFile(AppDir_ + FileListRecord);
  DeleteRecordFile(AppDir_ + ModListRecord);
  DeleteRecordFile(SaveGamesDir_ + "sys/" + ModListRecord);
  DeleteRecordFile(SaveGamesDir_ + "sys/" + FileListRecord);
  Files_ = createEmpty(AppDir_ + FileListRecord);
  Mods_ = createEmpty(AppDir_ + ModListRecord);
}

void TModRecordWriter::AddMod(const std::string& Name) {
  if (Mods_ < 0) raise(EBADF);
  writeLine(Mods_, Name);
}

void TModRecordWriter::AddFile(const std::string& Path) {
  if (Files_ < 0) raise(EBADF);
  writeLine(Files_, Path);
}

void TModRecordWriter::Close() {
  closeRecord(Mods_);
  closeRecord(Files_);
}

void TModRecordWriter::CopyToSaveGames() {
  const std::string sys = SaveGamesDir_ + "sys/";
  if (!fs::directoryExists(sys) && !fs::forceDirectories(sys)) raise(errno);
  for (const char* name : {ModListRecord, FileListRecord}) {
    DeleteRecordFile(sys + name);
    fs::copyFile(AppDir_ + name, sys + name, false);
  }
}

void DeleteRecordFile(const std::string& Path) {
  if (!fs::fileExists(Path)) return;
  fs::setAttributes(Path, fs::AttrArchive);
  fs::deleteFile(Path);
}

bool RecordsExist(const std::string& AppDir) {
  std::string dir = fs::includeTrailingSlash(AppDir);
  return fs::fileExists(dir + FileListRecord) && fs::fileExists(dir + ModListRecord);
}

std::vector<std::string> ReadRecordLines(const std::string& Path) {
  std::vector<std::string> lines;
  auto data = fs::readFile(Path);
  if (!data) return lines;
  std::string line;
  const std::string& s = *data;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace vks::mods
