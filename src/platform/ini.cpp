#include "platform/ini.h"

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "platform/IniDocument.h"
#include "platform/fs.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace vks::ini {

namespace {

// A file changed less than this long ago may change again within the same
// time stamp; its parsed form is not trusted beyond the read at hand.
constexpr int64_t kRacyNanoseconds = 50'000'000;
constexpr size_t kMaxCachedFiles = 32;

void (*beforeReplaceHook)() = nullptr;

std::string trim(std::string_view s) { return std::string(trimView(s)); }

// Names a caller passes lose leading and trailing spaces (TABs stay).
std::string trimSpaces(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The first n characters of s. A character is a UTF-8 sequence; a byte that
// does not start or continue a valid sequence counts as one character.
std::string firstCharacters(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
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

// The text a reader gets for an entry's raw value.
std::string readerValue(const std::string& raw) { return firstCharacters(unquote(raw), MaxValueLength); }

// A line break inside a value would write further lines into the file.
std::string beforeLineBreak(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

// Names are already trimmed of spaces.
void checkNames(const std::string& file, const std::string& section, const std::string& key) {
  if (section.find_first_of("\r\n]") != std::string::npos)
    throw IniWriteError("Invalid section name '" + section + "' for " + file);
  std::string bare = trim(key);
  if (bare.empty() || key.find_first_of("\r\n=") != std::string::npos || bare[0] == '[' || bare[0] == ';')
    throw IniWriteError("Invalid key name '" + key + "' for " + file);
}

std::string errnoText(int err) { return std::strerror(err); }

// The file a write replaces: the resolved name, or the file its links lead to
// (where the atomic writer puts the new contents).
std::string writeTarget(const std::string& path) {
  std::string target = fs::resolve(path);
  try {
    return files::linkedFile(target);
  } catch (const std::system_error&) {
    return target;  // a chain without end: the write says so
  }
}

// Refuses a write that could not succeed, before anything is written.
void checkWritable(const std::string& path, const std::string& target) {
  if (fs::extractFileName(target).empty()) throw IniWriteError("No file name: " + path);
  struct stat old{};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) throw IniWriteError(path + " is a folder");
  if (existed && !(old.st_mode & S_IWUSR)) throw IniWriteError(path + " is read-only");
  std::string folder = fs::extractFilePath(target);
  struct stat dirSt{};
  if (::stat(folder.empty() ? "." : folder.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode))
    throw IniWriteError("Missing folder for " + path);
}

// Writes data over target (see replaceFileAtomically).
void replaceTarget(const std::string& path, const std::string& target, const std::string& data) {
  checkWritable(path, target);
  try {
    files::AtomicFile out(target);
    out.write(data);
    if (beforeReplaceHook) {
      if (::fsync(out.fd()) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
      beforeReplaceHook();
    }
    out.commit();
  } catch (const std::system_error& e) {
    throw IniWriteError("Unable to write to " + path + ": " + errnoText(e.code().value()));
  }
}

// What a file looked like when it was parsed.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const Stamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

Stamp stampOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// True when the file has not changed for long enough that a further change
// must give it new times.
bool settled(const Stamp& s) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t latest = std::max(nanoseconds(s.modified), nanoseconds(s.changed));
  return nanoseconds(now) - latest > kRacyNanoseconds;
}

using Change = std::function<bool(Document&)>;

struct Cached {
  Stamp stamp;
  bool trusted = false;
  std::shared_ptr<Document> doc;
  std::list<std::string>::iterator age;
};

struct Held {
  int depth = 0;
  std::optional<Stamp> base;  // the file when holding began; none when missing
  std::shared_ptr<Document> doc;
  std::vector<Change> changes;
};

std::optional<Stamp> currentStamp(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st);
}

// Parsed files by the name callers pass, and the files whose writes are held
// (by the file written).
class Cache {
public:
  static Cache& instance() {
    static Cache cache;
    return cache;
  }

  template <class Reader>
  auto read(const std::string& file, Reader reader) {
    std::lock_guard lock(mutex_);
    if (!held_.empty()) {
      auto h = held_.find(writeTarget(file));
      if (h != held_.end()) return reader(*h->second.doc);
    }
    return reader(*current(file));
  }

  void write(const std::string& file, const Change& change) {
    std::lock_guard lock(mutex_);
    std::string target = writeTarget(file);
    if (!held_.empty()) {
      auto h = held_.find(target);
      if (h != held_.end()) {
        if (change(*h->second.doc)) h->second.changes.push_back(change);
        return;
      }
    }
    // The kept form is changed in place; a failed write drops it, so the
    // next read parses the file as it stayed.
    std::shared_ptr<Document> doc = current(file);
    if (doc == missing()) doc = std::make_shared<Document>();
    if (!change(*doc)) return;
    try {
      replaceTarget(file, target, doc->text());
    } catch (...) {
      forget(file);
      throw;
    }
    remember(file, target, std::move(doc));
  }

  void hold(const std::string& file, const std::string& target) {
    std::lock_guard lock(mutex_);
    auto h = held_.find(target);
    if (h != held_.end()) {
      ++h->second.depth;
      return;
    }
    checkWritable(file, target);
    Held held;
    held.depth = 1;
    held.base = currentStamp(target);
    held.doc = std::make_shared<Document>(*current(target));
    held_.emplace(target, std::move(held));
  }

  // Ends one hold; the outermost writes the file (commit) or drops the writes.
  void release(const std::string& target, bool commit) {
    std::lock_guard lock(mutex_);
    auto h = held_.find(target);
    if (h == held_.end() || --h->second.depth > 0) return;
    Held held = std::move(h->second);
    held_.erase(h);
    if (!commit || held.changes.empty()) return;
    std::shared_ptr<Document> doc = std::move(held.doc);
    if (currentStamp(target) != held.base) {
      // Another writer changed the file: the same writes on its new text.
      forget(target);
      doc = std::make_shared<Document>(*current(target));
      for (const Change& c : held.changes) c(*doc);
    }
    replaceTarget(target, target, doc->text());
    remember(target, target, std::move(doc));
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    ages_.clear();
  }

private:
  // The one empty form that stands for a missing file; never changed.
  static const std::shared_ptr<Document>& missing() {
    static const auto empty = std::make_shared<Document>();
    return empty;
  }

  // The parsed form of the file as it is now (missing() when there is none).
  std::shared_ptr<Document> current(const std::string& file) {
    if (file.empty()) return missing();
    struct stat st;
    std::string path = file;
    if (::stat(path.c_str(), &st) != 0) {
      path = fs::resolve(file);
      if (path == file || ::stat(path.c_str(), &st) != 0) {
        forget(file);
        return missing();
      }
    }
    auto it = entries_.find(file);
    if (it != entries_.end() && it->second.trusted && it->second.stamp == stampOf(st)) {
      ages_.splice(ages_.begin(), ages_, it->second.age);
      return it->second.doc;
    }
    return load(file, path);
  }

  std::shared_ptr<Document> load(const std::string& file, const std::string& path) {
    files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
      forget(file);
      return missing();
    }
    std::string text;
    text.reserve(size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
      long long n = files::readFull(fd.get(), buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    Stamp stamp = stampOf(st);
    auto doc = std::make_shared<Document>(Document::parse(std::move(text)));
    store(file, stamp, settled(stamp), doc);
    return doc;
  }

  // After our own write the file is the text we wrote: its stamp is trusted.
  void remember(const std::string& file, const std::string& target, std::shared_ptr<Document> doc) {
    auto stamp = currentStamp(target);
    if (stamp)
      store(file, *stamp, true, std::move(doc));
    else
      forget(file);
    if (file != target) forget(target);
  }

  void store(const std::string& file, const Stamp& stamp, bool trusted, std::shared_ptr<Document> doc) {
    auto it = entries_.find(file);
    if (it == entries_.end()) {
      if (entries_.size() >= kMaxCachedFiles) {
        entries_.erase(ages_.back());
        ages_.pop_back();
      }
      ages_.push_front(file);
      it = entries_.emplace(file, Cached{}).first;
      it->second.age = ages_.begin();
    } else {
      ages_.splice(ages_.begin(), ages_, it->second.age);
    }
    it->second.stamp = stamp;
    it->second.trusted = trusted;
    it->second.doc = std::move(doc);
  }

  void forget(const std::string& file) {
    auto it = entries_.find(file);
    if (it == entries_.end()) return;
    ages_.erase(it->second.age);
    entries_.erase(it);
  }

  std::recursive_mutex mutex_;
  std::unordered_map<std::string, Cached> entries_;
  std::list<std::string> ages_;  // most recently used first
  std::unordered_map<std::string, Held> held_;
};

}  // namespace

void replaceFileAtomically(const std::string& path, const std::string& data) {
  replaceTarget(path, writeTarget(path), data);
}

void setBeforeReplaceHook(void (*hook)()) { beforeReplaceHook = hook; }

void clearCache() { Cache::instance().clear(); }

std::string readString(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& def) {
  // The default loses its trailing blanks, as with the platform's call.
  std::string trimmedDef = def.substr(0, def.find_last_not_of(' ') + 1);
  std::string k = trimSpaces(key);
  if (k.empty()) return readerValue(trimmedDef);
  std::string sec = trimSpaces(section);
  return Cache::instance().read(file, [&](const Document& doc) {
    const Section* s = doc.findSection(sec);
    const Entry* e = s ? s->find(k) : nullptr;
    return readerValue(e && e->hasValue ? std::string(e->value) : trimmedDef);
  });
}

void writeString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value) {
  std::string sec = trimSpaces(section), k = trimSpaces(key);
  checkNames(file, sec, k);
  std::string v = beforeLineBreak(value);
  Cache::instance().write(file, [sec, k, v](Document& doc) { return setValue(doc, sec, k, v); });
}

void deleteKey(const std::string& file, const std::string& section, const std::string& key) {
  std::string sec = trimSpaces(section), k = trimSpaces(key);
  try {
    Cache::instance().write(file, [sec, k](Document& doc) { return removeKey(doc, sec, k); });
  } catch (const IniWriteError&) {
    // A refused delete leaves the file as it was, like its model.
  }
}

void eraseSection(const std::string& file, const std::string& section) {
  std::string sec = trimSpaces(section);
  Cache::instance().write(file, [sec](Document& doc) { return removeSection(doc, sec); });
}

std::vector<std::string> sectionNames(const std::string& file) {
  return Cache::instance().read(file, [](const Document& doc) {
    std::vector<std::string> names;
    for (const Section& s : doc.sections)
      if (!s.name.empty()) names.push_back(s.name);
    return names;
  });
}

std::vector<std::string> sectionKeys(const std::string& file, const std::string& section) {
  std::string sec = trimSpaces(section);
  return Cache::instance().read(file, [&](const Document& doc) {
    std::vector<std::string> keys;
    if (const Section* s = doc.findSection(sec))
      for (const Entry& e : s->entries())
        if (!e.isComment()) keys.push_back(std::string(e.name));
    return keys;
  });
}

IniBatch::IniBatch(std::string file) : target_(writeTarget(file)) { Cache::instance().hold(file, target_); }

IniBatch::~IniBatch() {
  if (!done_) Cache::instance().release(target_, false);
}

void IniBatch::commit() {
  if (done_) return;
  done_ = true;
  Cache::instance().release(target_, true);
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
  std::string k = trimSpaces(key);
  for (const std::string& name : readSection(section))
    if (fs::sameNameIgnoringCase(name, k)) return true;
  return false;
}

std::vector<std::string> IniFile::readSections() const { return sectionNames(fileName_); }

std::vector<std::string> IniFile::readSection(const std::string& section) const {
  return sectionKeys(fileName_, section);
}

std::vector<std::string> IniFile::readSectionValues(const std::string& section) const {
  std::string sec = trimSpaces(section);
  return Cache::instance().read(fileName_, [&](const Document& doc) {
    std::vector<std::string> lines;
    if (const Section* s = doc.findSection(sec))
      for (const Entry& e : s->entries()) {
        if (e.isComment()) continue;
        const Entry* first = s->find(std::string(e.name));
        lines.push_back(std::string(e.name) + "=" + (first->hasValue ? readerValue(std::string(first->value)) : ""));
      }
    return lines;
  });
}

}  // namespace vks::ini
