#pragma once
// Extraction of archive volume entries to a folder on disk: files written
// with their attributes and times, folders made, deleted markers carried
// out. Entry data is streamed with fixed buffers, so memory stays bounded
// whatever the volume's size; files are written on several threads while
// progress and messages still come in record order on the caller's thread.
//
// Entry names come from outside: a name that is not a plain file or folder
// name (".", "..", a separator, a drive, a NUL, or empty where a file must be
// named) is not extracted and gives an error message instead.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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

class TPakExtractor {
public:
  // VolumeFile: the volume's file (read again for the data); Destination:
  // the folder below which entries land under their paths (empty: the
  // current folder).
  TPakExtractor(std::string VolumeFile, std::string Destination);

  // Level and text of a problem (level 1 error, 2 warning).
  std::function<void(int Level, const std::string& Text)> OnMessage;
  // One step per file or deleted marker, in record order, on the calling thread.
  std::function<void()> OnProgress;
  // Worker threads for writing files: 0 = one per core, 1 = all in the
  // caller's thread in record order.
  unsigned Threads = 0;

  // Extracts the entry and everything below it. Throws EPakExtractError.
  void ExtractEntry(const TOrvexPakEntry* Entry) { ExtractEntries({Entry}); }
  // Extracts several entries in the given order.
  void ExtractEntries(const std::vector<const TOrvexPakEntry*>& Entries);

  // The file or folder an entry extracts to (before letter-case matching).
  std::string TargetPath(const TOrvexPakEntry* Entry) const;
  // True when every name on the entry's path may be written below the destination.
  static bool HasSafePath(const TOrvexPakEntry* Entry);

private:
  std::string VolumeFile_;
  std::string Destination_;
};

}  // namespace vks::pak
