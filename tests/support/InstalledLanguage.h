#pragma once
// The language file of the source tree, and the lookup a program installs for
// one of its languages, for tests of the texts a player is shown.
#include <string>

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

}  // namespace vks::test
