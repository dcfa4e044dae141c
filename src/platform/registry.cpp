/*
 * Keeps a Windows-style registry as REGEDIT4 text files, one per hive, in the registry folder.
 * Each Registry call loads the whole hive file, parses it into keys and values, and for a change
 * edits that copy and writes the file back at once, so nothing is kept between calls. A Registry
 * object holds only its hive, the open key path and a read-only flag, and relative paths resolve
 * against the open key. The current-user hive gains fallback shell-folder values from the XDG
 * folders; reads answer them, but saving drops them unless a real value replaced them. Key and
 * value names compare without regard to letter case.
 */
#include "platform/registry.h"

#include "platform/fs.h"
#include "platform/ini.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vks::registry {

namespace {

// The key whose Personal and Local AppData values addFallbacks supplies when the file lacks them.
const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// readString answers only String and ExpandString; Other keeps the data text as found (dword:,
// hex:, ...), so saving writes it back unchanged.
enum class Type { String, ExpandString, Other };

struct Value {
  std::string name;
  Type type = Type::String;
  std::string data;     // text of a string value; the raw data text of any other type
  bool fallback = false;  // answered by the layer, never saved
};

// fallback marks a key that only addFallbacks created; hiveText writes it only once it holds a
// non-fallback value.
struct Key {
  std::string path;  // normalised: no leading, trailing or doubled '\'
  std::vector<Value> values;
  bool fallback = false;
};

struct HiveData {
  std::vector<Key> keys;
};

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& def) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : def;
}

std::string home() { return envOr("HOME", "/tmp"); }

// Compares through QString, so letters beyond ASCII also match regardless of case.
bool sameText(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// Splits on '\' and drops the empty parts, so "\A\\B\" becomes "A\B" and an empty path stays
// empty; the loop runs to pos == size so the last part is kept.
std::string normalise(const std::string& path) {
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('\\', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) {
      if (!out.empty()) out += '\\';
      out += path.substr(pos, next - pos);
    }
    pos = next + 1;
  }
  return out;
}

// True when path is key or lies below it.
bool isAtOrBelow(const std::string& path, const std::string& key) {
  // The empty path is the hive root, which holds every key.
  if (key.empty()) return true;
  if (path.size() < key.size()) return false;
  if (!sameText(path.substr(0, key.size()), key)) return false;
  // The next character must be a separator, so "Software\Foo" does not lie below "Software\Fo".
  return path.size() == key.size() || path[key.size()] == '\\';
}

// --- REGEDIT4 text ---

std::string escape(const std::string& s) {
  // Only backslash and quote are escaped; formatValue keeps line breaks out of quotes.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after
// the closing quote. False when the quote is not closed.
bool readQuoted(const std::string& line, size_t& pos, std::string& out) {
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"')) c = line[++pos];
    out += c;
  }
  return false;
}

// Two lower-case hex digits per byte, comma-separated: "A" followed by a NUL gives "41,00".
std::string hexBytes(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i) out += ',';
    out += buf;
  }
  return out;
}

// Blank items are skipped; each item is read as base-16 and only its low byte kept.
std::string bytesFromHex(const std::string& text) {
  std::string out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t b = item.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    out += static_cast<char>(std::strtoul(item.c_str() + b, nullptr, 16) & 0xFF);
  }
  return out;
}

// Version 5 files hold strings as UTF-16 little-endian, joined here in byte pairs, with an odd
// last byte dropped, and converted to UTF-8. The text ends at the first NUL, the terminator
// formatValue writes.
std::string textFromBytes(const std::string& bytes, bool utf16) {
  std::string text;
  if (utf16) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units += char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    text = QString::fromStdU16String(units).toStdString();
  } else {
    text = bytes;
  }
  return text.substr(0, text.find('\0'));
}

// The value line's right-hand side.
void parseData(const std::string& data, bool utf16, Value& v) {
  // When the closing quote is missing, the text read up to the line's end is kept.
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    readQuoted(data, pos, v.data);
    v.type = Type::String;
    return;
  }
  auto startsWith = [&](const char* p) { return QString::fromStdString(data).startsWith(p, Qt::CaseInsensitive); };
  // Seven is the length of "hex(N):"; hex(2) is an expandable string and hex(1) a plain one.
  if (startsWith("hex(2):") || startsWith("hex(1):")) {
    v.type = startsWith("hex(2):") ? Type::ExpandString : Type::String;
    v.data = textFromBytes(bytesFromHex(data.substr(7)), utf16);
    return;
  }
  v.type = Type::Other;
  v.data = data;
}

// True when a value line's data is hex data (hex:, hex(N):): only such data
// continues on the next line after a trailing '\'.
bool isHexValueLine(const std::string& line) {
  // Skips the name (@, or a quoted name with its escapes), blanks and '=', then checks "hex" in
  // any case through | 0x20.
  size_t pos = 0;
  if (line.empty()) return false;
  if (line[0] == '@') {
    pos = 1;
  } else if (line[0] == '"') {
    for (pos = 1; pos < line.size() && line[pos] != '"'; ++pos)
      if (line[pos] == '\\') ++pos;
    if (pos >= line.size()) return false;
    ++pos;
  } else {
    return false;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return line.size() - pos >= 3 && (line[pos] | 0x20) == 'h' && (line[pos + 1] | 0x20) == 'e' &&
         (line[pos + 2] | 0x20) == 'x';
}

std::string formatValue(const Value& v) {
  // The default value, with an empty name, is written as @.
  std::string line = v.name.empty() ? "@=" : "\"" + escape(v.name) + "\"=";
  switch (v.type) {
    case Type::String:
      // Text with CR or LF goes out as single-byte hex(1) with a NUL; hiveText writes a REGEDIT4
      // header, so parseData reads it back without UTF-16.
      if (v.data.find_first_of("\r\n") == std::string::npos) return line + "\"" + escape(v.data) + "\"";
      return line + "hex(1):" + hexBytes(v.data + '\0');  // line breaks do not fit in quotes
    case Type::ExpandString:
      return line + "hex(2):" + hexBytes(v.data + '\0');
    case Type::Other:
      break;
  }
  // Trailing backslashes are cut from hex data, else logicalLines would join the following line to
  // it.
  std::string data = v.data;
  // Hex data with a trailing backslash would continue on the next line.
  if (isHexValueLine(line + data))
    while (!data.empty() && data.back() == '\\') data.pop_back();
  return line + data;
}

// Physical lines joined where a line ends with '\' (continued hex data).
std::vector<std::string> logicalLines(const std::string& text) {
  // Splits on CR, LF or CRLF; empty text gives one empty line.
  std::vector<std::string> lines;
  std::string current;
  bool continued = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // A continued line loses its leading blanks, as regedit indents continued hex data.
    if (continued) line = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
    current += line;
    // Only a hex value line continues; its trailing '\' is removed before the next line is
    // appended.
    continued = !current.empty() && current.back() == '\\' && isHexValueLine(current);
    if (continued) {
      current.pop_back();
    } else {
      lines.push_back(current);
      current.clear();
    }
    if (end >= text.size()) break;
    pos = end + 1;
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  // Text ending inside a continuation keeps the unfinished line.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

Key* findKey(HiveData& hive, const std::string& path) {
  for (Key& k : hive.keys)
    if (sameText(k.path, path)) return &k;
  return nullptr;
}

// The returned reference stays valid only until another key is added to hive.keys.
Key& keyFor(HiveData& hive, const std::string& path) {
  if (Key* k = findKey(hive, path)) return *k;
  hive.keys.push_back({path, {}, false});
  return hive.keys.back();
}

Value* findValue(Key& key, const std::string& name) {
  for (Value& v : key.values)
    if (sameText(v.name, name)) return &v;
  return nullptr;
}

const Value* findValue(const Key& key, const std::string& name) {
  return findValue(const_cast<Key&>(key), name);
}

// A key exists when it or any key below it is stored, so parents never written out still open.
bool keyExistsIn(const HiveData& hive, const std::string& path) {
  for (const Key& k : hive.keys)
    if (isAtOrBelow(k.path, path)) return true;
  return false;
}

// Runs on each load of the current-user hive, so the fallback values follow the current
// environment.
void addFallbacks(HiveData& hive) {
  Key* found = findKey(hive, kShellFoldersKey);
  if (!found) {
    hive.keys.push_back({kShellFoldersKey, {}, true});
    found = &hive.keys.back();
  }
  Key& key = *found;
  const std::pair<const char*, std::string> folders[] = {{"Personal", xdgDocumentsFolder()},
                                                         {"Local AppData", xdgDataFolder()}};
  for (const auto& [name, folder] : folders)
    if (!findValue(key, name)) key.values.push_back({name, Type::String, folder, true});
}

// Reads a hive file, keeping only the sections of the hive named by which.
HiveData parseHive(const std::string& text, Hive which) {
  HiveData hive;
  const std::string prefix = hiveName(which);
  bool utf16 = false;
  Key* current = nullptr;
  for (const std::string& raw : logicalLines(text)) {
    std::string line = raw.substr(std::min(raw.size(), raw.find_first_not_of(" \t")));
    if (line.empty() || line[0] == ';') continue;
    // From a version 5 header on, hex(1) and hex(2) data are read as UTF-16.
    if (line.rfind("Windows Registry Editor Version 5", 0) == 0) utf16 = true;
    if (line[0] == '[') {
      current = nullptr;
      size_t close = line.rfind(']');
      // A section line resets current first, so values after a malformed header or a deletion
      // section ("[-...]") are ignored.
      if (close == std::string::npos || line.size() < 2 || line[1] == '-') continue;  // deletions ignored
      std::string full = line.substr(1, close - 1);
      if (!isAtOrBelow(full, prefix)) continue;  // another hive
      // The hive prefix is cut off and the rest normalised; "[HKEY_CURRENT_USER]" names the root
      // key "".
      current = &keyFor(hive, normalise(full.substr(prefix.size())));
      continue;
    }
    if (!current) continue;
    Value v;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      if (!readQuoted(line, pos, v.name)) continue;
    } else {
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') continue;
    // The data starts at the first non-blank after '='; an empty right-hand side gives empty Other
    // data.
    std::string data = line.substr(line.find_first_not_of(" \t", pos + 1) == std::string::npos
                                       ? line.size()
                                       : line.find_first_not_of(" \t", pos + 1));
    // "-" marks a value deletion, which is ignored.
    if (data == "-") continue;
    parseData(data, utf16, v);
    // Repeated names, and repeated sections through keyFor, merge: the later value replaces the
    // earlier.
    if (Value* existing = findValue(*current, v.name))
      *existing = v;
    else
      current->values.push_back(v);
  }
  return hive;
}

std::string hiveText(const HiveData& hive, Hive which) {
  // Always REGEDIT4 with CRLF line ends, whatever header the file was read with.
  std::string out = "REGEDIT4\r\n";
  for (const Key& k : hive.keys) {
    std::vector<const Value*> values;
    for (const Value& v : k.values)
      if (!v.fallback) values.push_back(&v);
    if (k.fallback && values.empty()) continue;
    // The root key is written as the bare hive name.
    out += "\r\n[" + hiveName(which) + (k.path.empty() ? "" : "\\" + k.path) + "]\r\n";
    for (const Value* v : values) out += formatValue(*v) + "\r\n";
  }
  return out;
}

// A missing or unreadable file gives an empty hive, plus the fallbacks for the current user.
HiveData loadHive(Hive which) {
  std::ifstream in(hiveFile(which), std::ios::binary);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  HiveData hive = parseHive(s.str(), which);
  if (which == CurrentUser) addFallbacks(hive);
  return hive;
}

void saveHive(const HiveData& hive, Hive which) {
  vks::fs::forceDirectories(registryDir());  // a missing folder fails the write below, which says so
  // Write failures come out as RegistryError carrying the write error's text.
  try {
    ini::replaceFileAtomically(hiveFile(which), hiveText(hive, which));
  } catch (const ini::IniWriteError& e) {
    throw RegistryError(e.what());
  }
}

// A documents folder named in user-dirs.dirs ("$HOME/..." or an absolute path).
std::string userDirsDocuments() {
  // Reads user-dirs.dirs under XDG_CONFIG_HOME, strips surrounding quotes and expands a leading
  // $HOME; the first absolute entry wins, relative ones are skipped.
  std::ifstream in(envOr("XDG_CONFIG_HOME", home() + "/.config") + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = home() + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return {};
}

}  // namespace

std::string hiveName(Hive hive) { return hive == LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

std::string registryDir() {
  // VKS_REGISTRY_DIR overrides the folder; trailing slashes go, but "/" stays.
  std::string dir = envOr("VKS_REGISTRY_DIR", envOr("XDG_CONFIG_HOME", home() + "/.config") + "/vks/registry");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// What saving would write for this text: comments, deletions and other hives dropped, key paths
// normalised, values rewritten.
std::string savedHiveText(const std::string& text, Hive hive) { return hiveText(parseHive(text, hive), hive); }

std::string hiveFile(Hive hive) { return registryDir() + "/" + hiveName(hive) + ".reg"; }

// Order of sources: the XDG_DOCUMENTS_DIR variable, user-dirs.dirs, then ~/Documents.
std::string xdgDocumentsFolder() {
  std::string dir = envOr("XDG_DOCUMENTS_DIR", "");
  if (dir.empty()) dir = userDirsDocuments();
  if (dir.empty()) dir = home() + "/Documents";
  return dir;
}

std::string xdgDataFolder() { return envOr("XDG_DATA_HOME", home() + "/.local/share"); }

// A leading '\' makes path absolute; otherwise it is relative to the open key, so "B" with
// "Software\A" open gives "Software\A\B".
std::string Registry::fullPath(const std::string& path) const {
  bool absolute = !path.empty() && path[0] == '\\';
  std::string p = normalise(path);
  if (absolute || !open_ || current_.empty()) return p;
  return p.empty() ? current_ : current_ + "\\" + p;
}

// A key that is created is saved at once, empty, as a bare section line; opening clears the
// read-only flag.
bool Registry::openKey(const std::string& path, bool canCreate) {
  std::string full = fullPath(path);
  HiveData hive = loadHive(root_);
  if (!keyExistsIn(hive, full)) {
    if (!canCreate) return false;
    keyFor(hive, full);
    try {
      saveHive(hive, root_);
    } catch (const RegistryError&) {
      return false;
    }
  }
  current_ = full;
  open_ = true;
  readOnly_ = false;
  return true;
}

bool Registry::openKeyReadOnly(const std::string& path) {
  std::string full = fullPath(path);
  if (!keyExistsIn(loadHive(root_), full)) return false;
  current_ = full;
  open_ = true;
  readOnly_ = true;
  return true;
}

void Registry::closeKey() {
  open_ = false;
  readOnly_ = false;
  current_.clear();
}

bool Registry::keyExists(const std::string& path) const { return keyExistsIn(loadHive(root_), fullPath(path)); }

// The root cannot be deleted; the key and all keys below it go in one save. False when nothing
// matched or the save failed.
bool Registry::deleteKey(const std::string& path) {
  std::string full = fullPath(path);
  if (full.empty()) return false;
  HiveData hive = loadHive(root_);
  size_t before = hive.keys.size();
  std::erase_if(hive.keys, [&](const Key& k) { return isAtOrBelow(k.path, full); });
  if (hive.keys.size() == before) return false;
  try {
    saveHive(hive, root_);
  } catch (const RegistryError&) {
    return false;
  }
  return true;
}

// Looks at the open key, or the root when none is open; a fallback value counts as present, but a
// parent known only through keys below it holds no values here.
bool Registry::valueExists(const std::string& name) const {
  HiveData hive = loadHive(root_);
  const Key* key = findKey(hive, open_ ? current_ : "");
  return key && findValue(*key, name);
}

// Empty text for a missing key or value and for any Other data.
std::string Registry::readString(const std::string& name) const {
  HiveData hive = loadHive(root_);
  const Key* key = findKey(hive, open_ ? current_ : "");
  const Value* v = key ? findValue(*key, name) : nullptr;
  if (!v || v->type == Type::Other) return {};
  return v->data;
}

// Creates the open key when missing; the value is cut at its first NUL, where reading cuts it too.
// Replacing a fallback value makes it a saved one.
void Registry::writeValue(const std::string& name, const std::string& value, bool expand) {
  const std::string failed = "Failed to set data for '" + name + "'";
  if (readOnly_) throw RegistryError(failed);
  HiveData hive = loadHive(root_);
  Key& key = keyFor(hive, open_ ? current_ : "");
  Value v{name, expand ? Type::ExpandString : Type::String, value.substr(0, value.find('\0')), false};
  if (Value* existing = findValue(key, name))
    *existing = v;
  else
    key.values.push_back(v);
  try {
    saveHive(hive, root_);
  } catch (const RegistryError& e) {
    throw RegistryError(failed + ": " + e.what());
  }
}

void Registry::writeString(const std::string& name, const std::string& value) { writeValue(name, value, false); }

void Registry::writeExpandString(const std::string& name, const std::string& value) {
  writeValue(name, value, true);
}

// Fallback values cannot be deleted, so deleting one answers false.
bool Registry::deleteValue(const std::string& name) {
  if (readOnly_) return false;
  HiveData hive = loadHive(root_);
  Key* key = findKey(hive, open_ ? current_ : "");
  if (!key) return false;
  size_t before = key->values.size();
  std::erase_if(key->values, [&](const Value& v) { return !v.fallback && sameText(v.name, name); });
  if (key->values.size() == before) return false;
  try {
    saveHive(hive, root_);
  } catch (const RegistryError&) {
    return false;
  }
  return true;
}

// Names come in file order; a fallback value's name follows those read from the file.
std::vector<std::string> Registry::getValueNames() const {
  std::vector<std::string> names;
  HiveData hive = loadHive(root_);
  if (const Key* key = findKey(hive, open_ ? current_ : ""))
    for (const Value& v : key->values) names.push_back(v.name);
  return names;
}

}  // namespace vks::registry
