#pragma once
// The language file of the source tree, and the lookup a program installs for
// one of its languages, for tests of the texts a player is shown.
#include <functional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "platform/texts.h"

namespace vks::test {

inline const std::string LanguageFile = VKS_SOURCE_DIR "/data/Languages.ini";

// The text of id in language, or "<missing id>".
inline std::string fileText(const std::string& language, int id) {
  return vks::ini::readString(LanguageFile, language, std::to_string(id), "<missing " + std::to_string(id) + ">");
}

// Installs the lookup a program installs, for one language, until the end of the scope.
class InstalledLanguage {
public:
  explicit InstalledLanguage(const std::string& name) {
    vks::setTextSource([name](int id, const std::string& def) {
      return vks::ini::readString(LanguageFile, name, std::to_string(id), def);
    });
  }
  ~InstalledLanguage() { vks::setTextSource({}); }
  InstalledLanguage(const InstalledLanguage&) = delete;
  InstalledLanguage& operator=(const InstalledLanguage&) = delete;
};

// A text a player is shown, produced by real work, and what the language file
// says it is.
struct ShownText {
  const char* what;
  std::function<std::string()> shown;                       // runs the work
  std::function<std::string(const std::string&)> expected;  // from the texts of a language
  bool reasonFollows = false;  // the system's own reason ends the text
};

// In each language of the file, every text is shown as that language's text,
// and differs from the English one (so an English literal in code fails).
inline void expectTextsInEachLanguage(std::span<const ShownText> texts) {
  for (const char* name : {"English", "Russian", "German", "Ukrainian"}) {
    const InstalledLanguage installed(name);
    for (const auto& t : texts) {
      SCOPED_TRACE(std::string(name) + ": " + t.what);
      const std::string expected = t.expected(name);
      EXPECT_EQ(expected.find("<missing"), std::string::npos) << expected;
      const std::string shown = t.shown();
      if (t.reasonFollows) {
        EXPECT_EQ(shown.substr(0, expected.size()), expected);
        EXPECT_GT(shown.size(), expected.size()) << shown;
      } else {
        EXPECT_EQ(shown, expected);
      }
      if (std::string(name) != "English") {
        EXPECT_NE(expected, t.expected("English"));
      }
    }
  }
}

}  // namespace vks::test
