/*
 * Holds one ini::Document in memory. load reads the file's bytes and parse turns them into the
 * document. Reads and writes go through the ini routines on that document, and nothing reaches
 * disk until save. save streams the lines through a buffer into an AtomicFile and then commits it.
 */
#include "core/mods/HeldIniFile.h"

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "platform/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace vks::mods {

namespace {

// save passes its buffer to the file once adding more would take it past this size, 1 MiB.
constexpr size_t kSaveBuffer = 1 << 20;

// The file's bytes, read in one step when the size holds.
std::string readWholeFile(const std::string& path) {
  files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
    throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Cannot open " + path);
  // One byte more than the size, so that a single read shows the end; a file
  // that grew meanwhile is read on into a larger buffer.
  std::string bytes(size_t(st.st_size) + 1, '\0');
  size_t size = 0;
  for (;;) {
    // A read that leaves room in the buffer ends the loop. For example, a file of 10 bytes gets an
    // 11-byte buffer and stops after reading 10. If the same file grew to 15 bytes, the first read
    // fills all 11 bytes, the buffer doubles to 22, and the loop stops at 15.
    const long long n = files::readFull(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + path);
    size += size_t(n);
    if (size < bytes.size()) break;
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

// The path is resolved first, so the name matches without regard to letter case.
HeldIniFile HeldIniFile::load(const std::string& path) { return parse(readWholeFile(fs::resolve(path))); }

HeldIniFile HeldIniFile::parse(std::string text) {
  HeldIniFile file;
  file.doc_ = ini::Document::parse(std::move(text));
  return file;
}

std::vector<std::string> HeldIniFile::sectionNames() const {
  std::vector<std::string> names;
  for (const ini::Section& s : doc_.sections)
    if (!s.name.empty()) names.push_back(s.name);
  return names;
}

std::vector<std::string> HeldIniFile::sectionKeys(const std::string& section) const {
  std::vector<std::string> keys;
  if (const ini::Section* s = doc_.findSection(section))
    for (const ini::Entry& e : s->entries())
      if (!e.isComment()) keys.emplace_back(e.name);
  return keys;
}

std::string HeldIniFile::readString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  // An empty key never matches a line and always gives def.
  const ini::Section* s = key.empty() ? nullptr : doc_.findSection(section);
  if (const ini::Entry* e = s ? s->find(key) : nullptr; e && e->hasValue) return ini::unquote(e->value);
  // def loses only its trailing spaces before it gets the same unquote as stored values. A def of
  // only spaces gives an empty string, because npos + 1 wraps to 0.
  return ini::unquote(std::string_view(def).substr(0, def.find_last_not_of(' ') + 1));
}

bool HeldIniFile::isWritableSection(const std::string& section) {
  // The section is equal to its trimmed form only when it has no surrounding blanks.
  return section.find_first_of("\r\n]") == std::string::npos && ini::trimView(section) == section;
}

bool HeldIniFile::isWritableKey(const std::string& key) {
  return !key.empty() && key.find_first_of("\r\n=") == std::string::npos && ini::trimView(key) == key &&
         key[0] != '[' && key[0] != ';';
}

bool HeldIniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  if (!isWritableSection(section) || !isWritableKey(key)) return false;
  // The value is cut at its first line break, so "a\r\nb" is stored as "a"; a value without one is
  // stored whole.
  return ini::setValue(doc_, section, key, value.substr(0, value.find_first_of("\r\n")));
}

void HeldIniFile::appendLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) doc_.addLine(doc_.keep(line));
}

std::string HeldIniFile::text() const { return doc_.text(); }

void HeldIniFile::save(const std::string& path, files::Durability durability) const {
  files::AtomicFile file(fs::resolve(path), 0644, durability);
  std::string buffer;
  buffer.reserve(kSaveBuffer + 4096);
  // A piece that would overflow the buffer first writes out what is buffered. A piece larger than
  // the buffer then goes straight to the file, so the bytes keep their order. For example, a 2 MiB
  // line writes the buffer first, then itself.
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
  // The byte-order mark goes out before the first line.
  if (doc_.bom) put(ini::kByteOrderMark);
  doc_.forEachLine([&](std::string_view line) {
    put(line);
    // The last line gets its CR LF too.
    put("\r\n");
  });
  file.write(buffer);
  // Commit comes only after the last buffered bytes have been written.
  file.commit();
}

}  // namespace vks::mods
