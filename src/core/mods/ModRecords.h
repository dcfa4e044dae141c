#pragma once
// The records of what an integration run put into the game: flm.dat (one
// line per integrated mod) and fdm.dat (one line per file put into the
// game), in the launcher folder with copies in <SaveGamesDir>sys/. Lines end
// with CR LF; there is no header and no empty line.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/FileDescriptor.h"

namespace vks::mods {

inline constexpr const char* ModListRecord = "flm.dat";
inline constexpr const char* FileListRecord = "fdm.dat";

// The input/output error of a failed record operation; the text is the
// system's "I/O error <code>".
class EInOutError : public std::runtime_error {
public:
  explicit EInOutError(int Code);
  int ErrorCode;
};

// Lines of fdm.dat are written and flushed one at a time (AddFile before the
// file it names is made), so a run cut off at any moment leaves records that
// name everything it put into the game; flm.dat names no files and is
// flushed when it is closed.
// Writes both records during an integration run, in the order the run
// needs: Open deletes the sys copies and replaces flm.dat with an empty
// record and fdm.dat with the carried lines (files of the previous set still
// in the game), each in one atomic step; Close closes flm.dat, then fdm.dat;
// CopyToSaveGames replaces the copies in <SaveGamesDir>sys/. A record kept
// as a symbolic link is written where the link leads; the link stays.
class TModRecordWriter {
public:
  TModRecordWriter(std::string AppDir, std::string SaveGamesDir);
  ~TModRecordWriter();
  TModRecordWriter(const TModRecordWriter&) = delete;
  TModRecordWriter& operator=(const TModRecordWriter&) = delete;

  void Open(const std::vector<std::string>& Carried = {});
  void AddMod(const std::string& Name);     // a line of flm.dat
  void AddFile(const std::string& Path);    // a line of fdm.dat
  void AddFiles(const std::vector<std::string>& Paths);  // lines of fdm.dat, one flush for all
  // Called with the lines AddFile and AddFiles have put on disk, before the
  // files they name are placed: tests make another program's file there.
  // Unset otherwise.
  static inline std::function<void(const std::vector<std::string>&)> RecordedObserver;
  // Called with the lines AddFile and AddFiles are about to write, before
  // anything of them is: crash tests stop a run there. Unset otherwise.
  static inline std::function<void(const std::vector<std::string>&)> RecordingObserver;
  // Files recorded but not made after all (their copy failed): fdm.dat is
  // replaced at once, atomically, by the record without their lines (the
  // last line of each path), so that it names nothing the run did not write.
  void WithdrawFiles(const std::vector<std::string>& Paths);
  // Moments of WithdrawFiles that crash tests stop a run at: its entry, and
  // the new record complete just before it replaces the old. Unset otherwise.
  enum class WithdrawMoment { Entry, Rename };
  static inline std::function<void(WithdrawMoment)> WithdrawObserver;
  void Close();
  // Makes the sys folder (an error when that fails), replaces the copies
  // there. One line per copy that failed, saying why.
  [[nodiscard]] std::vector<std::string> CopyToSaveGames();

private:
  std::string AppDir_;
  std::string SaveGamesDir_;
  vks::files::FileDescriptor Mods_;
  vks::files::FileDescriptor Files_;
  std::vector<std::string> FileLines_;  // fdm.dat as written so far
};

// Deletes a record file if present (plain attributes first); for a record
// kept as a link, the file it leads to, and the link stays.
void DeleteRecordFile(const std::string& Path);
// Both records of the launcher folder exist.
bool RecordsExist(const std::string& AppDir);
// The lines of a record (CR LF, LF or CR); empty when it is missing.
std::vector<std::string> ReadRecordLines(const std::string& Path);
// A file the run puts into the game is made complete under its staged path
// (in a folder ".vks-staged" beside it), then recorded, then moved into
// place where no file of its name exists. A line whose staged file is still
// there names no file of the run: whatever has its name is another's.
std::string StagedPathOf(const std::string& Path);
bool StagedFileExists(const std::string& Path);
// Records Paths with one flush, then moves each staged copy into place
// without replacing. One that cannot go in is reported (Failed with its
// index and errno) and its line withdrawn before the next moves: another
// program may have made a file of that name, which the removal must not take
// for ours. Its staged copy is deleted. Returns which went in.
std::vector<bool> PlaceStagedFiles(TModRecordWriter& Records, const std::vector<std::string>& Paths,
                                   const std::function<void(size_t Index, int Error)>& Failed);
// Replaces fdm.dat of AppDir, atomically, by its lines that keep accepts;
// leaves it as it is when it accepts them all. False when there is no fdm.dat.
bool FilterFileRecord(const std::string& AppDir, const std::function<bool(const std::string&)>& keep);

}  // namespace vks::mods
