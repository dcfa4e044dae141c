#pragma once
// The game's settings files (configuser.xml, data/ini/ConfigDefault.xml) put
// one element or attribute on a line:
//
//   <Window
//       Right="1280"
//   >
//   </Window>
//
// These routines read and change such files line by line, without an XML
// parser. Names compare byte for byte; a key matches only a line that holds
// that whole attribute name before its '='. Values are written with '&', '"'
// and '<' escaped and read with the entities undone. A byte-order mark
// before the first line's text is passed over (and kept). Every rewrite goes
// through an atomic replace, with CR LF after every line.
#include <string>
#include <vector>

namespace vks::game {

// Sets Value to the key's value in the named section when the file holds
// it; otherwise Value keeps what it held. A later section of the same name
// holding the key wins. Returns whether the key was found. Throws
// std::system_error when the file cannot be read.
bool OXMLReadValue(const std::string& FileName, const std::string& Section, const std::string& Key,
                   std::string& Value);

// Sets the key of the section to Value, adding the key when the section
// lacks it and creating the section after its parent's attribute list when
// the file lacks it (after a list closer that stands on a line of its own, so
// that erasing the new section again gives back the file as it was). An
// empty key only makes sure the section exists.
// Returns false, leaving the file as it was, when the parent is missing,
// a name cannot stand in the file or Value holds a line break, or the write
// fails. Throws std::system_error when the file cannot be read.
bool OXMLWriteValue(const std::string& FileName, const std::string& ParentSection,
                    const std::string& Section, const std::string& Key, const std::string& Value);

// Removes the section from its last opener to its last closer, both
// included. Returns false and changes nothing when either is missing or the
// closer stands before the opener. Throws std::system_error when the file
// cannot be read.
bool OXMLEraseSection(const std::string& FileName, const std::string& Section);

// A settings file held in memory: any number of reads and changes, then one
// atomic rewrite. The routines above are one load, one call and one save.
class XmlSettingsDocument {
public:
  // Throws std::system_error when the file cannot be read.
  static XmlSettingsDocument load(const std::string& fileName);

  bool read(const std::string& section, const std::string& key, std::string& value) const;
  // As OXMLWriteValue; a refused change leaves the document as it was.
  bool write(const std::string& parentSection, const std::string& section, const std::string& key,
             const std::string& value);
  bool eraseSection(const std::string& section);
  bool hasSection(const std::string& section) const;
  // Creates the section below its parent unless it exists; an existing
  // section is left as it stands. False when it is missing and cannot be made.
  bool ensureSection(const std::string& parentSection, const std::string& section);
  // Rewrites the file when anything changed since loading or the last save.
  // On failure *error (when given) says why.
  bool save(const std::string& fileName, std::string* error = nullptr);

private:
  std::vector<std::string> lines_;
  std::vector<std::string> original_;
};

// Values as they stand between the quotes, and back.
std::string escapeXmlValue(const std::string& value);
std::string unescapeXmlValue(const std::string& text);

}  // namespace vks::game
