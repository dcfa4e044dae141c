// The browser's downloads against real HTTP servers on 127.0.0.1 (the
// stand-in site and a small server that lies about lengths) and the test
// MariaDB: the size rules, previews into the cache, installs into FanMods
// with the download counter, hostile archives and an abort mid-batch.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <thread>

#include "TestDatabase.h"
#include "core/mods/ModList.h"
#include "core/online/ModDownload.h"
#include "core/zip/ZipExtract.h"
#include "files/AtomicFile.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "support/ChildProcess.h"
#include "support/KillPoints.h"
#include "support/LoopbackHttp.h"
#include "support/SiteFixture.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "support/ZipFixtures.h"

using namespace vks::online;
namespace stdfs = std::filesystem;

namespace vks::test {

namespace {

const vks::web::FetchOptions Options{"VKS.exe", "Referer: http://127.0.0.1/forum\r\n", 1u << 20};

uint64_t sizeOf(const std::string& url) { return vks::web::getUrlSize(url, Options); }

// Answers that the stand-in site never gives: a body shorter than its
// Content-Length, no Content-Length at all, and a 500 with a length.
class LyingServer {
public:
  explicit LyingServer(std::string body) : body_(std::move(body)) {
    http_.routes().Get("/short.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/zip", [this](size_t, size_t, httplib::DataSink& sink) {
        sink.write(body_.data(), body_.size() - 100);
        return false;  // the connection ends 100 bytes early
      });
    });
    http_.routes().Get("/chunked.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/zip", [this](size_t, httplib::DataSink& sink) {
        sink.write(body_.data(), body_.size());
        sink.done();
        return true;
      });
    });
    http_.routes().Get("/error.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(body_, "application/zip");
    });
    http_.start();
  }
  std::string url(const std::string& path) const { return http_.url(path); }

private:
  std::string body_;
  LoopbackHttp http_;
};

// Cancels at the first chunk once armed, as the Abort button does mid-download.
class AbortingReport : public RecordedRunReport {
public:
  void step(uint64_t count) override {
    RecordedRunReport::step(count);
    if (armed) cancel();
  }
  bool armed = false;
};

bool hasNoFiles(const stdfs::path& dir) {
  if (!stdfs::exists(dir)) return true;
  for (const auto& entry : stdfs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) return false;
  return true;
}

}  // namespace

TEST(DownloadFile, SizeStatusAndLengthRules) {
  Site site;
  site.put("2499.bin", noise(2499));
  site.put("2500.bin", noise(2500));
  LyingServer liar(noise(5000));
  TempDir tmp;
  const struct {
    std::string url;
    DownloadVerdict verdict;
    uint64_t bytes;
  } cases[] = {
      {site.url("2499.bin"), DownloadVerdict::TooSmall, 0},
      {site.url("2500.bin"), DownloadVerdict::Completed, 2500},
      {site.url("missing.bin"), DownloadVerdict::Failed, 0},
      {liar.url("/short.zip"), DownloadVerdict::Failed, 0},
      {liar.url("/chunked.zip"), DownloadVerdict::Failed, 0},
      {liar.url("/error.zip"), DownloadVerdict::Failed, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string target = tmp / ("got" + std::to_string(n++));
    RecordedRunReport report;
    const FileDownload got = downloadFile(c.url, target, Options, &report);
    EXPECT_EQ(got.verdict, c.verdict) << c.url << ": " << got.error;
    EXPECT_EQ(stdfs::exists(target), c.verdict == DownloadVerdict::Completed) << c.url;
    if (c.verdict == DownloadVerdict::Completed) {
      EXPECT_EQ(stdfs::file_size(target), c.bytes);
      EXPECT_EQ(report.total(), c.bytes);
      EXPECT_EQ(report.done(), c.bytes);
    }
    // Nothing but the finished file is ever left in the folder.
    size_t files = 0;
    for (const auto& e : stdfs::directory_iterator(tmp.path())) files += e.path().filename().string().rfind("got", 0) != 0;
    EXPECT_EQ(files, 0u) << c.url;
  }
  EXPECT_EQ(site.server.lastHeader("Referer"), "http://127.0.0.1/forum");
}

TEST(DownloadFile, AnAbortMidDownloadLeavesNoFile) {
  Site site;
  site.put("throttle.txt", "50000");
  site.put("big.zip", noise(400000));
  TempDir tmp;
  AbortingReport report;
  report.armed = true;
  const FileDownload got = downloadFile(site.url("big.zip"), tmp / "big.zip", Options, &report);
  EXPECT_EQ(got.verdict, DownloadVerdict::Aborted);
  EXPECT_LT(got.bytes, 400000u);
  EXPECT_TRUE(hasNoFiles(tmp.path()));
}

TEST(Preview, FetchedIntoTheCacheAndStamped) {
  Site site;
  site.put("prev.zip", buildZip({{"Readme.txt", "A description"}, {"example.jpg", noise(4000), false}}));
  site.put("other.zip", buildZip({{"notes.txt", noise(4000), false}}));
  site.put("evil.zip", buildZip({{"../escaped.txt", noise(4000), false}}));
  TempDir launcher;
  const std::string cache = launcher / "Temp/12";

  PreviewResult r = fetchPreview({cache, 12, site.url("prev.zip"), "5.3.2010"}, sizeOf, Options, nullptr);
  ASSERT_EQ(r.step, PreviewStep::Fetched) << r.error;
  EXPECT_EQ(launcher.read("Temp/12/Readme.txt"), "A description");
  EXPECT_TRUE(stdfs::exists(cache + "/example.jpg"));
  EXPECT_FALSE(stdfs::exists(cache + "/12prev.zip"));
  EXPECT_EQ(vks::ini::readString(cache + "/DateUpdate.ini", "Main", "Date", ""), "5.3.2010");

  const struct {
    std::string link;
    PreviewStep step;
  } failures[] = {
      {site.url("gone.zip"), PreviewStep::LinkBroken},
      {site.url("other.zip"), PreviewStep::NothingToShow},
      {site.url("evil.zip"), PreviewStep::UnpackFailed},
  };
  for (const auto& c : failures) {
    const std::string other = launcher / "Temp/13";
    r = fetchPreview({other, 13, c.link, "1.1.2011"}, sizeOf, Options, nullptr);
    EXPECT_EQ(r.step, c.step) << c.link;
    EXPECT_FALSE(stdfs::exists(other + "/DateUpdate.ini")) << c.link;
    EXPECT_FALSE(stdfs::exists(other + "/13prev.zip")) << c.link;
  }
  EXPECT_FALSE(stdfs::exists(launcher / "Temp/escaped.txt"));
}

// Killed at any moment while unpacking into FanMods, the mod folder is absent
// or whole; a fresh run then installs it whole and leaves no staging behind.
// The same holds when FanMods is another file system than Temp, where the
// unpacked mod can not be renamed across.
void killedInstallLeavesNoHalfMod(bool otherDisk) {
  std::vector<RawZipEntry> entries = {{"Kill Mod/ModName.ini", "[Name]\r\nCaption=Kill Mod\r\n"}};
  for (int i = 0; i < 150; ++i)
    entries.push_back({"Kill Mod/data/f" + std::to_string(i) + ".bin", noise(30000, i + 1), i % 2 == 0});
  TempDir launcher;
  const std::string archive = launcher.write("Temp/down/9.zip", buildZip(entries));
  const std::string fanMods = launcher / "FanMods";
  std::optional<TmpfsMount> disk;
  if (otherDisk) {
    disk.emplace(fanMods);
    if (!disk->mounted()) GTEST_SKIP() << disk->error();
  }
  stdfs::create_directories(fanMods);
  auto wholeOrAbsent = [&](bool mustExist) {
    const stdfs::path mod = fanMods + "/Kill Mod";
    if (!stdfs::exists(mod)) return !mustExist;
    for (const auto& e : entries)
      if (launcher.read("FanMods/" + e.name) != e.data) return false;
    return true;
  };
  auto install = [&] {
    // Each placing held a moment, so that the kills reach the mod's move
    // into FanMods, not only the much longer unpacking.
    vks::files::setPlacementHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    if (!unpackIntoFanMods(archive, fanMods, nullptr).empty()) ::_exit(4);
  };
  int broken = 0;
  const int cuts = killsThatCut({
      .run = install,
      .check =
          [&] {
            broken += !wholeOrAbsent(false);
            ASSERT_EQ(unpackIntoFanMods(archive, fanMods, nullptr), "");
            broken += !wholeOrAbsent(true);
            std::vector<std::string> others;
            for (const auto& e : stdfs::directory_iterator(fanMods))
              if (e.path().filename() != "Kill Mod") others.push_back(e.path().filename().string());
            EXPECT_EQ(others, std::vector<std::string>{}) << "staging left behind";
            stdfs::remove_all(fanMods + "/Kill Mod");
          },
      // The install unpacks into a staging folder in FanMods and removes it when done.
      .cut = [&](pid_t) {
        for (const auto& e : stdfs::directory_iterator(fanMods)) {
          std::error_code ec;
          if (vks::files::isStagingFolderName(e.path().filename().string()) && !stdfs::is_empty(e.path(), ec) && !ec)
            return true;
        }
        return false;
      },
      .points = 30,
      .wanted = 6,
  });
  EXPECT_EQ(broken, 0);
  EXPECT_GT(cuts, 5) << "too few kills cut the install";
}

TEST(UnpackIntoFanMods, AKilledInstallLeavesNoHalfMod) { killedInstallLeavesNoHalfMod(false); }

TEST(UnpackIntoFanMods, AKilledInstallOntoAnotherFileSystemLeavesNoHalfMod) { killedInstallLeavesNoHalfMod(true); }

// A destination that does not fit stops the install before its first write:
// the mod's own new folder does not appear, a shared file is not replaced, and
// the error (shown in the box) says why. On FanMods of another file system a
// mod that fits lands whole: a new folder and a file into an existing one.
TEST(UnpackIntoFanMods, AConflictAnywhereChangesNothing) {
  for (const bool otherDisk : {false, true}) {
    SCOPED_TRACE(otherDisk ? "FanMods on another file system" : "FanMods beside Temp");
    TempDir launcher;
    const std::string fanMods = launcher / "FanMods";
    std::optional<TmpfsMount> disk;
    if (otherDisk) {
      disk.emplace(fanMods);
      if (!disk->mounted()) GTEST_SKIP() << disk->error();
    }
    launcher.write("FanMods/Shared/a.txt", "old a");
    launcher.write("FanMods/Shared/sub", "a file where a folder belongs");
    const std::string archive = launcher.write("Temp/down/5.zip", buildZip({{"New Mod/ModName.ini", "[Main]\r\n"},
                                                                            {"Shared/a.txt", "new a"},
                                                                            {"Shared/sub/y.txt", "y"}}));
    auto contents = [&] {
      std::map<std::string, std::string> out;
      for (const auto& e : stdfs::recursive_directory_iterator(fanMods))
        out[e.path().string()] = e.is_regular_file() ? *vks::fs::readFile(e.path().string()) : "<dir>";
      return out;
    };
    const auto before = contents();
    std::string error = unpackIntoFanMods(archive, fanMods, nullptr);
    EXPECT_NE(error.find("A file is where the folder " + fanMods + "/Shared/sub belongs"), std::string::npos) << error;
    EXPECT_EQ(contents(), before);

    const std::string fitting = launcher.write("Temp/down/6.zip", buildZip({{"New Mod/ModName.ini", "[Main]\r\n"},
                                                                            {"New Mod/data/p.bin", noise(3000)},
                                                                            {"Shared/a.txt", "new a"}}));
    error = unpackIntoFanMods(fitting, fanMods, nullptr);
    EXPECT_EQ(error, "");
    auto expected = before;
    expected[fanMods + "/Shared/a.txt"] = "new a";
    expected[fanMods + "/New Mod"] = "<dir>";
    expected[fanMods + "/New Mod/ModName.ini"] = "[Main]\r\n";
    expected[fanMods + "/New Mod/data"] = "<dir>";
    expected[fanMods + "/New Mod/data/p.bin"] = noise(3000);
    EXPECT_EQ(contents(), expected);
  }
}

// What a FanMods folder holds: each file's bytes, "<dir>" for a folder;
// staging folders of installs aside.
std::map<std::string, std::string> fanModsTree(const std::string& fanMods) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(fanMods, ec); it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(fanMods).string();
    if (vks::files::isStagingFolderName(rel.substr(0, rel.find('/')))) continue;
    out[rel] = it->is_directory() ? "<dir>" : *vks::fs::readFile(it->path().string());
  }
  return out;
}

bool holdsStaging(const std::string& fanMods) {
  for (const auto& e : stdfs::directory_iterator(fanMods))
    if (vks::files::isStagingFolderName(e.path().filename().string())) return true;
  return false;
}

// Where the child waits to be killed: after that many renames of the placing.
class StopAfter : SharedState<std::atomic<long>> {
public:
  void set(long n) { *state_ = n; }
  long get() const { return *state_; }
};

// A reinstall over a mod that is there: the new folder moves in whole, the
// existing Shared gets its files one by one. Killed after any rename of
// that, the next start (the mod scan) leaves FanMods wholly as an install
// that was not cut leaves it: every folder wholly new, none half old.
TEST(UnpackIntoFanMods, AMergeKilledAtAnyFileIsFinishedByTheNextStart) {
  TempDir launcher;
  const std::string fanMods = launcher / "FanMods";
  constexpr int SharedFiles = 12;
  std::vector<RawZipEntry> entries = {{"New Mod/ModName.ini", "[Name]\r\nCaption=New Mod\r\n"},
                                      {"New Mod/common/x.p0x", noise(3000)}};
  for (int i = 0; i < SharedFiles; ++i)
    entries.push_back({"Shared/f" + std::to_string(i) + ".bin", "new " + std::to_string(i)});
  entries.push_back({"Shared/sub/deep.txt", "new deep"});
  const std::string archive = launcher.write("Temp/down/7.zip", buildZip(entries));
  auto oldWorld = [&] {
    stdfs::remove_all(fanMods);
    for (int i = 0; i < SharedFiles; ++i) launcher.write("FanMods/Shared/f" + std::to_string(i) + ".bin", "old");
    launcher.write("FanMods/Shared/sub/deep.txt", "old deep");
    launcher.write("FanMods/Shared/kept.txt", "not in the archive");
    launcher.write("FanMods/Old Mod/common/y.p0x", noise(2600));
  };
  oldWorld();
  const auto before = fanModsTree(fanMods);
  ASSERT_EQ(unpackIntoFanMods(archive, fanMods, nullptr), "");
  const auto whole = fanModsTree(fanMods);
  const long renames = 1 + SharedFiles + 1;  // New Mod whole, then each file of Shared

  SharedProgress placed;
  StopAfter stopAfter;
  KillWork work{
      .run =
          [&] {
            vks::files::setPlacementHook([&] {
              placed.mark();
              if (placed.count() == stopAfter.get())
                for (;;) ::pause();
            });
            if (!unpackIntoFanMods(archive, fanMods, nullptr).empty()) ::_exit(4);
          },
      .check = {},
      .cut = [&](pid_t) { return placed.count() == stopAfter.get(); },
      .prepare = oldWorld,
  };
  for (long k = 1; k < renames; ++k) {
    SCOPED_TRACE("killed after rename " + std::to_string(k));
    stopAfter.set(k);
    const KillRound round = runRound(work, KillAt::Evidence, Micros(0), renames);
    ASSERT_EQ(round.outcome, KillRound::Killed);
    EXPECT_TRUE(round.cut);
    EXPECT_EQ(placed.count(), k);
    // The kill cut the placing: FanMods is neither as before nor as after.
    EXPECT_NE(fanModsTree(fanMods), before);
    EXPECT_NE(fanModsTree(fanMods), whole);
    const vks::mods::ModScan scan = vks::mods::ScanModFolders(launcher.path());
    EXPECT_EQ(scan.Unfinished, std::vector<std::string>{});
    EXPECT_EQ(fanModsTree(fanMods), whole);
    EXPECT_FALSE(holdsStaging(fanMods)) << "staging left behind";
    std::vector<std::string> listed;
    for (const auto& mod : scan.Mods) listed.push_back(mod.Dir);
    EXPECT_EQ(listed.size(), 2u);
  }
}

// A staging folder is stale when no live run holds its lock, whatever number
// or name it has: a number of a process that runs now (pid 1, this test's
// own) keeps nothing. A folder a live run holds, in another process, stays
// until that run ends; one it journalled is then finished, on any machine
// that shares the folder.
TEST(UnpackIntoFanMods, AStagingFolderIsStaleWhenNoRunHoldsIt) {
  TempDir launcher;
  const std::string fanMods = launcher / "FanMods";
  struct Case {
    std::string name;
    const char* journal;  // nullptr: cut off before its journal
  };
  const Case stale[] = {
      {".vks-unzip-1", nullptr},
      {".vks-unzip-" + std::to_string(::getpid()), nullptr},
      {".vks-unzip-Ab12Cd", nullptr},
      {".vks-unzip-Zz99Yy", "vks-unzip 1\nD Far Mod\nF Far Mod/common/z.p0x\n"},
  };
  for (const auto& c : stale) {
    launcher.write("FanMods/" + c.name + "/files/Far Mod/common/z.p0x", noise(2600));
    if (c.journal) launcher.write("FanMods/" + c.name + "/journal", c.journal);
  }
  // Journalled, but a file now stands where its folder goes: it stays, and the scan says why.
  launcher.write("FanMods/.vks-unzip-B10ckd/files/Blocked/common/b.p0x", noise(2600));
  launcher.write("FanMods/.vks-unzip-B10ckd/journal", "vks-unzip 1\nF Blocked/common/b.p0x\n");
  launcher.write("FanMods/Blocked", "put here after the kill");
  // A live install in another process: its staging is claimed and held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t live = ::fork();
  if (live == 0) {
    vks::files::StagingFolder staging;
    if (!staging.create(fanMods).empty()) ::_exit(2);
    vks::fs::forceDirectories(staging.files() + "/Live Mod/common");
    vks::files::writeFileAtomically(staging.files() + "/Live Mod/common/l.p0x", noise(2600));
    const std::string name = vks::fs::extractFileName(staging.path());
    if (::write(ready[1], name.data(), name.size()) < 0) ::_exit(3);
    for (;;) ::pause();
  }
  vks::test::OwnChild liveChild(live);
  ::close(ready[1]);
  char name[64] = {};
  ASSERT_GT(::read(ready[0], name, sizeof name - 1), 0);
  ::close(ready[0]);
  const std::string liveName = name;

  vks::mods::ModScan scan = vks::mods::ScanModFolders(launcher.path());
  std::set<std::string> left;
  for (const auto& e : stdfs::directory_iterator(fanMods)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Far Mod", "Blocked", ".vks-unzip-B10ckd", liveName}));
  EXPECT_EQ(scan.Unfinished, std::vector<std::string>{"Not a folder: " + fanMods + "/Blocked"});
  EXPECT_TRUE(launcher.read("FanMods/Far Mod/common/z.p0x") == noise(2600));
  ASSERT_EQ(scan.Mods.size(), 1u);
  EXPECT_EQ(scan.Mods[0].Dir, fanMods + "/Far Mod/");

  liveChild.end();
  vks::mods::ScanModFolders(launcher.path());
  left.clear();
  for (const auto& e : stdfs::directory_iterator(fanMods)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Far Mod", "Blocked", ".vks-unzip-B10ckd"}));
}

class ModInstallTest : public ::testing::Test {
protected:
  // A mods row linking to url; its ID.
  long long addMod(const std::string& name, const std::string& url) {
    db.root("INSERT INTO mods (Name, DownLink, Active, downloads) VALUES ('" + name + "','" + url + "',1,10);");
    return std::stoll(db.root("SELECT MAX(ID) FROM mods;"));
  }
  long long downloads(long long id) { return std::stoll(db.root("SELECT downloads FROM mods WHERE ID=" + std::to_string(id) + ";")); }
  void SetUp() override { db.connect(client); }

  TestDatabase db;
  TMysqlClient client;
  TempDir launcher;
  Site site;
};

TEST_F(ModInstallTest, InstallsIntoFanModsAndCountsTheDownload) {
  site.put("files/Good_full.zip", modZip("Good Mod"));
  const long long id = addMod("Good Mod", site.url("files/Good_full.zip"));
  RecordedRunReport report;
  std::vector<std::string> steps;
  InstallHooks hooks;
  hooks.starting = [&](const OnlineModLink& m) { steps.push_back("start " + m.itemText); };
  hooks.extracting = [&] { steps.push_back("extracting"); };
  hooks.extracted = [&] { steps.push_back("extracted"); };
  const InstallResult r = installOnlineMod({id, " Good Mod", site.url("files/Good_full.zip")}, launcher.path(), sizeOf,
                                           Options, &client, &report, hooks);
  ASSERT_EQ(r.step, InstallStep::Installed) << r.error;
  EXPECT_TRUE(r.counted);
  EXPECT_EQ(steps, (std::vector<std::string>{"start  Good Mod", "extracting", "extracted"}));
  EXPECT_EQ(launcher.read("FanMods/Good Mod/data/patch.bin"), noise(6000));
  EXPECT_FALSE(stdfs::exists(launcher / ("Temp/down/" + std::to_string(id) + ".zip")));
  EXPECT_EQ(downloads(id), 11);
  EXPECT_EQ(report.done(), report.total());
}

// FanMods on another disk than the launcher's Temp, as a mount or as a link
// to a folder there: the mod lands whole and is counted, and neither the
// download nor a staging folder stays.
TEST_F(ModInstallTest, InstallsIntoFanModsOnAnotherFileSystem) {
  site.put("files/Far_full.zip", modZip("Far Mod"));
  const long long id = addMod("Far Mod", site.url("files/Far_full.zip"));
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "FanMods a link to another disk" : "FanMods mounted");
    TempDir player;
    TmpfsMount disk(throughLink ? player / "disk" : player / "FanMods");
    if (!disk.mounted()) GTEST_SKIP() << disk.error();
    const std::string fanModsOnDisk = throughLink ? player / "disk/Mods" : player / "FanMods";
    stdfs::create_directories(fanModsOnDisk);
    if (throughLink) stdfs::create_directory_symlink(fanModsOnDisk, player / "FanMods");
    const long long before = downloads(id);
    const InstallResult r =
        installOnlineMod({id, " Far Mod", site.url("files/Far_full.zip")}, player.path(), sizeOf, Options, &client,
                         nullptr);
    ASSERT_EQ(r.step, InstallStep::Installed) << r.error;
    EXPECT_EQ(*vks::fs::readFile(fanModsOnDisk + "/Far Mod/data/patch.bin"), noise(6000));
    EXPECT_EQ(downloads(id), before + 1);
    std::vector<std::string> inFanMods;
    for (const auto& e : stdfs::directory_iterator(fanModsOnDisk)) inFanMods.push_back(e.path().filename().string());
    EXPECT_EQ(inFanMods, std::vector<std::string>{"Far Mod"});
    EXPECT_TRUE(hasNoFiles(player / "Temp/down"));
  }
}

TEST_F(ModInstallTest, HostileOrLyingArchivesLandNothingAndCountNothing) {
  const std::string pad = noise(4000);
  const struct {
    const char* name;
    std::string zip;
  } archives[] = {
      {"parent", buildZip({{"Mod/ok.txt", pad, false}, {"../outside.txt", "x"}})},
      {"absolute", buildZip({{"Mod/ok.txt", pad, false}, {"/tmp/vks-absolute.txt", "x"}})},
      {"backslash", buildZip({{"Mod/ok.txt", pad, false}, {"Mod\\..\\..\\outside.txt", "x"}})},
      {"link", buildZip({{"Mod/ok.txt", pad, false}, {"Mod/link", "/etc", false, 0120777}})},
      {"lying size", buildZip({{"Mod/ok.txt", pad, false}, {"Mod/big.bin", noise(5000), true, 0100644, 100}})},
      {"bad crc", buildZip({{"Mod/ok.txt", pad, false}, {"Mod/crc.bin", noise(3000), false, 0100644, -1, 1234}})},
      {"case twins", buildZip({{"Mod/ok.txt", pad, false}, {"Mod/OK.TXT", "x"}})},
      {"no zip", noise(5000)},
  };
  for (const auto& a : archives) {
    site.put(std::string("files/") + a.name + ".zip", a.zip);
    const std::string url = site.url(std::string("files/") + a.name + ".zip");
    const long long id = addMod(a.name, url);
    const InstallResult r = installOnlineMod({id, a.name, url}, launcher.path(), sizeOf, Options, &client, nullptr);
    EXPECT_EQ(r.step, InstallStep::UnpackFailed) << a.name;
    EXPECT_FALSE(r.error.empty()) << a.name;
    EXPECT_FALSE(r.counted) << a.name;
    EXPECT_EQ(downloads(id), 10) << a.name;
    EXPECT_TRUE(hasNoFiles(launcher / "FanMods")) << a.name;
    EXPECT_TRUE(hasNoFiles(launcher / "Temp")) << a.name;
  }
  EXPECT_FALSE(stdfs::exists(launcher / "outside.txt"));
  EXPECT_FALSE(stdfs::exists("/tmp/vks-absolute.txt"));
}

TEST_F(ModInstallTest, ABatchReportsEachFailureAndGoesOn) {
  site.put("files/A_full.zip", modZip("Mod A"));
  site.put("files/Evil_full.zip", buildZip({{"Evil/ok.txt", noise(4000), false}, {"../x", "x"}}));
  site.put("files/Tiny_full.zip", buildZip({{"Tiny/ok.txt", "x"}}));
  site.put("files/C_full.zip", modZip("Mod C"));
  const std::vector<OnlineModLink> mods = {
      {addMod("Gone", site.url("files/Gone_full.zip")), " Gone", site.url("files/Gone_full.zip")},
      {addMod("Mod A", site.url("files/A_full.zip")), " Mod A", site.url("files/A_full.zip")},
      {addMod("Evil", site.url("files/Evil_full.zip")), " Evil", site.url("files/Evil_full.zip")},
      {addMod("Tiny", site.url("files/Tiny_full.zip")), " Tiny", site.url("files/Tiny_full.zip")},
      {addMod("Mod C", site.url("files/C_full.zip")), " Mod C", site.url("files/C_full.zip")},
  };
  std::vector<std::pair<std::string, InstallStep>> finished;
  InstallHooks hooks;
  hooks.finished = [&](const OnlineModLink& m, const InstallResult& r) { finished.emplace_back(m.itemText, r.step); };
  RecordedRunReport report;
  const BatchResult batch = installOnlineMods(mods, launcher.path(), sizeOf, Options, &client, report, hooks);
  EXPECT_EQ(batch.installed, 2);
  EXPECT_EQ(batch.failed, 3);
  EXPECT_TRUE(batch.offerRestart());
  EXPECT_EQ(finished, (std::vector<std::pair<std::string, InstallStep>>{{" Gone", InstallStep::LinkBroken},
                                                                         {" Mod A", InstallStep::Installed},
                                                                         {" Evil", InstallStep::UnpackFailed},
                                                                         {" Tiny", InstallStep::NotDownloaded},
                                                                         {" Mod C", InstallStep::Installed}}));
  EXPECT_EQ((std::vector<long long>{downloads(mods[0].id), downloads(mods[1].id), downloads(mods[2].id),
                                    downloads(mods[3].id), downloads(mods[4].id)}),
            (std::vector<long long>{10, 11, 10, 10, 11}));
  EXPECT_TRUE(stdfs::exists(launcher / "FanMods/Mod A/ModName.ini"));
  EXPECT_TRUE(stdfs::exists(launcher / "FanMods/Mod C/ModName.ini"));

  // Nothing installed: no restart to offer.
  const BatchResult none = installOnlineMods({mods[0], mods[2]}, launcher.path(), sizeOf, Options, &client, report);
  EXPECT_EQ(none.installed, 0);
  EXPECT_FALSE(none.offerRestart());
}

TEST_F(ModInstallTest, AbortInTheSecondOfThreeKeepsTheFirstAndStartsNoThird) {
  Site slow;
  slow.put("throttle.txt", "50000");
  slow.put("files/B_full.zip", modZip("Mod B", 400000));
  site.put("files/A_full.zip", modZip("Mod A"));
  site.put("files/C_full.zip", modZip("Mod C"));
  const std::vector<OnlineModLink> mods = {
      {addMod("Mod A", site.url("files/A_full.zip")), " Mod A", site.url("files/A_full.zip")},
      {addMod("Mod B", slow.url("files/B_full.zip")), " Mod B", slow.url("files/B_full.zip")},
      {addMod("Mod C", site.url("files/C_full.zip")), " Mod C", site.url("files/C_full.zip")},
  };
  AbortingReport report;
  std::vector<std::string> started;
  InstallHooks hooks;
  hooks.starting = [&](const OnlineModLink& m) {
    started.push_back(m.itemText);
    report.armed = m.itemText == " Mod B";
  };
  const BatchResult batch = installOnlineMods(mods, launcher.path(), sizeOf, Options, &client, report, hooks);
  EXPECT_TRUE(batch.aborted);
  EXPECT_EQ(batch.installed, 1);
  EXPECT_FALSE(batch.offerRestart());
  EXPECT_EQ(started, (std::vector<std::string>{" Mod A", " Mod B"}));
  EXPECT_TRUE(stdfs::exists(launcher / "FanMods/Mod A/ModName.ini"));
  EXPECT_FALSE(stdfs::exists(launcher / "FanMods/Mod B"));
  EXPECT_FALSE(stdfs::exists(launcher / "FanMods/Mod C"));
  EXPECT_TRUE(hasNoFiles(launcher / "Temp/down"));
  EXPECT_EQ(downloads(mods[0].id), 11);
  EXPECT_EQ(downloads(mods[1].id), 10);
  EXPECT_EQ(downloads(mods[2].id), 10);
}

}  // namespace vks::test
