#include "core/mods/HeldIniFile.h"

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "platform/fs.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace vks::mods {

namespace {

const char kBom[] = "\xEF\xBB\xBF";
constexpr size_t kSaveBuffer = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string trim(std::string_view s) { return std::string(trimmed(s)); }

std::string asciiLower(std::string_view s) {
  std::string lower(s);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

// The form two names share when they are equal without regard to letter case.
std::string fold(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return asciiLower(name);
  QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
  if (text.toUtf8() != QByteArray(name.data(), qsizetype(name.size()))) return asciiLower(name);
  return text.toCaseFolded().toStdString();
}

bool parseHeader(std::string_view line, std::string& name) {
  size_t b = 0;
  while (b < line.size() && isBlank(line[b])) ++b;
  if (b >= line.size() || line[b] != '[') return false;
  size_t close = line.rfind(']');
  if (close == std::string_view::npos || close < b) return false;
  name = trim(line.substr(b + 1, close - b - 1));
  return true;
}

bool isKeyEntry(std::string_view name) { return !name.empty() && name[0] != ';'; }

// The trimmed name of an entry line (the whole line when it has no '=').
std::string_view entryName(std::string_view line) { return trimmed(line.substr(0, line.find('='))); }

std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::string_view beforeLineBreak(const std::string& s) {
  return std::string_view(s).substr(0, s.find_first_of("\r\n"));
}

// The file's bytes in a buffer that is not cleared first (read() fills it).
std::unique_ptr<char[]> readWholeFile(const std::string& path, size_t& size) {
  files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
    throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Cannot open " + path);
  // One byte more than the size, so that a single read shows the end; a file
  // that grew meanwhile is read on into a larger buffer.
  size_t capacity = size_t(st.st_size) + 1;
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  size = 0;
  for (;;) {
    const long long n = files::readFull(fd.get(), bytes.get() + size, capacity - size);
    if (n < 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + path);
    size += size_t(n);
    if (size < capacity) return bytes;
    auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
    std::memcpy(larger.get(), bytes.get(), size);
    bytes = std::move(larger);
    capacity *= 2;
  }
}

// Splits text into lines at CR LF, LF or CR, finding each with memchr.
class LineSplitter {
public:
  explicit LineSplitter(std::string_view text) : text_(text), nextCr_(find('\r', 0)), nextLf_(find('\n', 0)) {}
  // Where the line starting at pos ends: its CR or LF, or the end of the text.
  size_t lineEnd(size_t pos) {
    if (nextCr_ < pos) nextCr_ = find('\r', pos);
    if (nextLf_ < pos) nextLf_ = find('\n', pos);
    return std::min(nextCr_, nextLf_);
  }

private:
  size_t find(char c, size_t pos) const {
    const void* at = std::memchr(text_.data() + pos, c, text_.size() - pos);
    return at ? size_t(static_cast<const char*>(at) - text_.data()) : text_.size();
  }
  std::string_view text_;
  size_t nextCr_, nextLf_;  // the first CR and LF at or after the last search
};

}  // namespace

void HeldIniFile::Section::addEntry(size_t line) const {
  std::string_view entry = entryName(lines[line]);
  if (isKeyEntry(entry)) keys.emplace(fold(entry), line);
}

void HeldIniFile::Section::index() const {
  if (indexed) return;
  keys.reserve(lines.size());
  for (size_t i = 1; i < lines.size(); ++i) addEntry(i);
  indexed = true;
}

HeldIniFile HeldIniFile::load(const std::string& path) {
  HeldIniFile file;
  size_t size = 0;
  file.loaded_ = readWholeFile(fs::resolve(path), size);
  file.parseLoaded(std::string_view(file.loaded_.get(), size));
  return file;
}

HeldIniFile HeldIniFile::parse(const std::string& text) {
  HeldIniFile file;
  file.loaded_ = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(file.loaded_.get(), text.data(), text.size());
  file.parseLoaded(std::string_view(file.loaded_.get(), text.size()));
  return file;
}

void HeldIniFile::parseLoaded(std::string_view all) {
  size_t pos = 0;
  if (all.substr(0, 3) == kBom) {
    bom_ = true;
    pos = 3;
  }
  LineSplitter lines(all);
  while (pos < all.size()) {
    const size_t end = lines.lineEnd(pos);
    addLine(all.substr(pos, end - pos));
    if (end == all.size()) break;
    pos = end + 1;
    if (all[end] == '\r' && pos < all.size() && all[pos] == '\n') ++pos;
  }
}

std::string_view HeldIniFile::keep(std::string line) { return made_.emplace_back(std::move(line)); }

void HeldIniFile::addLine(std::string_view line) {
  std::string header;
  if (parseHeader(line, header)) {
    auto section = std::make_unique<Section>();
    section->name = header;
    section->lines.push_back(line);
    sectionIndex_.emplace(fold(header), sections_.size());
    sections_.push_back(std::move(section));
    return;
  }
  if (sections_.empty()) {
    preamble_.push_back(line);
    return;
  }
  Section& last = *sections_.back();
  last.lines.push_back(line);
  if (last.indexed) last.addEntry(last.lines.size() - 1);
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
      std::string_view name = entryName(s->lines[i]);
      if (isKeyEntry(name)) keys.emplace_back(name);
    }
  return keys;
}

std::string HeldIniFile::readString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  const Section* s = key.empty() ? nullptr : findSection(section);
  if (s) {
    s->index();
    auto it = s->keys.find(fold(key));
    if (it != s->keys.end()) {
      const std::string_view line = s->lines[it->second];
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos) return unquote(trimmed(line.substr(eq + 1)));
    }
  }
  return unquote(std::string_view(def).substr(0, def.find_last_not_of(' ') + 1));
}

bool HeldIniFile::isWritableSection(const std::string& section) {
  return section.find_first_of("\r\n]") == std::string::npos && trimmed(section) == section;
}

bool HeldIniFile::isWritableKey(const std::string& key) {
  return !key.empty() && key.find_first_of("\r\n=") == std::string::npos && trimmed(key) == key && key[0] != '[' &&
         key[0] != ';';
}

bool HeldIniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  if (!isWritableSection(section) || !isWritableKey(key)) return false;
  const std::string_view text = beforeLineBreak(value);
  Section* s = findSection(section);
  if (!s) {
    addLine(keep("[" + section + "]"));
    addLine(keep(key + "=" + std::string(text)));
    return true;
  }
  s->index();
  auto it = s->keys.find(fold(key));
  if (it != s->keys.end()) {
    std::string_view& line = s->lines[it->second];
    std::string changed(entryName(line));
    changed += '=';
    changed += text;
    line = keep(std::move(changed));
    return true;
  }
  // After the section's last non-blank line; only blank lines follow it,
  // so no entry moves.
  size_t at = s->lines.size();
  while (at > 1 && trimmed(s->lines[at - 1]).empty()) --at;
  s->lines.insert(s->lines.begin() + long(at), keep(key + "=" + std::string(text)));
  s->addEntry(at);
  return true;
}

void HeldIniFile::appendLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) addLine(keep(line));
}

std::string HeldIniFile::text() const {
  size_t size = 3;
  for (std::string_view l : preamble_) size += l.size() + 2;
  for (const auto& s : sections_)
    for (std::string_view l : s->lines) size += l.size() + 2;
  std::string out;
  out.reserve(size);
  if (bom_) out = kBom;
  auto put = [&out](const std::vector<std::string_view>& lines) {
    for (std::string_view l : lines) {
      out += l;
      out += "\r\n";
    }
  };
  put(preamble_);
  for (const auto& s : sections_) put(s->lines);
  return out;
}

void HeldIniFile::save(const std::string& path, files::Durability durability) const {
  files::AtomicFile file(fs::resolve(path), 0644, durability);
  std::string buffer;
  buffer.reserve(kSaveBuffer + 4096);
  auto put = [&](std::string_view bytes) {
    if (buffer.size() + bytes.size() > kSaveBuffer) {
      file.write(buffer);
      buffer.clear();
    }
    if (bytes.size() > kSaveBuffer)
      file.write(bytes.data(), bytes.size());
    else
      buffer += bytes;
  };
  if (bom_) put(kBom);
  auto putLines = [&](const std::vector<std::string_view>& lines) {
    for (std::string_view l : lines) {
      put(l);
      put("\r\n");
    }
  };
  putLines(preamble_);
  for (const auto& s : sections_) putLines(s->lines);
  file.write(buffer);
  file.commit();
}

}  // namespace vks::mods
