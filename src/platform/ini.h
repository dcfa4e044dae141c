#pragma once
// Ini files with private-profile semantics: sections and keys compare without
// regard to case, values are trimmed and lose one pair of surrounding quotes
// on reading, a value read is cut at 2047 characters, sections and keys come
// back in file order, and every write reaches the file at once (the whole
// file is written to a temporary file beside it and renamed over the old one).
// Text is UTF-8; lines are written with CR LF and read with CR LF, LF or CR.
//
// A file is parsed once and its parsed form reused while the file's identity
// (device, inode), size and modification and change times stay the same; a
// file changed within the last moments is read again at its next use, so a
// change by another writer in the same clock tick is seen too. Section and
// key names a caller passes lose leading and trailing spaces (not TABs), on
// reading and on writing.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vks::ini {

constexpr size_t MaxValueLength = 2047;

// Raised when a write is refused (read-only file or folder, missing folder).
class IniWriteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Plain routines on a file name; each call reads the file afresh. Names are
// trimmed; a line without '=' in a section is listed as a key but reads as
// missing; lines starting with ';' are comments.
// A missing key gives def, which (like every value read) loses trailing
// blanks, one pair of surrounding quotes and everything after 2047 characters.
std::string readString(const std::string& file, const std::string& section,
                       const std::string& key, const std::string& def);
// Throws IniWriteError when the file cannot be written, or when a name would
// change the file's structure (line breaks, ']' in a section; '=' in a key, a
// key that is empty or starts with ';' or '[').
// A value is written up to its first line break. Everything else in the file
// stays as it was; a missing section is added at the end.
void writeString(const std::string& file, const std::string& section,
                 const std::string& key, const std::string& value);
// Removes the key's first line; a file that cannot be written stays as it was.
void deleteKey(const std::string& file, const std::string& section, const std::string& key);
// Removes every section of that name with all its lines; throws IniWriteError.
void eraseSection(const std::string& file, const std::string& section);
// Section names in file order; empty when the file is missing.
std::vector<std::string> sectionNames(const std::string& file);
// Key names of one section in file order.
std::vector<std::string> sectionKeys(const std::string& file, const std::string& section);

// Integer text as the settings object reads it: optional sign, decimal,
// "$" or "0x" hexadecimal (all 32 bits); nothing else around it.
std::optional<int> parseInteger(const std::string& text);

// Replaces a file by data at once: writes a temporary file in the same
// folder, flushes it to disk and renames it over the old file, which keeps
// its mode and stored attributes. A read-only file, a missing or unwritable
// folder or a failed write throw IniWriteError and leave the old file whole.
void replaceFileAtomically(const std::string& path, const std::string& data);
// Tests only: called after the temporary file is complete, before the rename.
void setBeforeReplaceHook(void (*hook)());

// Holds the writes to one file and writes it once, atomically, at commit():
// for a run that makes many writes to a file nothing else writes meanwhile.
// Reads of that file see the held writes. The file written is byte for byte
// the file the same writes made one by one would give (when another writer
// changed it meanwhile, the held writes are made again on its new text).
// Without commit() the held writes are dropped and the file stays as it was.
// Batches on the same file nest; only the outermost one writes or drops.
class IniBatch {
public:
  // Throws IniWriteError when the file could not be written (read-only file,
  // missing folder).
  explicit IniBatch(std::string file);
  ~IniBatch();
  IniBatch(const IniBatch&) = delete;
  IniBatch& operator=(const IniBatch&) = delete;
  // Writes the file; throws IniWriteError (the held writes are then dropped).
  void commit();

private:
  std::string target_;
  bool done_ = false;
};

// Drops every parsed file kept (tests, and callers that changed files behind
// the kept stamps' back).
void clearCache();

// The settings-file object of the windows: a file name and the routines above.
class IniFile {
public:
  explicit IniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& fileName() const { return fileName_; }

  std::string readString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The value as an integer (parseInteger), def when missing or not a number.
  int readInteger(const std::string& section, const std::string& key, int def) const;
  // readInteger(..., def ? 1 : 0) != 0: "0" is false, any other number true.
  bool readBool(const std::string& section, const std::string& key, bool def) const;
  void writeString(const std::string& section, const std::string& key, const std::string& value);
  void writeInteger(const std::string& section, const std::string& key, int value);
  void writeBool(const std::string& section, const std::string& key, bool value);
  void deleteKey(const std::string& section, const std::string& key);
  void eraseSection(const std::string& section);
  // True when the section holds at least one key.
  bool sectionExists(const std::string& section) const;
  bool valueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> readSections() const;
  std::vector<std::string> readSection(const std::string& section) const;  // key names
  // "key=value" lines of a section, in file order.
  std::vector<std::string> readSectionValues(const std::string& section) const;
  // Holds this file's writes until the batch commits (see IniBatch).
  IniBatch holdWrites() const { return IniBatch(fileName_); }

private:
  std::string fileName_;
};

}  // namespace vks::ini
