#pragma once
// The one parsed form of an ini file, shared by the ini routines and the
// merges' held files: the lines before the first section, then each section
// with its header and body lines, kept as views of the text read and of the
// lines made since. Sections and keys compare without regard to letter case
// (the first of a name counts); a body line "key=value" or a bare line is an
// entry, one starting with ';' a comment. Changes keep the parsed form equal
// to a fresh parse of text().
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vks::ini {

// Without leading and trailing blanks (space, TAB, VT, FF).
std::string_view trimView(std::string_view s);

// A value as read: one pair of surrounding quotes (" or ') dropped.
std::string unquote(std::string_view value);

// One entry line of a section: "key=value", or a bare line without '='.
struct Entry {
  std::string_view name;   // trimmed
  std::string_view value;  // trimmed, quotes still on
  bool hasValue = false;
  size_t line = 0;  // in the section's body
  bool isComment() const { return name[0] == ';'; }
};

struct Section {
  std::string name;    // trimmed
  std::string header;  // the header line as written
  std::vector<std::string_view> lines;

  // The entries are parsed at the first use of the section: a big file is
  // split into lines once, and only the sections read pay for the rest.
  const std::vector<Entry>& entries() const;
  std::vector<Entry>& entries();
  void addLine(std::string_view line);
  // The first entry of a key (comments aside); an index of folded names is
  // built at the first lookup.
  const Entry* find(const std::string& key) const;
  Entry* find(const std::string& key);
  // An entry added last: the index stays valid.
  void indexLast();
  void dropIndex() { indexed_ = false; }

private:
  void parseEntries() const;

  mutable std::vector<Entry> entries_;
  mutable bool parsed_ = false;
  mutable std::unordered_map<std::string, size_t> index_;
  mutable bool indexed_ = false;
};

struct Document {
  // The text the views point into: shared by copies of a document, and only
  // ever added to, so that every view stays valid.
  struct Storage {
    std::string source;
    std::deque<std::string> added;
  };
  std::shared_ptr<Storage> storage;
  bool bom = false;
  std::vector<std::string_view> preamble;
  std::vector<Section> sections;
  std::unordered_map<std::string, size_t> sectionIndex;  // folded name -> first section

  // Splits source into lines at CR LF, LF or CR (a leading UTF-8 byte-order
  // mark is kept apart).
  static Document parse(std::string source);

  const Section* findSection(const std::string& name) const;
  Section* findSection(const std::string& name);
  void indexSections();
  // Adds a line at the end: a header starts a section.
  void addLine(std::string_view line);
  // Keeps a new line and gives its view.
  std::string_view keep(std::string line);

  // Every line in file order, without its line end; the byte-order mark
  // comes first when the file had one.
  template <class Put>
  void forEachLine(Put put) const {
    for (std::string_view l : preamble) put(l);
    for (const Section& s : sections) {
      put(std::string_view(s.header));
      for (std::string_view l : s.lines) put(l);
    }
  }
  // The whole file: CR LF after every line.
  std::string text() const;
};

extern const char kByteOrderMark[];

// The changes a write makes; each returns whether the document changed.
// Names are as they go into the file (checked by the caller).
bool setValue(Document& doc, const std::string& section, const std::string& key, const std::string& value);
bool removeKey(Document& doc, const std::string& section, const std::string& key);
bool removeSection(Document& doc, const std::string& section);

}  // namespace vks::ini
