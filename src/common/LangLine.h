#pragma once
// Text lookup in the language file: every caption and message has a numeric
// id and an English default written at its call site.
#include <string>

// Every occurrence of oldPattern in s replaced by newPattern, scanning from the
// left; replaced text is not scanned again; an empty oldPattern changes nothing.
std::string replaceSub(const std::string& s, const std::string& oldPattern, const std::string& newPattern);

// The language file that GetLangLine reads (the launcher's "Languages.ini").
void SetLanguageFile(const std::string& path);
const std::string& LanguageFile();

// A text id with its English default, for tables of texts.
struct LangText {
  int id;
  const char* def;
};

// The text of id in section (the language name), or def when the file,
// section or key is missing; "#NL#" becomes CR LF.
std::string GetLangLine(const std::string& section, int id, const std::string& def);
std::string GetLangLine(const std::string& section, const LangText& text);
