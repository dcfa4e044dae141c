/*
 * Writes a fake game installation to disk. buildFakeGame fixes every path in a FakeGame first. It
 * then writes the PE executable, launcher.ini, the default settings and the logo list, makes the
 * archive folders and, when asked, the per-user config folder. Last it hands the finished struct
 * to the fillArchives callback. Text files get CR LF line ends through crlf.
 */
#include "support/FakeGame.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vks::test {

namespace {

std::string withSlash(std::string path) {
  // "a" becomes "a/", "a/" stays as it is, and an empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

void writeText(const std::string& path, const std::string& text) {
  // Parent folders are made first, because ofstream does not create them.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream state is checked after writing, so both a failed open and a failed write throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Puts CR before every LF, even one already preceded by CR: "a\r\n" becomes "a\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}


std::string defaultGameSettingsXml() {
  return crlf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<options\n"
      ">\n"
      "<Window\n"
      "    Right=\"1280\"\n"
      "    Bottom=\"720\"\n"
      "    RefreshRate=\"60\"\n"
      "    FullScreen=\"true\"\n"
      ">\n"
      "</Window>\n"
      "<Game\n"
      "    EnableTutorialSystem=\"true\"\n"
      "    RetroQuestMessageSystem=\"false\"\n"
      "    ShowSubtitles=\"true\"\n"
      "    ShowFocusHighlights=\"true\"\n"
      "    ShowFocusNames=\"true\"\n"
      "    AutoSave=\"true\"\n"
      "    Difficulty=\"1\"\n"
      ">\n"
      "<Language\n"
      "    SubtitleLanguage=\"English\"\n"
      "    VoiceLanguage=\"English\"\n"
      ">\n"
      "</Language>\n"
      "</Game>\n"
      "<Render\n"
      "    PostProcessingEnabled=\"true\"\n"
      ">\n"
      "<Shader\n"
      "    EnableErrorMaterial=\"false\"\n"
      ">\n"
      "</Shader>\n"
      "<Shadows\n"
      "    Quality=\"Medium\"\n"
      ">\n"
      "</Shadows>\n"
      "</Render>\n"
      "<Audio\n"
      "    DisableAudio=\"false\"\n"
      "    SpeakerMode=\"Stereo\"\n"
      ">\n"
      "</Audio>\n"
      "<Input\n"
      ">\n"
      "<Mouse\n"
      "    InvertY=\"false\"\n"
      "    InvertX=\"false\"\n"
      ">\n"
      "</Mouse>\n"
      "</Input>\n"
      "</options>\n");
}

FakeGame buildFakeGame(const std::string& rootFolder, const FakeGameOptions& options) {
  FakeGame g;
  g.root = withSlash(rootFolder);
  g.binDir = g.root + "bin/";
  g.exe = g.binDir + "Orvex.exe";
  g.launcherIni = g.binDir + "launcher.ini";
  g.dataCommon = g.root + "Data/common/";
  g.dataCompiled = g.root + "Data/compiled/";
  g.configDefaultXml = g.root + "data/ini/ConfigDefault.xml";
  g.logoIni = g.root + "data/extern/videos/logo.ini";

  writePeImage(g.exe, options.exe);
  writeText(g.launcherIni, crlf("[Launch]\nSkipIntro=0\n"));
  std::filesystem::create_directories(g.dataCommon + "gui2");
  std::filesystem::create_directories(g.dataCompiled);
  // On disk the game has one folder "Data".
  writeText(g.root + "Data/ini/ConfigDefault.xml", defaultGameSettingsXml());
  // Without logo videos the file still exists, with no content.
  writeText(g.root + "Data/extern/videos/logo.ini",
            options.withLogoVideos ? crlf("logo_01.bik\nlogo_02.bik\nlogo_03.bik\n") : std::string());

  // With no local app data, configDir and configUserXml stay empty and withConfigUser has no
  // effect.
  if (!options.localAppData.empty()) {
    g.configDir = withSlash(options.localAppData) + "Orvex/";
    std::filesystem::create_directories(g.configDir);
    if (options.withConfigUser) {
      // Set only when the file is actually written, so an empty configUserXml means there is no
      // such file.
      g.configUserXml = g.configDir + "configuser.xml";
      writeText(g.configUserXml, defaultGameSettingsXml());
    }
  }
  // Runs last, when every folder exists, and receives the complete FakeGame.
  if (options.fillArchives) options.fillArchives(g);
  return g;
}

}  // namespace vks::test
