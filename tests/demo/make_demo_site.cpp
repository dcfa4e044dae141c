// The demo site's side of the online mod database: the connection text page
// and the preview and full archives of the sample mods of db/sample_mods.sql.
//   vks_make_demo_site <site folder> <host;port;user;password;database>
#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/online/Cipher.h"
#include "core/pak/PakWriter.h"
#include "support/FileTree.h"
#include "support/ZipFixtures.h"

namespace stdfs = std::filesystem;

namespace {

// Creates any missing parent folders first, then writes the bytes in binary mode and replaces an
// earlier file, so the tool can be run again on the same site folder.
void writeFile(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Renders a 320x240 picture in the given colour with the caption in white bold 18 point, then
// encodes it as JPEG at quality 90 into memory, so it can go straight into a zip entry without a
// temporary file.
std::string jpeg(const QColor& colour, const QString& caption) {
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(18);
  font.setBold(true);
  painter.setFont(font);
  // The rectangle is shrunk by 10 pixels on each side to 300x220, so a long name that wraps keeps
  // a margin from the edges.
  painter.drawText(image.rect().adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap, caption);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 90);
  return bytes.toStdString();
}

// Bytes that do not compress: the data of a bigger mod.
std::string payload(size_t size, unsigned seed) {
  // A seeded generator gives the same bytes for the same seed and size, so the archives come out
  // alike on every run; each byte keeps the low 8 bits of one draw.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// A patch archive (what makes a folder a mod) holding one data file.
std::string patchArchive(const stdfs::path& scratch, const std::string& name, const std::string& data) {
  // Packs through files under scratch: the data goes in as mods/<name>.dat, is packed into
  // <name>.p0x beside it, and is read back into memory; then the source folder and the volume are
  // deleted, while scratch itself is removed by main after the loop.
  const stdfs::path source = scratch / ("src-" + name);
  writeFile(source / "mods" / (name + ".dat"), data);
  const stdfs::path volume = scratch / (name + ".p0x");
  vks::pak::PakWriter::PackFolder(source.string() + "/", volume.string());
  std::string bytes = vks::test::readAll(volume);
  stdfs::remove_all(source);
  stdfs::remove(volume);
  return bytes;
}

struct SampleMod {
  const char* name;
  QColor colour;
  const char* readme;
  // Size of the random payload packed into the mod's patch archive; since that data does not
  // compress, it sets roughly how big the full zip becomes.
  size_t dataBytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vks_make_demo_site <site folder> <host;port;user;password;database>\n");
    return 2;
  }
  // The offscreen platform lets the pictures be drawn with fonts on a machine without a display;
  // the QGuiApplication must exist before jpeg() paints any text.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const stdfs::path site = argv[1];
  // The connection argument is stored only in encrypted form under the default connection key.
  writeFile(site / "db_inf.tr.txt", Encrypt(argv[2], vks::online::DefaultConnectionTextKey));

  const SampleMod mods[] = {
      {"Better Torches", QColor(0x9a, 0x4a, 0x10), "Torches that burn twice as long and light the whole street.", 200000},
      {"Northern Armour Pack", QColor(0x40, 0x50, 0x68), "Twelve armour sets of the northern clans, with their own texts.",
       3000000},
      {"Quiet Nights", QColor(0x18, 0x20, 0x40), "No more barking dogs and bells between midnight and dawn.", 50000},
      {"Merchant Prices Rebalanced", QColor(0x60, 0x50, 0x18), "Prices that follow the season and the town's wealth.",
       20000},
      {"Orvex Bestiary Texts", QColor(0x30, 0x58, 0x30), "Descriptions of every creature of the bestiary.", 80000},
      {"Unfinished Quest Line", QColor(0x50, 0x20, 0x20), "Waits for a moderator.", 10000},
  };
  // Incremented after each mod, so the first mod's payload uses seed 1, the second seed 2, and no
  // two mods carry the same data.
  unsigned seed = 1;
  for (const auto& mod : mods) {
    std::string base = mod.name;
    // Spaces become underscores for file and folder names, e.g. "Better Torches" gives
    // files/Better_Torches_prev.zip and files/Better_Torches_full.zip.
    for (char& c : base) c = c == ' ' ? '_' : c;
    const std::string picture = jpeg(mod.colour, mod.name);
    const std::string readme = std::string(mod.readme) + "\r\nMore on the forum: www.zandrel-mods.net\r\n";
    writeFile(site / "files" / (base + "_prev.zip"),
              vks::test::buildZip({{"Readme.txt", readme}, {"example.jpg", picture, false}}));
    // The full zip puts everything under one folder named by the base, with the caption in
    // ModName.ini keeping the original spaced name and the patch archive under common/.
    writeFile(site / "files" / (base + "_full.zip"),
              vks::test::buildZip({{base + "/ModName.ini", std::string("[Name]\r\nCaption=") + mod.name + "\r\n"},
                                   {base + "/readme.txt", readme},
                                   {base + "/example.jpg", picture, false},
                                   {base + "/common/" + base + ".p0x",
                                    patchArchive(site / "scratch", base, payload(mod.dataBytes, seed++)), false}}));
  }
  stdfs::remove_all(site / "scratch");
  // Prints the site folder as given on the command line, not made absolute.
  std::printf("%s\n", site.c_str());
  return 0;
}
