/*
 * Keeps the path of the language file in one global and reads numbered texts from it through the
 * ini reader. The section is the language name and the key is the decimal id. Until a path is set,
 * every lookup returns the call site's default untouched apart from the "#NL#" replacement.
 */
#include "common/LangLine.h"

#include "platform/ini.h"

namespace {
std::string g_languageFile;
}

std::string replaceSub(const std::string& s, const std::string& oldPattern, const std::string& newPattern) {
  if (oldPattern.empty()) return s;
  std::string out;
  size_t from = 0;
  // from moves past each match, so matches never overlap: "a#NL##NL#b" gives "a\r\n\r\nb". The
  // append after the loop copies the tail after the last match, or all of s when nothing matched.
  for (size_t at; (at = s.find(oldPattern, from)) != std::string::npos; from = at + oldPattern.size())
    out.append(s, from, at - from).append(newPattern);
  out.append(s, from, std::string::npos);
  return out;
}

void SetLanguageFile(const std::string& path) { g_languageFile = path; }
const std::string& LanguageFile() { return g_languageFile; }

// An empty path skips the file read entirely. The "#NL#" replacement runs on the file text and on
// the default alike.
std::string GetLangLine(const std::string& section, int id, const std::string& def) {
  std::string text = g_languageFile.empty()
                         ? def
                         : vks::ini::readString(g_languageFile, section, std::to_string(id), def);
  return replaceSub(text, "#NL#", "\r\n");
}

std::string GetLangLine(const std::string& section, const LangText& text) {
  return GetLangLine(section, text.id, text.def);
}
