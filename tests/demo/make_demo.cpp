// Builds a demo installation: a launcher folder with sample mods, a game
// installation and a registry whose install key names that game.
//   vks_make_demo <demo folder>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/pak/PakWriter.h"
#include "platform/registry.h"
#include "support/FakeGame.h"
#include "support/GameDataFixtures.h"
#include "support/LauncherFolder.h"

namespace stdfs = std::filesystem;

namespace {

void writeText(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void writePicture(const stdfs::path& path, const QColor& colour, const QString& caption) {
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(18);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, caption);
  painter.end();
  stdfs::create_directories(path.parent_path());
  image.save(QString::fromStdString(path.string()));
}

// A patch archive packed from a few text files.
void writeArchive(const stdfs::path& volume, const std::map<std::string, std::string>& files) {
  stdfs::path source = volume.parent_path() / (".src-" + volume.filename().string());
  for (const auto& [name, text] : files) writeText(source / name, text);
  stdfs::create_directories(volume.parent_path());
  vks::pak::PakWriter::PackFolder(source.string() + "/", volume.string());
  stdfs::remove_all(source);
}

// Empties the demo folder of an earlier installation; the screenshots that
// the demo scripts saved in it (*.png at its top) stay.
void removeAllButPictures(const stdfs::path& root) {
  std::error_code ec;
  if (!stdfs::is_directory(stdfs::symlink_status(root, ec))) {
    stdfs::remove_all(root);
    return;
  }
  for (const auto& entry : stdfs::directory_iterator(root)) {
    const bool picture = entry.is_regular_file(ec) && !entry.is_symlink(ec) && entry.path().extension() == ".png";
    if (!picture) stdfs::remove_all(entry.path());
  }
}

struct SampleMod {
  const char* folder;
  const char* caption;  // empty: no ModName.ini
  QColor colour;
  const char* readme;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vks_make_demo <demo folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const stdfs::path root = stdfs::absolute(argv[1]);
  removeAllButPictures(root);

  vks::test::FakeGameOptions gameOptions;
  gameOptions.localAppData = (root / "appdata").string();  // the game's config folder, as after a first run
  auto game = vks::test::buildFakeGame((root / "Orvex").string() + "/", gameOptions);
  vks::test::writeGameStrings(game.root);
  vks::test::writeGameWorldData(game.root);

  setenv("VKS_REGISTRY_DIR", (root / "registry").c_str(), 1);
  vks::test::writeInstallKey("\\SOFTWARE\\Brakmoor\\Orvex", game.binDir.substr(0, game.binDir.size() - 1));
  {
    vks::registry::Registry reg;
    reg.openKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", true);
    reg.writeString("Local AppData", (root / "appdata").string());
  }

  vks::test::LauncherFolderOptions options;
  options.realPrograms = true;
  auto launcher = vks::test::buildLauncherFolder((root / "launcher").string() + "/", options);

  const SampleMod mods[] = {
      {"BetterLanterns", "Better Lanterns", QColor(0x8a, 0x5a, 0x1c),
       "Brighter lanterns in every town of Zandrel.\r\nMore about it: www.zandrel-mods.net/lanterns\r\n"},
      {"QuietHarbour", "", QColor(0x1c, 0x4a, 0x6a),
       "The harbour of Vessin without the constant bell.\r\nhttp://www.orvex-world.org/mods/quiet-harbour\r\n"},
      {"OldRoads", "Old Roads of Karth", QColor(0x3c, 0x5a, 0x2c),
       "Restores the old road network between Karth and the northern passes.\r\n"},
  };
  for (const auto& mod : mods) {
    stdfs::path dir = stdfs::path(launcher.dir) / "FanMods" / mod.folder;
    writeArchive(dir / "common" / (std::string(mod.folder) + ".p0x"),
                 {{std::string("mods/") + mod.folder + ".txt", mod.readme}});
    writePicture(dir / "example.jpg", mod.colour, mod.caption[0] ? mod.caption : mod.folder);
    writeText(dir / "readme.txt", mod.readme);
    if (mod.caption[0]) writeText(dir / "ModName.ini", std::string("[Name]\r\nCaption=") + mod.caption + "\r\n");
  }
  // A mod of each merge kind: texts for the string tables, a change to a world-data script.
  const stdfs::path fanMods = stdfs::path(launcher.dir) / "FanMods";
  vks::test::writeStringsMod((fanMods / "LanternTexts").string() + "/");
  writeText(fanMods / "LanternTexts" / "ModName.ini", "[Name]\r\nCaption=Lantern Texts\r\n");
  writeText(fanMods / "LanternTexts" / "readme.txt", "New greetings and the word for lantern, in English and German.\r\n");
  vks::test::writeWorldDataMod((fanMods / "LanternQuest").string() + "/");
  writeText(fanMods / "LanternQuest" / "ModName.ini", "[Name]\r\nCaption=Lantern Quest\r\n");
  writeText(fanMods / "LanternQuest" / "readme.txt", "A higher reward and a second stage for the lantern quest.\r\n");
  // Each also carries a small patch of its own, which is what lists a mod.
  writeArchive(fanMods / "LanternTexts" / "common" / "LanternTexts.p0x",
               {{"mods/LanternTexts.txt", "Lantern Texts\r\n"}});
  writePicture(fanMods / "LanternTexts" / "example.jpg", QColor(0x6a, 0x5a, 0x1c), "Lantern Texts");
  writeArchive(fanMods / "LanternQuest" / "common" / "LanternQuest.p0x",
               {{"mods/LanternQuest.txt", "Lantern Quest\r\n"}});
  writePicture(fanMods / "LanternQuest" / "example.jpg", QColor(0x2c, 0x3c, 0x6a), "Lantern Quest");
  // The cheat panel's base lists and a mod cheat.
  for (const char* list : {"VKS_BASECheats_List.ini", "VKS_BASEHotKeys_List.ini"})
    stdfs::copy_file(stdfs::path(VKS_SOURCE_DIR) / "data" / list, stdfs::path(launcher.dir) / list,
                     stdfs::copy_options::overwrite_existing);
  writeText(fanMods / "BetterLanterns" / "lanterns.chx",
            "[Cheat]\r\nName=cheat_lanterns_all\r\nType=World\r\nDescription=Lights every lantern of the town.\r\n");
  // A mod that only the demo's author has: scripts/demo-author.sh publishes it.
  const stdfs::path authorMod = root / "author-mods" / "KarthBridges";
  writeArchive(authorMod / "common" / "KarthBridges.p0x", {{"mods/KarthBridges.txt", "Stone bridges over the Karth.\r\n"}});
  {
    std::string data(1536 * 1024, '\0');  // does not compress: the archive is about 1.5 MB
    uint32_t x = 2463534242u;
    for (char& c : data) c = static_cast<char>(x ^= x << 13, x ^= x >> 17, x ^= x << 5);
    writeText(authorMod / "common" / "KarthBridges.dat", data);
  }
  writePicture(authorMod / "bridges.jpg", QColor(0x5a, 0x3c, 0x6a), "Bridges of Karth");
  writeText(authorMod / "readme.txt", "Stone bridges over the river Karth, built by the demo's author.\r\n");
  writeText(authorMod / "ModName.ini", "[Name]\r\nCaption=Bridges of Karth\r\n");
  std::printf("%s\n", launcher.exe.c_str());
  return 0;
}
