#pragma once
// A fake installation of the game Orvex, laid out as the launcher expects it:
//
//   <root>/bin/Orvex.exe                 PE image with a chosen FileVersion
//   <root>/bin/launcher.ini              section [Launch]
//   <root>/Data/common/, Data/compiled/  archive folders (empty unless filled)
//   <root>/Data/ini/ConfigDefault.xml    the game's default settings
//   <root>/Data/extern/videos/logo.ini   the logo videos played at start
//
// The game spells its data folder "Data"; the launcher names the settings
// below it "data\ini\..." and finds them through the case-insensitive
// resolver. The paths returned here are spelt as the launcher writes them.
//
// Archives: pass a callback in FakeGameOptions::fillArchives; it runs after
// the folders exist and may write base archives and patches into
// dataCommon / dataCompiled with the archive writer.
#include <functional>
#include <string>

#include "support/PeWriter.h"

namespace vks::test {

struct FakeGame {
  std::string root;            // trailing '/': GameDir
  std::string binDir;          // root + "bin/"
  std::string exe;             // root + "bin/Orvex.exe"
  std::string launcherIni;     // root + "bin/launcher.ini"
  std::string dataCommon;      // root + "Data/common/"
  std::string dataCompiled;    // root + "Data/compiled/"
  std::string configDefaultXml;  // root + "data/ini/ConfigDefault.xml" (on disk: Data/ini)
  std::string logoIni;         // root + "data/extern/videos/logo.ini" (on disk: Data/extern)
  std::string configDir;       // GameConfigDir: <local app data>/Orvex/, empty when not made
  std::string configUserXml;   // configDir + "configuser.xml", empty when not made
};

struct FakeGameOptions {
  PeOptions exe;                    // the version resource of Orvex.exe
  bool withLogoVideos = true;       // logo.ini lists three videos (else empty)
  // When not empty: the per-user "Local AppData" folder; the game's config
  // folder <localAppData>/Orvex/ is created in it.
  std::string localAppData;
  bool withConfigUser = true;       // configuser.xml in the config folder (as after a first run)
  std::function<void(const FakeGame&)> fillArchives;
};

// Builds the installation below root (created when missing).
FakeGame buildFakeGame(const std::string& root, const FakeGameOptions& options = {});

// Text of the game's default settings, one attribute a line.
std::string defaultGameSettingsXml();

// text with every line ending in CR LF, as the game writes them.
std::string crlf(const std::string& text);

}  // namespace vks::test
