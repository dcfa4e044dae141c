#include "platform/ini.h"

#include "platform/fs.h"

#include <QString>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace vks::ini {

namespace {

const char kBom[] = "\xEF\xBB\xBF";
const char kDosAttribName[] = "user.DOSATTRIB";

void (*beforeReplaceHook)() = nullptr;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool isAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool sameBytesIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

bool isValidUtf8(const std::string& s, QString& out) {
  out = QString::fromUtf8(s);
  return out.toUtf8() == QByteArray::fromStdString(s);
}

// Names compare without regard to letter case. Text that is not valid UTF-8
// compares byte by byte (ASCII letters still without case).
bool sameName(const std::string& a, const std::string& b) {
  if (isAscii(a) && isAscii(b)) return sameBytesIgnoringAsciiCase(a, b);
  QString qa, qb;
  if (!isValidUtf8(a, qa) || !isValidUtf8(b, qb)) return sameBytesIgnoringAsciiCase(a, b);
  return qa.compare(qb, Qt::CaseInsensitive) == 0;
}

// The first n characters of s. A character is a UTF-8 sequence; a byte that
// does not start or continue a valid sequence counts as one character.
std::string firstCharacters(const std::string& s, size_t n) {
  size_t pos = 0, count = 0;
  while (pos < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (len > 1) {
      if (pos + len > s.size()) len = 1;
      for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80) {
          len = 1;
          break;
        }
    }
    pos += len;
    ++count;
  }
  return s.substr(0, pos);
}

std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// One entry line of a section: "key=value", or a bare line without '='.
struct Entry {
  std::string name;   // trimmed
  std::string value;  // trimmed, quotes still on
  bool hasValue = false;
  size_t line = 0;
  bool isComment() const { return !name.empty() && name[0] == ';'; }
};

struct Section {
  std::string name;
  size_t headerLine = 0;
  size_t endLine = 0;  // one past the section's last line
  std::vector<Entry> entries;
};

// A file as lines (without their endings) plus the sections found in them.
struct Document {
  bool bom = false;
  std::vector<std::string> lines;
  std::vector<Section> sections;

  void parse();
  Section* findSection(const std::string& name);
  const Section* findSection(const std::string& name) const {
    return const_cast<Document*>(this)->findSection(name);
  }
  std::string text() const;
};

bool parseHeader(const std::string& line, std::string& name) {
  size_t b = 0;
  while (b < line.size() && isBlank(line[b])) ++b;
  if (b >= line.size() || line[b] != '[') return false;
  size_t close = line.rfind(']');
  if (close == std::string::npos || close < b) return false;
  name = trim(line.substr(b + 1, close - b - 1));
  return true;
}

void Document::parse() {
  sections.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string header;
    if (parseHeader(lines[i], header)) {
      if (!sections.empty()) sections.back().endLine = i;
      sections.push_back({header, i, lines.size(), {}});
      continue;
    }
    if (sections.empty()) continue;  // lines before the first section belong to none
    const std::string& line = lines[i];
    Entry e;
    e.line = i;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      e.name = trim(line);
    } else {
      e.name = trim(line.substr(0, eq));
      e.value = trim(line.substr(eq + 1));
      e.hasValue = true;
    }
    if (!e.name.empty()) sections.back().entries.push_back(std::move(e));
  }
}

Section* Document::findSection(const std::string& name) {
  for (Section& s : sections)
    if (sameName(s.name, name)) return &s;
  return nullptr;
}

const Entry* findEntry(const Section& s, const std::string& key) {
  for (const Entry& e : s.entries)
    if (!e.isComment() && sameName(e.name, key)) return &e;
  return nullptr;
}

std::string Document::text() const {
  std::string out = bom ? kBom : "";
  for (const std::string& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

Document parseText(const std::string& text) {
  Document doc;
  size_t pos = 0;
  if (text.compare(0, 3, kBom) == 0) {
    doc.bom = true;
    pos = 3;
  }
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      doc.lines.push_back(text.substr(pos));
      break;
    }
    doc.lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  doc.parse();
  return doc;
}

Document load(const std::string& file) {
  if (file.empty()) return {};
  std::ifstream in(fs::resolve(file), std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return parseText(s.str());
}

// The text a reader gets for an entry's raw value.
std::string readerValue(const std::string& raw) { return firstCharacters(unquote(raw), MaxValueLength); }

// A line break inside a name or value would write further lines into the file.
std::string beforeLineBreak(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

void checkNames(const std::string& file, const std::string& section, const std::string& key) {
  if (section.find_first_of("\r\n]") != std::string::npos || trim(section) != section)
    throw IniWriteError("Invalid section name '" + section + "' for " + file);
  if (key.empty() || key.find_first_of("\r\n=") != std::string::npos || trim(key) != key ||
      key[0] == '[' || key[0] == ';')
    throw IniWriteError("Invalid key name '" + key + "' for " + file);
}

void save(const std::string& file, const Document& doc) {
  try {
    replaceFileAtomically(file, doc.text());
  } catch (const IniWriteError&) {
    throw IniWriteError("Unable to write to " + file);
  }
}

std::string errnoText() { return std::strerror(errno); }

// The path a write replaces: the resolved name, or the file a link points at.
std::string writeTarget(const std::string& path) {
  std::string target = fs::resolve(path);
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (real) {
      target = real;
      std::free(real);
    }
  }
  return target;
}

void copyDosAttributes(const std::string& from, int toFd) {
  char buf[256];
  ssize_t n = ::getxattr(from.c_str(), kDosAttribName, buf, sizeof buf);
  if (n > 0) (void)::fsetxattr(toFd, kDosAttribName, buf, size_t(n), 0);
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

void replaceFileAtomically(const std::string& path, const std::string& data) {
  std::string target = writeTarget(path);
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) throw IniWriteError("No file name: " + path);

  struct stat old{};
  bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) throw IniWriteError(path + " is a folder");
  if (existed && !(old.st_mode & S_IWUSR)) throw IniWriteError(path + " is read-only");
  struct stat dirSt{};
  if (::stat(folder.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode))
    throw IniWriteError("Missing folder for " + path);

  std::string temp = folder + "." + name + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) throw IniWriteError("Cannot write in the folder of " + path + ": " + errnoText());
  auto fail = [&](const std::string& what) {
    std::string msg = what + " " + path + ": " + errnoText();
    ::close(fd);
    ::unlink(temp.c_str());
    throw IniWriteError(msg);
  };
  mode_t mode = existed ? (old.st_mode & 07777) : 0644;
  if (::fchmod(fd, mode) != 0) fail("Cannot set the mode of");
  if (existed) {
    if (::geteuid() == 0) (void)!::fchown(fd, old.st_uid, old.st_gid);
    copyDosAttributes(target, fd);
  }
  if (!writeAll(fd, data)) fail("Cannot write");
  if (::fsync(fd) != 0) fail("Cannot flush");
  if (beforeReplaceHook) beforeReplaceHook();
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("Cannot replace");
  ::close(fd);
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
}

void setBeforeReplaceHook(void (*hook)()) { beforeReplaceHook = hook; }

std::string readString(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& def) {
  // The default loses its trailing blanks, as with the platform's call.
  std::string trimmedDef = def.substr(0, def.find_last_not_of(' ') + 1);
  if (key.empty()) return readerValue(trimmedDef);
  Document doc = load(file);
  const Section* s = doc.findSection(section);
  const Entry* e = s ? findEntry(*s, key) : nullptr;
  return readerValue(e && e->hasValue ? e->value : trimmedDef);
}

void writeString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value) {
  checkNames(file, section, key);
  Document doc = load(file);
  std::string line = key + "=" + beforeLineBreak(value);
  Section* s = doc.findSection(section);
  if (!s) {
    doc.lines.push_back("[" + section + "]");
    doc.lines.push_back(line);
  } else if (const Entry* e = findEntry(*s, key)) {
    doc.lines[e->line] = e->name + "=" + beforeLineBreak(value);
  } else {
    // After the section's last non-blank line, so blank lines stay between sections.
    size_t at = s->endLine;
    while (at > s->headerLine + 1 && trim(doc.lines[at - 1]).empty()) --at;
    doc.lines.insert(doc.lines.begin() + long(at), line);
  }
  save(file, doc);
}

void deleteKey(const std::string& file, const std::string& section, const std::string& key) {
  Document doc = load(file);
  const Section* s = doc.findSection(section);
  const Entry* e = s ? findEntry(*s, key) : nullptr;
  if (!e) return;
  doc.lines.erase(doc.lines.begin() + long(e->line));
  try {
    save(file, doc);
  } catch (const IniWriteError&) {
    // A refused delete leaves the file as it was, like its model.
  }
}

void eraseSection(const std::string& file, const std::string& section) {
  Document doc = load(file);
  bool changed = false;
  for (size_t i = doc.sections.size(); i-- > 0;) {
    const Section& s = doc.sections[i];
    if (!sameName(s.name, section)) continue;
    doc.lines.erase(doc.lines.begin() + long(s.headerLine), doc.lines.begin() + long(s.endLine));
    changed = true;
  }
  if (changed) save(file, doc);
}

std::vector<std::string> sectionNames(const std::string& file) {
  std::vector<std::string> names;
  for (const Section& s : load(file).sections)
    if (!s.name.empty()) names.push_back(s.name);
  return names;
}

std::vector<std::string> sectionKeys(const std::string& file, const std::string& section) {
  std::vector<std::string> keys;
  Document doc = load(file);
  if (const Section* s = doc.findSection(section))
    for (const Entry& e : s->entries)
      if (!e.isComment()) keys.push_back(e.name);
  return keys;
}

std::optional<int> parseInteger(const std::string& text) {
  std::string t = trim(text);
  size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) negative = t[pos++] == '-';
  int base = 10;
  if (t.compare(pos, 1, "$") == 0) {
    base = 16;
    pos += 1;
  } else if (t.compare(pos, 2, "0x") == 0 || t.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  }
  if (pos >= t.size()) return std::nullopt;
  uint64_t v = 0;
  for (; pos < t.size(); ++pos) {
    char c = t[pos];
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                  : -1;
    if (d < 0) return std::nullopt;
    v = v * uint64_t(base) + uint64_t(d);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 10 && v > (negative ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX))) return std::nullopt;
  // Hexadecimal numbers cover the whole 32 bits, as in the framework.
  uint32_t bits = static_cast<uint32_t>(v);
  if (negative) bits = 0u - bits;
  return static_cast<int>(bits);
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  return ini::readString(fileName_, section, key, def);
}

int IniFile::readInteger(const std::string& section, const std::string& key, int def) const {
  std::string text = readString(section, key, "");
  if (text.empty()) return def;
  return parseInteger(text).value_or(def);
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  ini::writeString(fileName_, section, key, value);
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(const std::string& section, const std::string& key) {
  ini::deleteKey(fileName_, section, key);
}

void IniFile::eraseSection(const std::string& section) { ini::eraseSection(fileName_, section); }

bool IniFile::sectionExists(const std::string& section) const { return !readSection(section).empty(); }

bool IniFile::valueExists(const std::string& section, const std::string& key) const {
  for (const std::string& k : readSection(section))
    if (sameName(k, key)) return true;
  return false;
}

std::vector<std::string> IniFile::readSections() const { return sectionNames(fileName_); }

std::vector<std::string> IniFile::readSection(const std::string& section) const {
  return sectionKeys(fileName_, section);
}

std::vector<std::string> IniFile::readSectionValues(const std::string& section) const {
  std::vector<std::string> lines;
  Document doc = load(fileName_);
  if (const Section* s = doc.findSection(section))
    for (const Entry& e : s->entries) {
      if (e.isComment()) continue;
      const Entry* first = findEntry(*s, e.name);
      lines.push_back(e.name + "=" + (first->hasValue ? readerValue(first->value) : ""));
    }
  return lines;
}

}  // namespace vks::ini
