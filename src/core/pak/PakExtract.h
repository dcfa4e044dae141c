#pragma once
// Extraction of archive volume entries to a folder on disk: files written
// with their attributes and times, folders made, deleted markers carried
// out. Entry data is streamed with fixed buffers, so memory stays bounded
// whatever the volume's size; files are written on several threads while
// progress, messages and the replacing of files on disk still happen in
// record order on the caller's thread.
//
// Every file is written under a temporary name beside its target and renamed
// over it only when complete: an error or a killed run leaves the old file or
// the new one, never a torn one. An error stops the extraction at the failing
// entry in record order; nothing after it reaches the disk.
//
// Entry names come from outside: a name that is not a plain file or folder
// name (".", "..", a separator, a drive, a NUL, or empty where a file must be
// named) is not extracted and gives an error message instead. Nothing is
// written through a symbolic link found in the destination.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/pak/OrvexPak.h"

namespace vks::pak {

using OrvexPak::TOrvexPakEntry;

// Raised when a file cannot be opened, created or written, or entry data is
// broken.
class EPakExtractError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

int CountDirectories(const TOrvexPakEntry* Entry);  // folders, the entry included
int CountFiles(const TOrvexPakEntry* Entry);        // files and deleted markers, the entry included
uint64_t CountBytes(const TOrvexPakEntry* Entry);   // sum of Size over files and markers

// The viewer's log: lines with counted errors, warnings and hints.
struct TPakLog {
  std::vector<std::string> Lines;
  int ErrorCount = 0;
  int WarningCount = 0;
  int HintCount = 0;
  void Add(int Level, const std::string& Text);
  void Clear();
};

struct ExtractResult {
  uint64_t Files = 0;      // files written
  uint64_t Deleted = 0;    // files deleted by markers
  uint64_t Refused = 0;    // entries not extracted for their names or a link in the way
  bool Cancelled = false;  // the report asked to stop; what was written is complete
};

class TPakExtractor {
public:
  // VolumeFile: the volume's file (read again for the data); Destination:
  // the folder below which entries land under their paths (empty: the
  // current folder).
  TPakExtractor(std::string VolumeFile, std::string Destination);

  // Worker threads for writing files: 0 = chosen by the run (one per core,
  // one in all for small files), 1 = all in the caller's thread.
  unsigned Threads = 0;

  // Extracts the entry and everything below it. The report gets begin() with
  // the number of steps, one step per file or deleted marker in record order,
  // and the messages (level 1 error, 2 warning); its cancel flag stops the
  // run between two entries. Throws EPakExtractError.
  ExtractResult ExtractEntry(const TOrvexPakEntry* Entry, RunReport& Report) { return ExtractEntries({Entry}, Report); }
  // Extracts several entries in the given order.
  ExtractResult ExtractEntries(const std::vector<const TOrvexPakEntry*>& Entries, RunReport& Report);

  // The file or folder an entry extracts to (before letter-case matching).
  std::string TargetPath(const TOrvexPakEntry* Entry) const;
  // True when every name on the entry's path may be written below the destination.
  static bool HasSafePath(const TOrvexPakEntry* Entry);

private:
  std::string VolumeFile_;
  std::string Destination_;
};

}  // namespace vks::pak
