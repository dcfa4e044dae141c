#include "core/mods/HeldIniFile.h"

#include "core/files/AtomicFile.h"
#include "platform/fs.h"

#include <QString>

#include <cerrno>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace vks::mods {

namespace {

const char kBom[] = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The form two names share when they are equal without regard to letter case.
std::string fold(const std::string& name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return asciiLower(name);
  QString text = QString::fromUtf8(name);
  if (text.toUtf8() != QByteArray::fromStdString(name)) return asciiLower(name);
  return text.toCaseFolded().toStdString();
}

bool parseHeader(const std::string& line, std::string& name) {
  size_t b = 0;
  while (b < line.size() && isBlank(line[b])) ++b;
  if (b >= line.size() || line[b] != '[') return false;
  size_t close = line.rfind(']');
  if (close == std::string::npos || close < b) return false;
  name = trim(line.substr(b + 1, close - b - 1));
  return true;
}

// Name and value of an entry line; hasValue is false for a line without '='.
struct EntryLine {
  std::string name;
  std::string value;
  bool hasValue = false;
};

EntryLine splitEntry(const std::string& line) {
  EntryLine e;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {trim(line), {}, false};
  e.name = trim(line.substr(0, eq));
  e.value = trim(line.substr(eq + 1));
  e.hasValue = true;
  return e;
}

bool isKeyEntry(const std::string& name) { return !name.empty() && name[0] != ';'; }

// The trimmed name of an entry line, without copying its value.
std::string entryName(std::string_view line) {
  line = line.substr(0, line.find('='));
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  return std::string(line);
}

std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string beforeLineBreak(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

}  // namespace

void HeldIniFile::Section::addEntry(size_t line) {
  std::string name = entryName(lines[line]);
  if (isKeyEntry(name)) keys.emplace(fold(name), line);
}

HeldIniFile HeldIniFile::load(const std::string& path) {
  std::ifstream in(fs::resolve(path), std::ios::binary);
  if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Cannot open " + path);
  std::string text;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, size_t(in.gcount()));
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "Cannot read " + path);
  return parse(text);
}

HeldIniFile HeldIniFile::parse(const std::string& text) {
  HeldIniFile file;
  size_t pos = 0;
  if (text.compare(0, 3, kBom) == 0) {
    file.bom_ = true;
    pos = 3;
  }
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end == text.size()) {
      file.addLine(text.substr(pos));
      break;
    }
    file.addLine(text.substr(pos, end - pos));
    pos = end + 1;
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return file;
}

void HeldIniFile::addLine(std::string line) {
  std::string header;
  if (parseHeader(line, header)) {
    auto section = std::make_unique<Section>();
    section->name = header;
    section->lines.push_back(std::move(line));
    sectionIndex_.emplace(fold(header), sections_.size());
    sections_.push_back(std::move(section));
    return;
  }
  if (sections_.empty()) {
    preamble_.push_back(std::move(line));
    return;
  }
  Section& last = *sections_.back();
  last.lines.push_back(std::move(line));
  last.addEntry(last.lines.size() - 1);
}

HeldIniFile::Section* HeldIniFile::findSection(const std::string& name) {
  auto it = sectionIndex_.find(fold(name));
  return it == sectionIndex_.end() ? nullptr : sections_[it->second].get();
}

const HeldIniFile::Section* HeldIniFile::findSection(const std::string& name) const {
  return const_cast<HeldIniFile*>(this)->findSection(name);
}

std::vector<std::string> HeldIniFile::sectionNames() const {
  std::vector<std::string> names;
  for (const auto& s : sections_)
    if (!s->name.empty()) names.push_back(s->name);
  return names;
}

std::vector<std::string> HeldIniFile::sectionKeys(const std::string& section) const {
  std::vector<std::string> keys;
  if (const Section* s = findSection(section))
    for (size_t i = 1; i < s->lines.size(); ++i) {
      std::string name = entryName(s->lines[i]);
      if (isKeyEntry(name)) keys.push_back(std::move(name));
    }
  return keys;
}

std::string HeldIniFile::readString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  const Section* s = key.empty() ? nullptr : findSection(section);
  if (s) {
    auto it = s->keys.find(fold(key));
    if (it != s->keys.end()) {
      EntryLine e = splitEntry(s->lines[it->second]);
      if (e.hasValue) return unquote(e.value);
    }
  }
  return unquote(def.substr(0, def.find_last_not_of(' ') + 1));
}

bool HeldIniFile::isWritableSection(const std::string& section) {
  return section.find_first_of("\r\n]") == std::string::npos && trim(section) == section;
}

bool HeldIniFile::isWritableKey(const std::string& key) {
  return !key.empty() && key.find_first_of("\r\n=") == std::string::npos && trim(key) == key && key[0] != '[' &&
         key[0] != ';';
}

bool HeldIniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  if (!isWritableSection(section) || !isWritableKey(key)) return false;
  const std::string text = beforeLineBreak(value);
  Section* s = findSection(section);
  if (!s) {
    addLine("[" + section + "]");
    addLine(key + "=" + text);
    return true;
  }
  auto it = s->keys.find(fold(key));
  if (it != s->keys.end()) {
    s->lines[it->second] = entryName(s->lines[it->second]) + "=" + text;
    return true;
  }
  // After the section's last non-blank line; only blank lines follow it,
  // so no entry moves.
  size_t at = s->lines.size();
  while (at > 1 && trim(s->lines[at - 1]).empty()) --at;
  s->lines.insert(s->lines.begin() + long(at), key + "=" + text);
  s->addEntry(at);
  return true;
}

void HeldIniFile::appendLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) addLine(line);
}

std::string HeldIniFile::text() const {
  size_t size = 3;
  for (const std::string& l : preamble_) size += l.size() + 2;
  for (const auto& s : sections_)
    for (const std::string& l : s->lines) size += l.size() + 2;
  std::string out;
  out.reserve(size);
  if (bom_) out = kBom;
  auto put = [&out](const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      out += l;
      out += "\r\n";
    }
  };
  put(preamble_);
  for (const auto& s : sections_) put(s->lines);
  return out;
}

void HeldIniFile::save(const std::string& path) const {
  std::string target = fs::resolve(path);
  struct stat st{};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  files::writeFileAtomically(target, text(), mode);
}

}  // namespace vks::mods
