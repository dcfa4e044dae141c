// "Prepare game" killed at many points: a fresh start and "Delete mods from
// game" bring Data back byte for byte and every savegame back to its place.
#include <gtest/gtest.h>

#include "IntegrationFixture.h"
#include "support/KillPoints.h"
#include "support/KillingReport.h"
#include "platform/fs.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <unistd.h>

using namespace vks::mods;
using vks::test::IntegrationInstallation;
using vks::test::Tree;

TEST(IntegrationRunKill, FreshStartAndRemovalRecoverEverything) {
  IntegrationInstallation in;
  const Tree before = in.data();
  const Tree savesBefore = in.liveSaves();
  std::vector<std::pair<std::string, std::string>> mods;
  std::vector<std::string> dirs;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Big" + std::to_string(i);
    dirs.push_back(in.mod(name, {{"common/big.p0x", std::string(4 << 20, char('a' + i))},
                                 {"compiled/strings.p0x", ""}}));
    vks::test::writeVolume(dirs.back() + "compiled/strings.p0x", {{"n" + std::to_string(i) + ".txt", name}});
    mods.emplace_back(name, dirs.back());
  }
  vks::test::writeStringsMod(dirs[0]);
  vks::test::writeWorldDataMod(dirs[1]);
  const auto settings = in.settings(mods);

  // The run leads a process group of its own, so that the tools it started
  // end with it (a killed launcher's tools would end on their own).
  vks::test::SharedProgress progress;
  int checks = 0;
  const int points = 100;
  const int cuts = vks::test::killsThatCut({
      .run =
          [&] {
            vks::test::ProgressReport report(progress);
            if (!RunIntegration(settings, report).Complete()) throw std::runtime_error("the run was not complete");
          },
      .check =
          [&] {
            ++checks;
            auto removed = in.freshStartAndRemoval();
            EXPECT_TRUE(removed.Complete()) << "check " << checks;
            EXPECT_EQ(in.data(), before) << "check " << checks;
            EXPECT_EQ(in.liveSaves(), savesBefore) << "check " << checks;
            EXPECT_FALSE(std::filesystem::exists(in.app + IntegrationJournalName)) << "check " << checks;
          },
      .progress = &progress,
      .points = points,
      .wanted = points / 4,
      .ownGroup = true,
  });
  EXPECT_GE(cuts, points / 4) << "too few kills cut the run";
}

namespace {

// The names in folder that start with prefix and end with suffix.
int countNamed(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    n += name.size() >= prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  return n;
}

// A run that ends complete unless it is killed.
std::function<void()> completeRun(const IntegrationSettings& settings) {
  return [settings] {
    vks::RunReport quiet;
    if (!RunIntegration(settings, quiet).Complete()) throw std::runtime_error("the run was not complete");
  };
}

// A world the run starts from again: no records, no journal, none of the
// run's patches in the game.
void clearRun(IntegrationInstallation& in, const std::string& patchPrefix) {
  for (const char* name : {"fdm.dat", "flm.dat", IntegrationJournalName}) std::filesystem::remove(in.app + name);
  std::filesystem::remove_all(in.saves + "sys");
  const std::string common = in.game.root + "Data/common/";
  std::filesystem::remove_all(common + ".vks-staged");
  for (const auto& e : std::filesystem::directory_iterator(common))
    if (e.path().filename().string().rfind(patchPrefix, 0) == 0) std::filesystem::remove(e.path());
}

}  // namespace

// Lines the removal keeps (files it would not delete) name files still in
// the game: whenever the new record is cut, the next start finds them all.
TEST(IntegrationRunKill, LinesTheRemovalKeepsSurviveACutOfTheNewRecord) {
  IntegrationInstallation in;
  std::vector<std::string> kept;
  for (int i = 0; i < 2000; ++i) kept.push_back(in.tmp / ("elsewhere/kept" + std::to_string(i) + ".p00"));
  const std::string linked = in.game.root + "Data/common/linked.p00";
  ASSERT_EQ(::symlink((in.tmp / "elsewhere/target").c_str(), linked.c_str()), 0);
  kept.push_back(linked);
  const std::string mod = in.mod("Small", {{"common/small.p0x", "small"}});
  const auto settings = in.settings({{"Small", mod}}, false);

  int checks = 0;
  const int cuts = vks::test::killsThatCut({
      .run = completeRun(settings),
      .check =
          [&] {
            ++checks;
            in.freshStart();
            const auto lines = ReadRecordLines(in.app + "fdm.dat");
            const std::set<std::string> recorded(lines.begin(), lines.end());
            size_t lost = 0;
            for (const auto& line : kept) lost += !recorded.count(line);
            EXPECT_EQ(lost, 0u) << "check " << checks << ": kept lines lost";
          },
      // The new record cut while it is written: its temporary beside it,
      // after the removal (which leaves no flm.dat) and the new flm.dat.
      .cut = [&](pid_t child) { return vks::test::writerTemporaryIn(in.app, child) && vks::fs::exists(in.app + "flm.dat"); },
      .prepare =
          [&] {
            clearRun(in, "small.");
            in.tmp.write("launcher/fdm.dat", IntegrationInstallation::lines(kept));
          },
      .points = 24,
      .wanted = 3,
  });
  EXPECT_GE(cuts, 3) << "too few kills cut the new record";
}

// A run cut off in its copy pass: after the next start flm.dat names, in
// list order, exactly the mods with a file in the game.
TEST(IntegrationRunKill, ModsWithFilesInTheGameAreNamedAfterACut) {
  IntegrationInstallation in;
  constexpr int Mods = 150;
  std::vector<std::pair<std::string, std::string>> mods;
  for (int i = 0; i < Mods; ++i) {
    const std::string name = "M" + std::to_string(1000 + i);
    mods.emplace_back(name, in.mod(name, {{"common/" + name + ".p0x", name}}));
  }
  const auto settings = in.settings(mods, false);
  const std::string common = in.game.root + "Data/common/";

  int checks = 0;
  const int cuts = vks::test::killsThatCut({
      .run = completeRun(settings),
      .check =
          [&] {
            ++checks;
            in.freshStart();
            std::vector<std::string> inGame;
            for (const auto& [name, dir] : mods)
              if (vks::fs::readFile(common + name + ".pak").value_or("") == name) inGame.push_back(name);
            EXPECT_EQ(ReadRecordLines(in.app + "flm.dat"), inGame) << "check " << checks;
          },
      // Some of the copies are in place, not all.
      .cut =
          [&](pid_t) {
            const int placed = countNamed(common, "M1", ".pak");
            return placed > 0 && placed < Mods;
          },
      .prepare = [&] { clearRun(in, "M1"); },
      .points = 24,
      .wanted = 3,
  });
  EXPECT_GE(cuts, 3) << "too few kills cut the copy pass";
}

// A run killed the moment the merged patch of the texts, or of the world
// data, is recorded (staged, not yet in place): after the next start
// flm.dat names just the mods whose part is in the game.
TEST(IntegrationRunKill, MergedModsAreNamedOnlyOnceTheirMergedPatchIsIn) {
  struct Case {
    const char* what;
    const char* patch;  // the merged patch the run dies at: its name's start
    const char* folder;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"killed as the texts' patch is recorded", "strings.", "Data/compiled/", {"Patch"}},
      {"killed as the world data's patch is recorded", "projects.", "Data/common/", {"Texts", "Patch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntegrationInstallation in;
    const std::string texts = in.mod("Texts");
    vks::test::writeStringsMod(texts);
    const std::string world = in.mod("World");
    vks::test::writeWorldDataMod(world);
    const std::string patch = in.mod("Patch", {{"common/patch.p0x", "the mod's patch"}});
    const auto settings = in.settings({{"Texts", texts}, {"World", world}, {"Patch", patch}}, false);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      TModRecordWriter::RecordedObserver = [&](const std::vector<std::string>& paths) {
        for (const auto& path : paths)
          if (vks::fs::foldCase(vks::fs::extractFileName(path)).rfind(vks::fs::foldCase(c.patch), 0) == 0)
            ::raise(SIGKILL);
      };
      vks::RunReport quiet;
      RunIntegration(settings, quiet);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::kill(-child, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run never recorded " << c.patch;
    EXPECT_EQ(countNamed(in.game.root + c.folder + ".vks-staged", "", ""), 1) << "the merged patch is not staged";

    in.freshStart();
    EXPECT_EQ(ReadRecordLines(in.app + "flm.dat"), c.named);
    EXPECT_TRUE(in.freshStartAndRemoval(false).Complete());
  }
}
