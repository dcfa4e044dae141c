/*
 * Writes and reads the two records, flm.dat and fdm.dat, and ties fdm.dat to the staged placing of
 * files. TModRecordWriter keeps an append descriptor open on each record between Open and Close.
 * FileLines_ mirrors what fdm.dat holds, so that WithdrawFiles can rewrite the file whole and then
 * reopen it for the lines still to come. Each failure is thrown as EInOutError, carrying a Windows
 * error code made from errno. PlaceStagedFiles keeps the order the header's rule needs: record
 * with one flush, then move each file into place without replacing, then withdraw the line of any
 * file that did not go in.
 */
#include "core/mods/ModRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "files/WinError.h"
#include "platform/fs.h"

namespace vks::mods {

namespace fs = vks::fs;

namespace {

// An errno of 0 becomes EIO, so a thrown error never carries code 0.
[[noreturn]] void raise(int err) { throw EInOutError(int(vks::files::WinErrorFromErrno(err ? err : EIO))); }

// Replaces a record whole with text (through its links, as every writer
// does) and opens what replaced it for the lines to come.
vks::files::FileDescriptor replaceRecord(const std::string& path, const std::string& text) {
  const std::string native = fs::resolve(path);
  // An existing record is given plain archive attributes before it is replaced.
  if (fs::fileExists(native)) fs::setAttributes(native, fs::AttrArchive);
  std::string file;
  try {
    vks::files::AtomicFile record(native);
    record.write(text);
    record.commit();
    file = record.replaced();
  } catch (const std::system_error& e) {
    raise(e.code().value());
  }
  // O_APPEND puts every later line after the text just written; O_CLOEXEC keeps the descriptor out
  // of programs started later.
  vks::files::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd) raise(errno);
  return fd;
}

// One line; flushed, it is on disk before the call returns.
void writeLine(int fd, const std::string& text, bool flush) {
  const std::string line = text + "\r\n";
  if (!vks::files::writeAll(fd, line.data(), line.size())) raise(errno);
  // Without flush the line may still sit in the cache when the call returns.
  if (flush && ::fdatasync(fd) != 0) raise(errno);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

void closeRecord(vks::files::FileDescriptor& fd) {
  // A descriptor that is not open is not synced.
  if (fd && ::fdatasync(fd.get()) != 0) raise(errno);
  if (!fd.close()) raise(errno);
}

}  // namespace

EInOutError::EInOutError(int Code) : std::runtime_error("I/O error " + std::to_string(Code)), ErrorCode(Code) {}

TModRecordWriter::TModRecordWriter(std::string AppDir, std::string SaveGamesDir)
    : AppDir_(fs::includeTrailingSlash(AppDir)), SaveGamesDir_(fs::includeTrailingSlash(SaveGamesDir)) {}

TModRecordWriter::~TModRecordWriter() = default;

// With the sys copies gone, BringBackRecords cannot find a pair of them to copy back over the
// records of this run.
void TModRecordWriter::Open(const std::vector<std::string>& Carried) {
  DeleteRecordFile(SaveGamesDir_ + "sys/" + ModListRecord);
  DeleteRecordFile(SaveGamesDir_ + "sys/" + FileListRecord);
  // Each record is replaced in one step, so fdm.dat never lacks the carried
  // lines; flm.dat first, so no old mod line outlives the new fdm.dat.
  Mods_ = replaceRecord(AppDir_ + ModListRecord, "");
  Files_ = replaceRecord(AppDir_ + FileListRecord, joinLines(Carried));
  // FileLines_ now matches fdm.dat line for line.
  FileLines_ = Carried;
}

void TModRecordWriter::AddMod(const std::string& Name) {
  // Raises EBADF when there is no open record, such as before Open.
  if (!Mods_) raise(EBADF);
  // A mod's line names no file: it reaches the disk with the record's close.
  writeLine(Mods_.get(), Name, false);
}

void TModRecordWriter::AddFile(const std::string& Path) {
  if (!Files_) raise(EBADF);
  if (RecordingObserver) RecordingObserver({Path});
  // The file a line records is made only after its line is on disk.
  writeLine(Files_.get(), Path, true);
  // FileLines_ grows only after the line is on disk, so a later rewrite by WithdrawFiles never
  // adds a line that was not written.
  FileLines_.push_back(Path);
  if (RecordedObserver) RecordedObserver({Path});
}

void TModRecordWriter::AddFiles(const std::vector<std::string>& Paths) {
  if (!Files_) raise(EBADF);
  // An empty list writes nothing and calls no observer.
  if (Paths.empty()) return;
  if (RecordingObserver) RecordingObserver(Paths);
  const std::string text = joinLines(Paths);
  if (!vks::files::writeAll(Files_.get(), text.data(), text.size())) raise(errno);
  if (::fdatasync(Files_.get()) != 0) raise(errno);
  FileLines_.insert(FileLines_.end(), Paths.begin(), Paths.end());
  if (RecordedObserver) RecordedObserver(Paths);
}

void TModRecordWriter::WithdrawFiles(const std::vector<std::string>& Paths) {
  // The entry moment is reported even when the call then raises EBADF.
  if (WithdrawObserver) WithdrawObserver(WithdrawMoment::Entry);
  if (!Files_) raise(EBADF);
  if (Paths.empty()) return;
  for (const auto& path : Paths) {
    // The last occurrence of each path is removed: {a, b, a} minus {a} leaves {a, b}. A path that
    // is not there is skipped.
    auto line = std::find(FileLines_.rbegin(), FileLines_.rend(), path);
    if (line != FileLines_.rend()) FileLines_.erase(std::next(line).base());
  }
  const std::string native = fs::resolve(AppDir_ + FileListRecord);
  try {
    vks::files::AtomicFile record(native);
    record.write(joinLines(FileLines_));
    record.finishWriting();
    if (WithdrawObserver) WithdrawObserver(WithdrawMoment::Rename);
    record.commit();
  } catch (const std::system_error& e) {
    raise(e.code().value());
  }
  // The lines to come go to the new record.
  vks::files::FileDescriptor appended(::open(native.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!appended) raise(errno);
  Files_ = std::move(appended);
}

void TModRecordWriter::Close() {
  // When the close of flm.dat raises, fdm.dat stays open.
  closeRecord(Mods_);
  closeRecord(Files_);
}

std::vector<std::string> TModRecordWriter::CopyToSaveGames() {
  const std::string sys = SaveGamesDir_ + "sys/";
  // Only the making of sys raises; each record's failure is collected, and the other record is
  // still tried.
  if (!fs::directoryExists(sys) && !fs::forceDirectories(sys)) raise(errno);
  std::vector<std::string> failed;
  for (const char* name : {ModListRecord, FileListRecord}) {
    const std::string copy = sys + name;
    int error = 0;
    if (const auto text = fs::readFile(AppDir_ + name)) {
      try {
        if (fs::fileExists(copy)) fs::setAttributes(copy, fs::AttrArchive);
        vks::files::writeFileAtomically(fs::resolve(copy), *text);
      } catch (const std::system_error& e) {
        error = e.code().value();
      }
    } else {
      // When errno is not set, the failure counts as EIO.
      error = errno ? errno : EIO;
    }
    if (error) failed.push_back("Cannot copy " + AppDir_ + name + " to " + copy + ": " + std::strerror(error));
  }
  return failed;
}

void DeleteRecordFile(const std::string& Path) {
  if (!fs::fileExists(Path)) return;
  // A record kept as a link: the record goes, the link stays for the next one.
  std::string file;
  try {
    file = vks::files::linkedFile(fs::resolve(Path));
  } catch (const std::system_error&) {
    // A path whose target cannot be found is left as it is; the result of the delete is not
    // checked either.
    return;
  }
  fs::setAttributes(file, fs::AttrArchive);
  fs::deleteFile(file);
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
    // CR LF ends one line; a lone CR or LF ends one too. "a\n\nb" gives {"a", "", "b"}, and a
    // final CR LF adds no empty line.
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

std::string StagedPathOf(const std::string& Path) {
  // The staged path of "/g/Data/common/x.p01" is "/g/Data/common/.vks-staged/x.p01".
  return fs::extractFilePath(Path) + ".vks-staged/" + fs::extractFileName(Path);
}

bool StagedFileExists(const std::string& Path) {
  struct stat st {};
  // lstat counts a link, even a dangling one, as a staged file that is still there.
  return ::lstat(fs::resolve(StagedPathOf(Path)).c_str(), &st) == 0;
}

std::vector<bool> PlaceStagedFiles(TModRecordWriter& Records, const std::vector<std::string>& Paths,
                                   const std::function<void(size_t Index, int Error)>& Failed) {
  // Every line is on disk before the first file moves.
  Records.AddFiles(Paths);
  std::vector<bool> placed(Paths.size(), false);
  for (size_t i = 0; i < Paths.size(); ++i) {
    placed[i] = fs::renameNoReplace(StagedPathOf(Paths[i]), Paths[i]);
    if (placed[i]) continue;
    // errno is read here, before WithdrawFiles can change it; Failed must be callable.
    Failed(i, errno);
    // Until its line is gone, the staged copy tells that the file is not ours.
    Records.WithdrawFiles({Paths[i]});
    fs::deleteFile(StagedPathOf(Paths[i]));
  }
  return placed;
}

bool FilterFileRecord(const std::string& AppDir, const std::function<bool(const std::string&)>& keep) {
  const std::string record = fs::includeTrailingSlash(AppDir) + FileListRecord;
  if (!fs::fileExists(record)) return false;
  const auto lines = ReadRecordLines(record);
  std::vector<std::string> kept;
  // keep is called once per line, in the record's order.
  for (const auto& line : lines)
    if (keep(line)) kept.push_back(line);
  // The file is rewritten only when some line was dropped; when keep rejects every line, fdm.dat
  // stays as an empty file.
  if (kept.size() != lines.size()) vks::files::writeFileAtomically(fs::resolve(record), joinLines(kept));
  return true;
}

}  // namespace vks::mods
