// Feeds arbitrary record text to the checks the removal makes before it
// deletes anything: a line accepted as a patch must name a file directly in
// the game's Data/common or Data/compiled folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/mods/ModList.h"
#include "core/mods/ModRecords.h"
#include "core/mods/ModRemoval.h"

namespace {

// Runs once per process: it makes a fresh temporary root holding game/Data/common and
// game/Data/compiled, and returns the game folder with a trailing slash.
std::string gameDir() {
  static std::string dir = [] {
    char templ[] = "/tmp/fuzz-fdm.XXXXXX";
    std::string root = ::mkdtemp(templ);
    std::filesystem::create_directories(root + "/game/Data/common");
    std::filesystem::create_directories(root + "/game/Data/compiled");
    return root + "/game/";
  }();
  return dir;
}

// Serves as the check for accepted patch lines, compared in lower case. The line must start with
// the game folder plus data/common/ or data/compiled/, hold no further slash after that prefix,
// and hold no ".." anywhere. For example, game + "Data/common/a.dds" passes, but game +
// "Data/common/sub/a.dds" fails.
bool insideDataFolder(const std::string& line, const std::string& game) {
  const std::string lower = [&] {
    std::string s = line;
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  std::string g = game;
  for (auto& c : g) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* folder : {"data/common/", "data/compiled/"}) {
    const std::string prefix = g + folder;
    if (lower.rfind(prefix, 0) == 0 && lower.find('/', prefix.size()) == std::string::npos &&
        lower.find("..") == std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string game = gameDir();
  // The game folder ends in "game/", so the record file lands at the temporary root, beside game/.
  const std::string record = game + "../fdm.dat";
  {
    FILE* f = std::fopen(record.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const vks::mods::PatchPathRule rule(game);
  for (const auto& line : vks::mods::ReadRecordLines(record)) {
    if (rule.check(line) == vks::mods::PatchPathCheck::Patch && !insideDataFolder(line, game)) std::abort();
    (void)rule.check(game + "Data/common/" + line);
  }
  (void)vks::mods::ExtractURL(text);
  (void)vks::mods::AddressToOpen(text);
  return 0;
}
