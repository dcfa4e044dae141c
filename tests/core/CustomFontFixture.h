#pragma once
// A game with its own gui2 archives and gui2 folder, a launcher folder with
// the font library template, a per-user config folder, and the fonts of
// fonts-dejavu-core (installed by scripts/install-deps.sh) to install.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ModsFixture.h"
#include "core/game/CustomFont.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "support/GameDataFixtures.h"
#include "support/TempDir.h"

namespace vks::test {

inline constexpr const char* DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* DejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

inline std::string fileBytes(const std::string& path) { return vks::fs::readFile(path).value_or("<missing>"); }

struct FontInstallation {
  TempDir tmp;
  vks::game::FontLocations at;
  std::string common;  // the game's Data/common/

  // gui2Files: names of gui2 archives the game has in Data/common.
  explicit FontInstallation(std::initializer_list<const char*> gui2Files = {"gui2.pak"}) {
    at.appDir = tmp / "launcher/";
    at.gameDir = tmp / "game/";
    at.configDir = tmp / "appdata/Orvex/";
    at.settingsFile = at.appDir + "vks.ini";
    tmp.write("launcher/vks.ini", "[PatchSettings]\r\nPatch=" + at.gameDir + "bin/Orvex.exe\r\n");
    tmp.write("launcher/" + std::string(vks::game::FontLibraryTemplateFile), templateBytes());
    tmp.write("appdata/Orvex/configuser.xml", "<config/>\r\n");
    common = at.gameDir + "Data/common/";
    for (const char* name : gui2Files)
      writeVolume(common + name, {{"fonts/game.ttf", std::string("game font ") + name}});
    writeVolume(common + "projects.pak", {{"world.ini", "world"}});
    tmp.write("game/Data/common/gui2/x.txt", "the game's own gui2 file");
  }

  static std::string templateBytes() { return fileBytes(std::string(VKS_SOURCE_DIR) + "/data/FontLibrary.b1s"); }

  Tree gameData() const { return snapshot(at.gameDir); }
  Tree config() const { return snapshot(at.configDir); }
  std::string key() const { return vks::ini::readString(at.settingsFile, "PatchSettings", "NewFontWAY", "no"); }
  std::string library() const { return fileBytes(vks::game::fontLibraryFile(at.configDir)); }
  bool journalLeft() const { return vks::fs::exists(at.appDir + vks::game::FontInstallJournal); }
  bool stagingLeft() const { return vks::fs::exists(at.appDir + "Temp/FontInstall"); }

  std::string install(const std::string& font, const std::string& face) {
    vks::RunReport quiet;
    return vks::game::installCustomFont(at, font, face, quiet);
  }
};

// Nothing names a font that is not there: a library only beside the recorded
// patch, which holds a font whose face the library names; no journal.
inline void expectNoDanglingFont(const FontInstallation& in, const std::string& where) {
  EXPECT_FALSE(in.journalLeft()) << where;
  if (!vks::fs::fileExists(vks::game::fontLibraryFile(in.at.configDir))) return;
  const std::string patch = in.key();
  ASSERT_TRUE(vks::fs::fileExists(patch)) << where << ": the library names a font, the patch " << patch << " is gone";
  const auto files = readVolume(patch);
  ASSERT_EQ(files.size(), 1u) << where;
  const bool mono = files.begin()->first == "fonts/DejaVuSansMono.ttf";
  EXPECT_EQ(files.begin()->second, fileBytes(mono ? DejaVuSansMono : DejaVuSans)) << where;
  EXPECT_EQ(in.library(),
            vks::game::buildFontLibrary(FontInstallation::templateBytes(), mono ? "DejaVu Sans Mono" : "DejaVu Sans"))
      << where;
}

}  // namespace vks::test
