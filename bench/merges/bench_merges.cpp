// Times the string-table merge of a mod that translates a whole table
// (rows x 6 languages) against references measured in the same run:
//   1. the held merge (parse both ini forms, merge, one atomic write) against
//      a plain read-modify-write of the same table in memory (a map from key
//      to line, values replaced, written once);
//   2. the old key-by-key way (every key rewrites the file), timed on a
//      sample of keys and scaled to the whole table;
//   3. the whole string stage (extract, Pellwick, OrvexCSV, merge, Quarnel,
//      pack) with a mod of a few thousand keys against one OrvexTAB run on
//      the same table, the floor of any conversion.
// Prints times, ratios and peak memory against the table's size.
// "--prepare DIR ROWS KEYS" lays out the stage's folders only, and
// "--stage DIR" runs the stage on them (to profile it alone).
#include "converters/TabFormat.h"
#include "core/RunReport.h"
#include "files/AtomicFile.h"
#include "core/mods/HeldIniFile.h"
#include "core/mods/MergeTools.h"
#include "core/mods/ModRecords.h"
#include "core/mods/StringTableMerge.h"
#include "core/pak/PakWriter.h"
#include "platform/ini.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kApp = std::string(VKS_LAUNCHER_DIR) + "/";
const char* const kLanguages[] = {"English", "German", "French", "Italian", "Spanish", "Russian"};

double millis(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double best(int repeats, const std::function<void()>& run) {
  double b = 1e300;
  for (int i = 0; i < repeats; ++i) b = std::min(b, millis(run));
  return b;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string rowText(size_t row, const char* language) {
  return std::string(language) + " text of row " + std::to_string(row) + ", long enough to look like a line of dialogue.";
}

std::string gameTable(size_t rows) {
  vks::tables::TabTable table;
  table.timeStamp = 133485120000000000ULL;
  vks::tables::TabColumn id{u"ID", {}};
  for (size_t r = 0; r < rows; ++r) id.values.push_back(QString("KEY_%1").arg(r).toStdU16String());
  table.columns.push_back(std::move(id));
  for (const char* language : kLanguages) {
    vks::tables::TabColumn column{QString(language).toStdU16String(), {}};
    for (size_t r = 0; r < rows; ++r) column.values.push_back(QString::fromStdString(rowText(r, language)).toStdU16String());
    table.columns.push_back(std::move(column));
  }
  return vks::tables::WriteTab0(table);
}

std::string modCsv(size_t keys) {
  std::string text = "ID\tGerman\r\n";
  for (size_t r = 0; r < keys; ++r) text += "KEY_" + std::to_string(r) + "\tNeuer Text der Zeile " + std::to_string(r) + "\r\n";
  return text;
}

// The reference: the German section's lines in a map, values replaced, the file written once.
void plainReadModifyWrite(const std::string& gameIni, const std::vector<std::pair<std::string, std::string>>& changes,
                          const std::string& out) {
  std::string text = readBytes(gameIni);
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end == std::string::npos ? text.size() : end + 2;
  }
  std::unordered_map<std::string, size_t> german;
  bool inGerman = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '[') inGerman = lines[i] == "[German]";
    else if (inGerman) german.emplace(lines[i].substr(0, lines[i].find('=')), i);
  }
  for (const auto& [key, value] : changes) lines[german.at(key)] = key + "=\t" + value;
  std::string result;
  for (const auto& l : lines) result += l + "\r\n";
  vks::files::writeFileAtomically(out, result);
}

long peakKiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// A game whose strings.pak holds the table, a mod of keys German texts, a launcher folder.
static void prepareStage(const std::string& d, const std::string& tab, size_t keys) {
  const std::string game = d + "game/";
  writeBytes(game + "Data/ini/ConfigDefault.xml",
             "<options\r\n>\r\n<Language\r\n    SubtitleLanguage=\"German\"\r\n>\r\n</Language>\r\n</options>\r\n");
  writeBytes(d + "strings-src/text.tab", tab);
  stdfs::create_directories(game + "Data/compiled");
  vks::pak::PakWriter::PackFolder(d + "strings-src/", game + "Data/compiled/strings.pak");
  writeBytes(d + "mod/textMod_German.csv", modCsv(keys));
  stdfs::create_directories(d + "app");
}

// The whole string stage on the folders main() laid out; prints its time and peak memory.
int runStage(const std::string& d) {
  vks::RecordedRunReport report;
  bool ok = false;
  double ms = millis([&] {
    vks::mods::TModRecordWriter records(d + "app/", d + "app/saves/");
    records.Open();
    vks::mods::StringTableMerge merge(kApp, d + "game/", report);
    merge.mergeMod(d + "mod/");
    ok = !merge.pack(records).empty();
    records.Close();
  });
  if (!ok) return 1;
  std::printf("%f %ld %ld\n", ms, peakKiB(RUSAGE_SELF), peakKiB(RUSAGE_CHILDREN));
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--stage") return runStage(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "--prepare") {  // a stage's folders for profiling it alone
    prepareStage(stdfs::absolute(argv[2]).string() + "/", gameTable(std::strtoul(argv[3], nullptr, 10)),
                 std::strtoul(argv[4], nullptr, 10));
    return 0;
  }
  const size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40000;
  const size_t stageKeys = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5000;
  const stdfs::path dir = stdfs::temp_directory_path() / ("vks-bench-merges-" + std::to_string(getpid()));
  stdfs::create_directories(dir);
  const std::string d = dir.string() + "/";

  // The game's table and a mod translating every row, both in ini form.
  const std::string tab = gameTable(rows);
  writeBytes(d + "game.tab", tab);
  writeBytes(d + "mod.csv", modCsv(rows));
  if (!vks::mods::runMergeTool(kApp, "Pellwick.exe", d + "game.tab").succeeded() ||
      !vks::mods::runMergeTool(kApp, "OrvexCSV.exe", d + "mod.csv").succeeded() ||
      !vks::mods::runMergeTool(kApp, "Pellwick.exe", d + "mod.tab0").succeeded()) {
    std::fprintf(stderr, "tools failed (build the launcher folder first)\n");
    return 1;
  }
  const size_t iniSize = stdfs::file_size(d + "game.ini");
  setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("table: %zu rows x %zu languages, TAB0 %.1f MiB, ini form %.1f MiB; mod: %zu keys\n", rows,
              std::size(kLanguages), tab.size() / 1048576.0, iniSize / 1048576.0, rows);

  vks::RunReport quiet;
  const double held = best(3, [&] {
    auto target = vks::mods::HeldIniFile::load(d + "game.ini");
    auto source = vks::mods::HeldIniFile::load(d + "mod.ini");
    vks::mods::mergeStringTable(source, target, nullptr, quiet);
    target.save(d + "held.ini");
  });
  std::vector<std::pair<std::string, std::string>> changes;
  {
    auto source = vks::mods::HeldIniFile::load(d + "mod.ini");
    for (const auto& key : source.sectionKeys("German")) changes.emplace_back(key, source.readString("German", key, ""));
  }
  const double plain = best(3, [&] { plainReadModifyWrite(d + "game.ini", changes, d + "plain.ini"); });
  std::printf("held merge of %zu keys:          %9.1f ms\n", rows, held);
  std::printf("plain read-modify-write (ref):   %9.1f ms   ratio %.2f\n", plain, held / plain);

  // Key by key on a sample, scaled to the whole table.
  const size_t sample = std::min<size_t>(100, changes.size());
  stdfs::copy_file(d + "game.ini", d + "keybykey.ini", stdfs::copy_options::overwrite_existing);
  const double keyByKeySample = millis([&] {
    for (size_t i = 0; i < sample; ++i)
      vks::ini::writeString(d + "keybykey.ini", "German", changes[i].first, "\t" + changes[i].second);
  });
  const double perKey = keyByKeySample / double(sample);
  std::printf("key by key: %.1f ms per key, %.0f s for the table   ratio %.0f against the held merge\n", perKey,
              perKey * double(rows) / 1000.0, perKey * double(rows) / held);

  // The whole stage against one OrvexTAB run on the same table.
  prepareStage(d, tab, stageKeys);
  const std::string game = d + "game/";
  // The stage runs in a fresh process of this program, so that its peak memory
  // is its own; stage and floor take turns, so that both see the same load.
  double stage = 1e300, orvexTab = 1e300;
  long stagePeak = 0, toolPeak = 0;
  for (int round = 0; round < 3; ++round) {
    const std::string command = "'" + stdfs::read_symlink("/proc/self/exe").string() + "' --stage '" + d + "'";
    FILE* child = popen(command.c_str(), "r");
    double ms = 0;
    if (!child || std::fscanf(child, "%lf %ld %ld", &ms, &stagePeak, &toolPeak) != 3) {
      std::fprintf(stderr, "stage failed\n");
      return 1;
    }
    pclose(child);
    stdfs::remove(game + "Data/compiled/Strings.p00");  // the next round starts from the same game
    stdfs::remove(d + "app/fdm.dat");
    const double floor = millis([&] { vks::mods::runMergeTool(kApp, "OrvexTAB.exe", d + "game.tab"); });
    std::printf("  round %d: stage %.1f ms, OrvexTAB %.1f ms, ratio %.2f\n", round + 1, ms, floor, ms / floor);
    stage = std::min(stage, ms);
    orvexTab = std::min(orvexTab, floor);
  }
  std::printf("string stage, %zu-key mod:      %9.1f ms\n", stageKeys, stage);
  std::printf("OrvexTAB on the table (floor):   %9.1f ms   ratio %.2f (best of each)\n", orvexTab, stage / orvexTab);
  std::printf("peak memory: stage %.1f MiB, largest tool %.1f MiB; largest table %.1f MiB (%.1fx)\n",
              stagePeak / 1024.0, toolPeak / 1024.0, tab.size() / 1048576.0,
              double(std::max(stagePeak, toolPeak)) * 1024.0 / double(tab.size()));
  stdfs::remove_all(dir);
  return 0;
}
