/*
 * Parses ini text into a preamble and sections whose lines are views into shared Storage.
 * Document::parse splits the text with LineSplitter and passes each line to addLine, where a
 * header starts a new section. A section parses its entries only on first use and builds a
 * folded-name key index on the first find. setValue, removeKey and removeSection change the lines,
 * the entries and the indexes together. New text goes through keep, so every view stays valid, and
 * text() joins the lines back with CR LF.
 */
#include "platform/IniDocument.h"

#include <cstring>
#include <utility>

#include "platform/fs.h"

namespace vks::ini {

// Compared as a three-byte view, so only the first three bytes of the source are checked.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

namespace {

// CR and LF are not blanks; they never appear inside a line once it is split.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The entry a body line holds; an empty name means none.
Entry parseEntry(std::string_view line, size_t index) {
  Entry e;
  e.line = index;
  // A blank line gives an empty name and so no entry. A line without '=' is a name-only entry.
  // "a=b=c" splits at the first '=', giving name "a" and value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    e.name = trimView(line);
  } else {
    e.name = trimView(line.substr(0, eq));
    e.value = trimView(line.substr(eq + 1));
    e.hasValue = true;
  }
  return e;
}

bool parseHeader(std::string_view line, std::string& name) {
  size_t b = 0;
  while (b < line.size() && isBlank(line[b])) ++b;
  if (b >= line.size() || line[b] != '[') return false;
  // The last ']' closes the header, so "[a]b]" is named "a]b" and "[x] ;c" is named "x". A '['
  // with no later ']' makes the line a body line.
  size_t close = line.rfind(']');
  if (close == std::string_view::npos || close < b) return false;
  name = std::string(trimView(line.substr(b + 1, close - b - 1)));
  return true;
}

// Splits text into lines at CR LF, LF or CR, finding each with memchr.
class LineSplitter {
public:
  // Both caches start at the first CR and the first LF. lineEnd rescans only a character whose
  // cached position fell behind pos, so each kind is searched once across the text. For "a\r\nb":
  // lineEnd(0) is 1; from pos 3 both caches rescan to 4, the end.
  explicit LineSplitter(std::string_view text) : text_(text), nextCr_(find('\r', 0)), nextLf_(find('\n', 0)) {}
  // Where the line starting at pos ends: its CR or LF, or the end of the text.
  size_t lineEnd(size_t pos) {
    if (nextCr_ < pos) nextCr_ = find('\r', pos);
    if (nextLf_ < pos) nextLf_ = find('\n', pos);
    return std::min(nextCr_, nextLf_);
  }

private:
  size_t find(char c, size_t pos) const {
    // When pos equals the size, the search length is zero and the text's size comes back.
    const void* at = std::memchr(text_.data() + pos, c, text_.size() - pos);
    return at ? size_t(static_cast<const char*>(at) - text_.data()) : text_.size();
  }
  std::string_view text_;
  size_t nextCr_, nextLf_;  // the first CR and LF at or after the last search
};

}  // namespace

std::string_view trimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string unquote(std::string_view v) {
  // Only a matching pair is dropped: "'a'" gives a, while "\"a'" and a lone quote stay as they
  // are.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

const std::vector<Entry>& Section::entries() const {
  parseEntries();
  return entries_;
}

std::vector<Entry>& Section::entries() {
  parseEntries();
  return entries_;
}

void Section::addLine(std::string_view line) {
  // Once entries are parsed they are kept in step here, using the line's own index (the count
  // before the push). Before parsing, parseEntries picks the line up later.
  if (parsed_) {
    Entry e = parseEntry(line, lines.size());
    if (!e.name.empty()) {
      entries_.push_back(e);
      if (!e.isComment()) indexLast();
    }
  }
  lines.push_back(line);
}

const Entry* Section::find(const std::string& key) const {
  const std::vector<Entry>& all = entries();
  // emplace keeps the first entry of a folded name, so a duplicate key resolves to its earliest
  // line; comment entries are left out.
  if (!indexed_) {
    index_.clear();
    index_.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i)
      if (!all[i].isComment()) index_.emplace(fs::foldCase(all[i].name), i);
    indexed_ = true;
  }
  auto it = index_.find(fs::foldCase(key));
  return it == index_.end() ? nullptr : &all[it->second];
}

Entry* Section::find(const std::string& key) { return const_cast<Entry*>(std::as_const(*this).find(key)); }

void Section::indexLast() {
  // Needs at least one entry, with the last one not a comment. emplace does not overwrite, so an
  // added duplicate leaves the earlier entry found.
  if (indexed_) index_.emplace(fs::foldCase(entries_.back().name), entries_.size() - 1);
}

void Section::parseEntries() const {
  // Runs once; after it, addLine keeps the entries current.
  if (parsed_) return;
  entries_.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    Entry e = parseEntry(lines[i], i);
    if (!e.name.empty()) entries_.push_back(e);
  }
  parsed_ = true;
}

Document Document::parse(std::string source) {
  Document doc;
  doc.storage = std::make_shared<Storage>();
  doc.storage->source = std::move(source);
  const std::string_view text = doc.storage->source;
  size_t pos = 0;
  // The mark is kept out of the lines and written back by text().
  if (text.substr(0, 3) == kByteOrderMark) {
    doc.bom = true;
    pos = 3;
  }
  LineSplitter lines(text);
  while (pos < text.size()) {
    const size_t end = lines.lineEnd(pos);
    doc.addLine(text.substr(pos, end - pos));
    // Text ending in a line end adds no empty last line: "a\n" gives one line, while "a\n\n" gives
    // "a" and "".
    if (end == text.size()) break;
    pos = end + 1;
    // CR LF counts as one break; a lone CR or LF ends a line by itself, so "a\r\rb" gives "a", ""
    // and "b".
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return doc;
}

const Section* Document::findSection(const std::string& name) const {
  auto it = sectionIndex.find(fs::foldCase(name));
  return it == sectionIndex.end() ? nullptr : &sections[it->second];
}

Section* Document::findSection(const std::string& name) {
  return const_cast<Section*>(std::as_const(*this).findSection(name));
}

void Document::indexSections() {
  sectionIndex.clear();
  for (size_t i = 0; i < sections.size(); ++i) sectionIndex.emplace(fs::foldCase(sections[i].name), i);
}

void Document::addLine(std::string_view line) {
  std::string header;
  if (parseHeader(line, header)) {
    // The name is trimmed for lookups, while the header line is kept as written for text().
    sections.push_back({});
    sections.back().name = std::move(header);
    sections.back().header = std::string(line);
    sectionIndex.emplace(fs::foldCase(sections.back().name), sections.size() - 1);
  } else if (sections.empty()) {
    preamble.push_back(line);
  } else {
    sections.back().addLine(line);
  }
}

std::string_view Document::keep(std::string line) {
  if (!storage) storage = std::make_shared<Storage>();
  // A deque's emplace_back never moves existing strings, so earlier views stay valid. A document
  // built empty gets its storage here.
  return storage->added.emplace_back(std::move(line));
}

std::string Document::text() const {
  // Reserves 3 bytes for the mark plus 2 for the CR LF after every line, including the last, so
  // the string is allocated once.
  size_t size = 3;
  forEachLine([&size](std::string_view l) { size += l.size() + 2; });
  std::string out;
  out.reserve(size);
  if (bom) out += kByteOrderMark;
  forEachLine([&out](std::string_view l) {
    out += l;
    out += "\r\n";
  });
  return out;
}

// Returns true in every case. A missing section is appended at the end, an existing key's line is
// replaced in place, and a new key goes before the section's trailing blank lines.
bool setValue(Document& doc, const std::string& section, const std::string& key, const std::string& value) {
  Section* s = doc.findSection(section);
  if (!s) {
    doc.sections.push_back({});
    Section& added = doc.sections.back();
    added.name = std::string(trimView(section));
    // The header is built from the untrimmed argument, while the name is trimmed.
    added.header = "[" + section + "]";
    added.addLine(doc.keep(key + "=" + value));
    doc.sectionIndex.emplace(fs::foldCase(added.name), doc.sections.size() - 1);
    return true;
  }
  if (Entry* e = s->find(key)) {
    // The new line reuses the existing name text, so the key keeps its letter case in the file.
    // The replaced line stays in storage.
    std::string_view line = doc.keep(std::string(e->name) + "=" + value);
    s->lines[e->line] = line;
    e->name = line.substr(0, e->name.size());  // the same name, now in the new line
    e->value = trimView(line.substr(e->name.size() + 1));
    e->hasValue = true;
    return true;
  }
  // After the section's last non-blank line, so blank lines stay between sections.
  size_t at = s->lines.size();
  while (at > 0 && trimView(s->lines[at - 1]).empty()) --at;
  std::string_view line = doc.keep(key + "=" + value);
  // The lines after the insertion point are all blank and hold no entries, so no other entry's
  // line index needs shifting.
  Entry e = parseEntry(line, at);
  s->lines.insert(s->lines.begin() + long(at), line);
  // The find above has already parsed the entries, so this push does not duplicate the new line.
  s->entries().push_back(e);  // only blank lines follow, so it stays last
  s->indexLast();
  return true;
}

bool removeKey(Document& doc, const std::string& section, const std::string& key) {
  Section* s = doc.findSection(section);
  Entry* e = s ? s->find(key) : nullptr;
  if (!e) return false;
  // The line number is copied because the erase below invalidates e.
  size_t line = e->line;
  std::vector<Entry>& entries = s->entries();
  entries.erase(entries.begin() + (e - entries.data()));
  for (Entry& later : entries)
    if (later.line > line) --later.line;
  s->lines.erase(s->lines.begin() + long(line));
  // Entry positions have shifted, so the index is rebuilt at the next find.
  s->dropIndex();
  return true;
}

bool removeSection(Document& doc, const std::string& section) {
  std::string folded = fs::foldCase(section);
  size_t before = doc.sections.size();
  // Removes every section with that folded name, not just the first one.
  std::erase_if(doc.sections, [&](const Section& s) { return fs::foldCase(s.name) == folded; });
  if (doc.sections.size() == before) return false;
  // Section positions have moved, so the index is rebuilt; emplace keeps the first section of each
  // name.
  doc.indexSections();
  return true;
}

}  // namespace vks::ini
