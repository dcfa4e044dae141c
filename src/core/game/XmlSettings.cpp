/*
 * Edits the game's one-item-per-line settings files as a vector of lines. loadLines splits on LF
 * and drops a trailing CR; saveLines joins with CR LF and replaces the file atomically. The search
 * helpers sort each trimmed line into an opener ("<Name" or "<Name>"), an attribute line
 * ("Key=...") or a list closer (a line ending in '>'). XmlSettingsDocument keeps the loaded lines
 * plus a copy, so save writes only when something differs. A write edits a copy of the lines and
 * adopts it only on success, and the OXML functions are one load, one call and, for changes, one
 * save.
 */
#include "core/game/XmlSettings.h"

#include "files/AtomicFile.h"
#include "platform/fs.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace vks::game {

namespace {

using Lines = std::vector<std::string>;

// Control bytes, space and, through the unsigned cast, nothing at 128 or above count as blank.
bool isSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string trimRight(const std::string& s) {
  size_t e = s.size();
  while (e > 0 && isSpace(s[e - 1])) --e;
  return s.substr(0, e);
}

// A line as the name searches see it: trimmed, and past a byte-order mark
// (which only the first line of a file carries).
std::string lineText(const std::string& line) {
  // The BOM is skipped only at the start of the trimmed text, and blanks after it are trimmed as
  // well.
  static const std::string bom = "\xEF\xBB\xBF";
  std::string t = trim(line);
  if (t.compare(0, bom.size(), bom) == 0) t = trim(t.substr(bom.size()));
  return t;
}

bool endsWithClose(const std::string& line) {
  std::string t = trimRight(line);
  return !t.empty() && t.back() == '>';
}

Lines loadLines(const std::string& fileName) {
  std::ifstream in(fs::resolve(fileName), std::ios::binary);
  // errno may still be 0 when the stream fails without setting it; ENOENT is reported then.
  if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Cannot open " + fileName);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "Cannot read " + fileName);
  const std::string data = text.str();
  Lines lines;
  // Example: "a\r\nb" yields "a" and "b"; "a\n" yields only "a", since a final newline adds no
  // empty line; an empty file gives no lines.
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    std::string line = data.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

bool saveLines(const std::string& fileName, const Lines& lines, std::string* error) {
  std::string text;
  // Every line, the last included, gets CR LF, so a file loaded from "a\n" is saved as "a\r\n".
  for (const std::string& line : lines) text += line + "\r\n";
  try {
    files::writeFileAtomically(fs::resolve(fileName), text);
    return true;
  } catch (const std::system_error& e) {
    if (error) *error = e.what();
    return false;
  }
}

// A name that can stand in an opener, closer or attribute line unchanged.
bool isPlainXmlName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (isSpace(c) || std::string("<>=\"'/&").find(c) != std::string::npos) return false;
  return true;
}

// The line sets the attribute key: the trimmed line starts with the whole
// name, followed by optional blanks and '='.
bool isKeyLine(const std::string& line, const std::string& key) {
  if (key.empty()) return false;
  std::string t = trim(line);
  // Example with key "Right": `Right = "1"` matches, but `RightX="1"` does not, because 'X'
  // follows the name instead of a blank or '='.
  if (t.compare(0, key.size(), key) != 0) return false;
  size_t pos = key.size();
  while (pos < t.size() && isSpace(t[pos])) ++pos;
  return pos < t.size() && t[pos] == '=';
}

// An attribute line split around its value: `  Key="` value `">`.
struct KeyLineParts {
  std::string head;   // up to and including the opening quote
  std::string value;  // as stored (escaped)
  std::string tail;   // what follows the closing quote, trimmed ("", ">", "/>")
};

KeyLineParts splitKeyLine(const std::string& line) {
  KeyLineParts parts;
  // Callers pass only lines for which isKeyLine held, so an '=' is always found.
  size_t eq = line.find('=');
  size_t open = line.find_first_not_of(" \t", eq + 1);
  // Example: `Right=1280>` gives head `Right="`, value "1280" and tail ">", so rewriting the line
  // adds the quotes.
  if (open == std::string::npos || line[open] != '"') {
    // Unquoted value: everything after '=' up to a closing '>'.
    std::string rest = trim(line.substr(eq + 1));
    if (!rest.empty() && rest.back() == '>') {
      rest.pop_back();
      parts.tail = ">";
    }
    parts.head = trimRight(line.substr(0, eq + 1)) + "\"";
    parts.value = trim(rest);
    return parts;
  }
  // The last quote on the line closes the value, so `  Right="1280">` splits into `  Right="`,
  // "1280" and ">"; with only the opening quote, the rest of the line becomes the value and the
  // tail stays empty.
  size_t close = line.rfind('"');
  parts.head = line.substr(0, open + 1);
  if (close == open) {
    parts.value = trim(line.substr(open + 1));
  } else {
    parts.value = line.substr(open + 1, close - open - 1);
    parts.tail = trim(line.substr(close + 1));
  }
  return parts;
}

// The name of a line that opens a section with an attribute list ("<Name").
std::optional<std::string> openerWithList(const std::string& trimmed) {
  // "<Name>" is refused because an opener closed on its own line carries no attribute list to
  // read.
  if (trimmed.empty() || trimmed.front() != '<' || trimmed.back() == '>') return std::nullopt;
  return trim(trimmed.substr(1));
}

// The name of any opener line, "<Name" or "<Name>".
std::optional<std::string> anyOpener(const std::string& trimmed) {
  if (trimmed.empty() || trimmed.front() != '<') return std::nullopt;
  std::string name = trimmed.substr(1);
  if (!name.empty() && name.back() == '>') name.pop_back();
  name = trim(name);
  // Closers "</", declarations "<?" and comments "<!" are not openers.
  if (name.empty() || name.front() == '/' || name.front() == '?' || name.front() == '!') return std::nullopt;
  return name;
}

// Where pass 1 of a write found the section and its key.
struct SectionSearch {
  long opener = -1;   // first opener of the section
  long keyLine = -1;  // last key line inside one of its attribute lists
};

// Only the first opener is kept, but keyLine takes the last match over all lists of that name,
// because the scan runs on. Inside one list it stops at the first key line or at the list's
// closing line, and i = j skips the lines already scanned.
SectionSearch searchSection(const Lines& lines, const std::string& section, const std::string& key) {
  SectionSearch found;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = lineText(lines[i]);
    auto name = anyOpener(t);
    if (!name || *name != section) continue;
    if (found.opener < 0) found.opener = long(i);
    if (t.back() == '>') continue;
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      if (isKeyLine(lines[j], key)) {
        found.keyLine = long(j);
        break;
      }
      // A key line that itself ends in '>' is tested for the key before this check, so `Key="v">`
      // is still found.
      if (endsWithClose(lines[j])) break;
    }
    i = j;
  }
  return found;
}

// The first opener of the parent section, or -1.
long findParentOpener(const Lines& lines, const std::string& parent) {
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = anyOpener(lineText(lines[i]));
    if (name && *name == parent) return long(i);
  }
  return -1;
}

bool createSection(Lines& lines, const std::string& parent, const std::string& section) {
  long p = findParentOpener(lines, parent);
  if (p < 0) return false;
  // The section goes after the parent's list closer: right after an opener such as "<options>"
  // that closes itself, or after the first later line that ends in '>'.
  size_t at = size_t(p);
  if (!endsWithClose(lines[at])) {
    for (size_t q = at + 1; q < lines.size(); ++q)
      if (endsWithClose(lines[q])) {
        at = q;
        break;
      }
  }
  // Three lines, "<Section", ">" and "</Section>", which is the range eraseSection takes out
  // again.
  lines.insert(lines.begin() + long(at + 1), {"<" + section, ">", "</" + section + ">"});
  return true;
}

bool addKey(Lines& lines, size_t opener, const std::string& key, const std::string& value) {
  // Example: "<Window>" becomes "<Window", `Right="1280"`, ">"; with an open list, the new key
  // line goes right after the opener, before the existing attributes.
  std::string line = trimRight(lines[opener]);
  bool closed = !line.empty() && line.back() == '>';
  // An empty key on an opener that already has a list needs no change.
  if (key.empty() && !closed) return false;  // nothing to change
  if (closed) line = trimRight(line.substr(0, line.size() - 1));
  lines[opener] = line;
  size_t at = opener + 1;
  if (!key.empty()) lines.insert(lines.begin() + long(at++), key + "=\"" + escapeXmlValue(value) + "\"");
  if (closed) lines.insert(lines.begin() + long(at), ">");
  return true;
}

// Sets the key in memory; false when the section is missing and cannot be made.
bool writeValue(Lines& lines, const std::string& parent, const std::string& section, const std::string& key,
                const std::string& value, bool mayCreate) {
  SectionSearch found = searchSection(lines, section, key);
  if (found.keyLine >= 0) {
    KeyLineParts parts = splitKeyLine(lines[size_t(found.keyLine)]);
    lines[size_t(found.keyLine)] = parts.head + escapeXmlValue(value) + "\"" + parts.tail;
    return true;
  }
  if (found.opener >= 0) {
    // An empty key on an open list changes nothing, and the write still counts as done.
    addKey(lines, size_t(found.opener), key, value);
    return true;
  }
  // The recursive call passes mayCreate false, so at most one section is created, and only under a
  // plainly named parent.
  if (!mayCreate || !isPlainXmlName(parent)) return false;
  if (!createSection(lines, parent, section)) return false;
  // The second pass finds the new "<Section" opener and adds the key through addKey.
  return writeValue(lines, parent, section, key, value, false);
}

bool acceptableWrite(const std::string& section, const std::string& key, const std::string& value) {
  // An empty key is allowed (it only makes sure the section exists); CR or LF in the value is
  // refused because it would split the attribute line.
  if (!isPlainXmlName(section) || (!key.empty() && !isPlainXmlName(key))) return false;
  return value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

// Only '&', '"' and '<' are escaped; example: a<b&"c" becomes a&lt;b&amp;&quot;c&quot;.
std::string escapeXmlValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      default: out += c;
    }
  }
  return out;
}

// A single left-to-right pass, so "&amp;lt;" becomes "&lt;", not "<"; an unlisted entity such as
// "&#38;" is kept as it stands.
std::string unescapeXmlValue(const std::string& text) {
  static const std::pair<const char*, char> entities[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&')
      for (const auto& [entity, c] : entities)
        if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
          out += c;
          i += std::char_traits<char>::length(entity);
          replaced = true;
          break;
        }
    if (!replaced) out += text[i++];
  }
  return out;
}

XmlSettingsDocument XmlSettingsDocument::load(const std::string& fileName) {
  XmlSettingsDocument doc;
  doc.lines_ = loadLines(fileName);
  // original_ is the baseline that save compares against to decide whether to write.
  doc.original_ = doc.lines_;
  return doc;
}

bool XmlSettingsDocument::read(const std::string& section, const std::string& key, std::string& value) const {
  const Lines& lines = lines_;
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only "<Name" openers with a list are read; the scan runs on after a match, so a later
    // section holding the key overwrites value.
    auto name = openerWithList(lineText(lines[i]));
    if (!name || *name != section) continue;
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      if (isKeyLine(lines[j], key)) {
        // The stored value is trimmed before its entities are undone.
        value = unescapeXmlValue(trim(splitKeyLine(lines[j]).value));
        found = true;
        break;
      }
      if (endsWithClose(lines[j])) break;
    }
    i = j;
  }
  return found;
}

bool XmlSettingsDocument::write(const std::string& parentSection, const std::string& section,
                                const std::string& key, const std::string& value) {
  if (!acceptableWrite(section, key, value)) return false;
  // The change is made on a copy, so a refusal part-way through leaves lines_ untouched.
  Lines changed = lines_;
  if (!writeValue(changed, parentSection, section, key, value, true)) return false;
  lines_ = std::move(changed);
  return true;
}

bool XmlSettingsDocument::eraseSection(const std::string& section) {
  // Keeps the last opener and the last closer; with two Window sections, the range runs from the
  // second opener to the second closer.
  long opener = -1, closer = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string t = lineText(lines_[i]);
    if (t == "<" + section || t == "<" + section + ">") opener = long(i);
    if (t == "</" + section + ">") closer = long(i);
  }
  if (section.empty() || opener < 0 || closer < opener) return false;
  lines_.erase(lines_.begin() + opener, lines_.begin() + closer + 1);
  return true;
}

bool XmlSettingsDocument::hasSection(const std::string& section) const {
  return findParentOpener(lines_, section) >= 0;
}

bool XmlSettingsDocument::ensureSection(const std::string& parentSection, const std::string& section) {
  // An existing section short-circuits, so nothing in it is touched.
  return hasSection(section) || write(parentSection, section, "", "");
}

bool XmlSettingsDocument::save(const std::string& fileName, std::string* error) {
  // Compares with the last loaded or saved lines, so a change that is later undone counts as
  // unchanged.
  if (lines_ == original_) return true;
  if (!saveLines(fileName, lines_, error)) return false;
  original_ = lines_;
  return true;
}

bool OXMLReadValue(const std::string& FileName, const std::string& Section, const std::string& Key,
                   std::string& Value) {
  return XmlSettingsDocument::load(FileName).read(Section, Key, Value);
}

bool OXMLWriteValue(const std::string& FileName, const std::string& ParentSection, const std::string& Section,
                    const std::string& Key, const std::string& Value) {
  XmlSettingsDocument doc = XmlSettingsDocument::load(FileName);
  // A write that leaves the lines as they were (for example, the same value) returns true without
  // touching the file.
  return doc.write(ParentSection, Section, Key, Value) && doc.save(FileName);
}

bool OXMLEraseSection(const std::string& FileName, const std::string& Section) {
  XmlSettingsDocument doc = XmlSettingsDocument::load(FileName);
  return doc.eraseSection(Section) && doc.save(FileName);
}

}  // namespace vks::game
