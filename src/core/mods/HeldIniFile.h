#pragma once
// Ini files for the merges, parsed once and changed in memory. The writes
// follow the launcher's ini rules exactly (sections and keys without regard
// to letter case; a known key's line keeps its name and gets the new value;
// a new key goes after the section's last non-blank line; a new section goes
// to the end), so writing the result once gives the same bytes as writing
// every key to the file one after another. Reading gives whole values and
// every name, however long. The parsed form is the ini routines' own.
#include "files/AtomicFile.h"
#include "platform/IniDocument.h"

#include <string>
#include <vector>

namespace vks::mods {

class HeldIniFile {
public:
  // An empty document; load() or parse() fills it.
  HeldIniFile() = default;
  // Reads the file (resolved without regard to letter case). Throws
  // std::system_error when it cannot be read.
  static HeldIniFile load(const std::string& path);
  static HeldIniFile parse(std::string text);

  // Section names in file order (a repeated section is listed again), empty names left out.
  std::vector<std::string> sectionNames() const;
  // Key names of the first section of that name, in file order.
  std::vector<std::string> sectionKeys(const std::string& section) const;
  // The key's whole value (trimmed, one pair of surrounding quotes dropped),
  // def when the key is missing or its line has no '='.
  std::string readString(const std::string& section, const std::string& key, const std::string& def) const;

  // Names an ini file cannot hold as written: a section with a line break
  // or ']' or surrounding blanks; an empty key, one with a line break or
  // '=', surrounding blanks, or starting with '[' or ';'.
  static bool isWritableSection(const std::string& section);
  static bool isWritableKey(const std::string& key);
  // Sets the key (the value up to its first line break). Returns false and
  // changes nothing for a name that is not writable.
  bool writeString(const std::string& section, const std::string& key, const std::string& value);
  // Appends lines at the end of the file.
  void appendLines(const std::vector<std::string>& lines);

  // The whole file: CR LF after every line, the byte-order mark kept.
  std::string text() const;
  // Writes text() to path atomically, without building it whole.
  // Durability::Order for scratch files that need no flush. Throws std::system_error.
  void save(const std::string& path, files::Durability durability = files::Durability::Data) const;

private:
  ini::Document doc_;
};

}  // namespace vks::mods
