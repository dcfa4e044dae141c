// The custom font: library bytes, install as the next gui2 patch with its
// record, refusals that change nothing, failures late in the install, and
// the removal (which deletes font patches only).
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>

#include "CustomFontFixture.h"
#include "support/OrdinaryUser.h"

using namespace vks::game;
using namespace vks::test;

namespace {

// Two-byte little-endian length prefix as used by the name fields in the library: 11 gives bytes
// 0x0B, 0x00, and 0xFFFF gives 0xFF, 0xFF. Bits above 16 are dropped, so the cases stop at a
// 0xFFFF-character name.
std::string le16(size_t n) { return std::string{char(n & 0xFF), char(n >> 8)}; }

}  // namespace

// The template holds the face name in two length-prefixed fields, at 2425 and at 2651, each 13
// bytes (2 + 11 for "DejaVu Sans"). The library is the template with both fields replaced, so its
// size is 2730 + 2 * (2 + length): "Arial" gives 2730 + 14 = 2744.
TEST(FontLibrary, NameFieldsReplacedAndTheRestCopied) {
  const std::string templ = FontInstallation::templateBytes();
  ASSERT_EQ(templ.size(), FontTemplateSize);
  struct Case {
    std::string face;
    size_t size;
  } cases[] = {
      {"DejaVu Sans", 2756}, {"Arial", 2744}, {"X", 2736}, {std::string(0xFFFF, 'w'), 2730 + 2 * (2 + 0xFFFF)}};
  for (const auto& c : cases) {
    const std::string lib = buildFontLibrary(templ, c.face);
    ASSERT_EQ(lib.size(), c.size) << c.face.size();
    const std::string field = le16(c.face.size()) + c.face;
    // Start of the new second field: the new first field, then the 213 template bytes between the
    // end of the old first field (2438) and the start of the old second field (2651).
    const size_t second = 2425 + field.size() + (2651 - 2438);
    EXPECT_EQ(lib.substr(0, 2425), templ.substr(0, 2425));
    EXPECT_EQ(lib.substr(2425, field.size()), field);
    EXPECT_EQ(lib.substr(2425 + field.size(), 2651 - 2438), templ.substr(2438, 2651 - 2438));
    EXPECT_EQ(lib.substr(second, field.size()), field);
    // Everything after the template's second field, from 2664 on, must follow unchanged.
    EXPECT_EQ(lib.substr(second + field.size()), templ.substr(2664));
  }
  // Our template names DejaVu Sans: that face gives the template itself.
  EXPECT_EQ(buildFontLibrary(templ, "DejaVu Sans"), templ);
}

// Each case must throw FontInstallError with the listed problem, and a normal return counts as a
// failure. A template one byte short or one byte long is refused, so its length must match
// exactly.
TEST(FontLibrary, RefusesEmptyOrOverlongNamesAndForeignTemplates) {
  const std::string templ = FontInstallation::templateBytes();
  std::string otherField = templ;
  // Sets the low byte of the second field's length to 12 instead of 11. The template then no
  // longer holds the face name of its first field at the expected place, and it is refused.
  otherField[2651] = 12;
  struct Case {
    std::string templ;
    std::string face;
    FontProblem problem;
  } cases[] = {
      {templ, "", FontProblem::NotAFont},
      {templ, std::string(0x10000, 'w'), FontProblem::FaceNameTooLong},
      {templ.substr(0, 2755), "Arial", FontProblem::BadTemplate},
      {templ + "x", "Arial", FontProblem::BadTemplate},
      {otherField, "Arial", FontProblem::BadTemplate},
  };
  for (const auto& c : cases) {
    try {
      buildFontLibrary(c.templ, c.face);
      ADD_FAILURE() << "accepted " << c.face.size() << " / " << c.templ.size();
    } catch (const FontInstallError& e) {
      EXPECT_EQ(e.problem, c.problem) << e.what();
    }
  }
}

// A font patch is gui2.p followed by exactly two digits, directly in data/common of this game,
// matched regardless of case. A third digit, a non-digit, another archive name, another folder, a
// subfolder, a ".." step, another root or a bare name all fail.
TEST(FontPatchPath, OnlyGui2NumberedPatchesInDataCommon) {
  FontInstallation in;
  const std::string game = in.at.gameDir;
  struct Case {
    std::string path;
    bool patch;
  } cases[] = {
      {game + "data/common/gui2.p00", true},      {game + "Data/Common/GUI2.P42", true},
      {game + "data/common/gui2.p99", true},      {game + "data/common/gui2.pak", false},
      {game + "data/common/gui2.p100", false},    {game + "data/common/gui2.p0x", false},
      {game + "data/common/projects.p00", false}, {game + "data/compiled/gui2.p00", false},
      {game + "data/common/gui2/gui2.p00", false}, {game + "data/common/x/../gui2.p00", false},
      {in.tmp / "elsewhere/data/common/gui2.p00", false}, {"gui2.p00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFontPatch(c.path, game), c.patch) << c.path;
}

// The patch takes the number after the highest gui2 patch present, or p00 when there is none (with
// or without gui2.pak), and the record holds its full path.
TEST(FontInstall, NextGui2PatchHoldsTheFontAloneAndIsRecorded) {
  struct Case {
    std::initializer_list<const char*> gameArchives;
    const char* patch;
  } cases[] = {
      {{"gui2.pak"}, "gui2.p00"},
      {{"gui2.pak", "gui2.p00", "gui2.p01"}, "gui2.p02"},
      {{}, "gui2.p00"},  // a patch even where the game has no gui2.pak
  };
  for (const auto& c : cases) {
    FontInstallation in(c.gameArchives);
    const Tree before = in.gameData();
    const std::string patch = in.install(DejaVuSans, "DejaVu Sans");
    EXPECT_EQ(patch, in.at.gameDir + "data/common/" + c.patch);
    EXPECT_EQ(in.key(), patch);
    // The volume holds the staged font only: no x.txt of the game's gui2 folder.
    EXPECT_EQ(readVolume(patch), (std::map<std::string, std::string>{{"fonts/DejaVuSans.ttf", fileBytes(DejaVuSans)}}));
    EXPECT_EQ(in.library(), buildFontLibrary(FontInstallation::templateBytes(), "DejaVu Sans"));
    // Everything else of the game is as it was, its gui2 folder included.
    Tree after = in.gameData();
    // The new patch must be the only entry added. The Tree key is spelled with the fake game's
    // "Data/common" folder name.
    EXPECT_EQ(after.erase(std::string("Data/common/") + c.patch), 1u);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(in.journalLeft());
    EXPECT_FALSE(in.stagingLeft());
    expectNoDanglingFont(in, c.patch);
  }
}

// The game already has gui2.p00, so the first font takes p01. The second install replaces that
// patch rather than taking p02, and its library grows for the 16-character face: 2730 + 2 * 18 =
// 2766.
TEST(FontInstall, SecondFontReplacesTheFirstAndTakesItsNumber) {
  FontInstallation in({"gui2.pak", "gui2.p00"});
  const std::string first = in.install(DejaVuSans, "DejaVu Sans");
  ASSERT_EQ(vks::fs::extractFileName(first), "gui2.p01");
  const std::string second = in.install(DejaVuSansMono, "DejaVu Sans Mono");
  EXPECT_EQ(second, first);
  EXPECT_EQ(readVolume(second).count("fonts/DejaVuSans.ttf"), 0u);
  EXPECT_EQ(readVolume(second).at("fonts/DejaVuSansMono.ttf"), fileBytes(DejaVuSansMono));
  EXPECT_EQ(in.library().size(), 2730u + 2 * (2 + 16));
  expectNoDanglingFont(in, "second font");
}

// A refused install changes nothing at all, an earlier installation included.
TEST(FontInstall, RefusalsLeaveEverythingAsItWas) {
  struct Case {
    const char* what;
    std::function<void(FontInstallation&)> arrange;
    std::string font;
    std::string face;
    FontProblem problem;
  } cases[] = {
      {"no face name (not a font)", {}, VKS_SOURCE_DIR "/src/core/game/CustomFont.cpp", "", FontProblem::NotAFont},
      {"face name beyond the length field", {}, DejaVuSans, std::string(0x10000, 'n'), FontProblem::FaceNameTooLong},
      {"missing font file", {}, "/nonexistent/font.ttf", "Some Face", FontProblem::FontNotCopied},
      {"font is a folder", {}, VKS_SOURCE_DIR "/data", "Some Face", FontProblem::FontNotCopied},
      {"missing template", [](FontInstallation& in) { std::remove((in.at.appDir + FontLibraryTemplateFile).c_str()); },
       DejaVuSans, "DejaVu Sans", FontProblem::BadTemplate},
  };
  // Each case starts from an earlier install of DejaVu Sans Mono, then snapshots the game, the
  // config folder and the launcher folder. A refusal must therefore leave that earlier
  // installation untouched as well.
  for (const auto& c : cases) {
    FontInstallation in;
    in.install(DejaVuSansMono, "DejaVu Sans Mono");
    // arrange runs after the earlier install, so deleting the template affects only the install
    // that is refused.
    if (c.arrange) c.arrange(in);
    const Tree game = in.gameData(), config = in.config(), launcher = snapshot(in.at.appDir);
    try {
      in.install(c.font, c.face);
      ADD_FAILURE() << c.what << ": installed";
    } catch (const FontInstallError& e) {
      EXPECT_EQ(e.problem, c.problem) << c.what << ": " << e.what();
    }
    EXPECT_EQ(in.gameData(), game) << c.what;
    EXPECT_EQ(in.config(), config) << c.what;
    EXPECT_EQ(snapshot(in.at.appDir), launcher) << c.what;
  }
}

// With gui2.p99 present the next number would be p100, which is not a valid patch name. The free
// names p00..p98 below it are not reused, so the install is refused and leaves no record, library,
// journal or staging behind.
TEST(FontInstall, NoFreePatchNameIsReportedAndNothingNamesAFont) {
  FontInstallation in({"gui2.pak", "gui2.p99"});
  const Tree before = in.gameData();
  try {
    in.install(DejaVuSans, "DejaVu Sans");
    ADD_FAILURE() << "installed";
  } catch (const FontInstallError& e) {
    EXPECT_EQ(e.problem, FontProblem::NoFreePatchName);
  }
  EXPECT_EQ(in.gameData(), before);
  EXPECT_EQ(in.key(), "no");
  EXPECT_FALSE(vks::fs::exists(fontLibraryFile(in.at.configDir)));
  EXPECT_FALSE(in.journalLeft());
  EXPECT_FALSE(in.stagingLeft());
}

// The disk fills up (a file size limit) while the patch or the library is
// written: the install reports the failure and takes back what it wrote.
TEST(FontInstall, WriteFailureLateInTheRunTakesEverythingBack) {
  // A fixed seed makes the noise bytes, and so whether the patch fits under the limit, the same on
  // every run.
  std::mt19937 random(7);
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& ch : s) ch = char(random());
    return s;
  };
  struct Case {
    const char* what;
    size_t fontSize;
    rlim_t limit;
  } cases[] = {
      // Random bytes grow when compressed: the copy fits, the patch does not.
      {"patch", 200000, 200000},
      // A small font: the patch fits, the 2756-byte library does not.
      {"library", 1000, 2000},
  };
  for (const auto& c : cases) {
    FontInstallation in;
    const std::string font = in.tmp.write("fonts/Noise.ttf", noise(c.fontSize));
    const Tree before = in.gameData();
    // The install runs in a forked child so that the file size limit binds only the child, and the
    // parent then checks what is left on disk.
    pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.limit, c.limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // Exit code 10 means the install failed with FontProblem::Failed, 11 means any other
      // FontInstallError and 0 means it succeeded. _exit keeps the child from running the test
      // framework's exit handlers.
      try {
        in.install(font, "Noise");
      } catch (const FontInstallError& e) {
        ::_exit(e.problem == FontProblem::Failed ? 10 : 11);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    // Only a reported Failed passes. A refusal, or an install that fits under the limit, fails the
    // case.
    EXPECT_EQ(WEXITSTATUS(status), 10) << c.what;
    EXPECT_EQ(in.gameData(), before) << c.what;
    EXPECT_EQ(in.key(), "no") << c.what;
    EXPECT_FALSE(vks::fs::exists(fontLibraryFile(in.at.configDir))) << c.what;
    EXPECT_FALSE(in.journalLeft()) << c.what;
    EXPECT_FALSE(in.stagingLeft()) << c.what;
  }
}

// Two installs are followed by one removal. The game then matches its first snapshot byte for
// byte, and the config differs only by the deleted older library and the two data/compiled folders
// the install created.
TEST(FontRemoval, RestoresTheGameAndConfigByteForByte) {
  FontInstallation in({"gui2.pak", "gui2.p00"});
  in.tmp.write("appdata/Orvex/data/library/compiled_fonts.bin", "an older library");
  const Tree game = in.gameData();
  Tree config = in.config();
  in.install(DejaVuSans, "DejaVu Sans");
  in.install(DejaVuSansMono, "DejaVu Sans Mono");
  const FontRemoval removal = removeCustomFont(in.at);
  EXPECT_TRUE(removal.refusedPatch.empty());
  EXPECT_EQ(in.gameData(), game);
  // The older library location is cleaned up too; the folders made stay.
  EXPECT_EQ(config.erase("data/library/compiled_fonts.bin"), 1u);
  Tree configAfter = in.config();
  EXPECT_EQ(configAfter.erase("data/compiled"), 1u);
  EXPECT_EQ(configAfter.erase("data/compiled/library"), 1u);
  EXPECT_EQ(configAfter, config);
  EXPECT_EQ(in.key(), "no");
  EXPECT_FALSE(vks::ini::IniFile(in.at.settingsFile).valueExists("PatchSettings", "NewFontWAY"));
}

// Each named path is refused: gui2.pak has no patch number, the outside copy lies under another
// root, projects.p00 has another name, x.txt sits in a subfolder, and "gui2/../gui2.p00" has a
// ".." step even though it leads to the game's own patch. The file stays, refusedPatch reports the
// path and the key is reset to "no".
TEST(FontRemoval, DeletesNothingButAFontPatchTheRecordNames) {
  FontInstallation in({"gui2.pak", "gui2.p00"});
  const std::string outside = in.tmp.write("elsewhere/data/common/gui2.p00", "not the game's");
  const std::string other = in.tmp.write("game/Data/common/projects.p00", "a mod's patch");
  for (const std::string& named : {in.common + "gui2.pak", outside, other, in.common + "gui2/x.txt",
                                   in.common + "gui2/../gui2.p00"}) {
    vks::ini::writeString(in.at.settingsFile, "PatchSettings", "NewFontWAY", named);
    const Tree game = in.gameData();
    const std::string bytes = fileBytes(named);
    const FontRemoval removal = removeCustomFont(in.at);
    EXPECT_EQ(removal.refusedPatch, named);
    EXPECT_EQ(fileBytes(named), bytes) << named;
    EXPECT_EQ(in.gameData(), game) << named;
    EXPECT_EQ(in.key(), "no") << named;
  }
  // Without an installation there is nothing to delete, and the key goes.
  const Tree game = in.gameData();
  // With the key already "no" there is no path to refuse, so refusedPatch stays empty.
  EXPECT_TRUE(removeCustomFont(in.at).refusedPatch.empty());
  EXPECT_EQ(in.gameData(), game);
}

// The record names a symbolic link in data/common. Removal deletes the link, while the read-only
// file it points to keeps both its bytes and its permissions.
TEST(FontRemoval, APatchThatIsALinkGoesItselfAndWhatItPointsToStays) {
  FontInstallation in;
  const std::string outside = in.tmp.write("elsewhere/precious.bin", "not the game's");
  std::filesystem::permissions(outside, std::filesystem::perms::owner_read);
  const std::string patch = in.common + "gui2.p05";
  std::filesystem::create_symlink(outside, patch);
  vks::ini::writeString(in.at.settingsFile, "PatchSettings", "NewFontWAY", patch);
  removeCustomFont(in.at);
  // symlink_status looks at the link itself, so this checks that the link is gone whether or not
  // its target still exists.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(patch)));
  EXPECT_EQ(fileBytes(outside), "not the game's");
  EXPECT_EQ(std::filesystem::status(outside).permissions(), std::filesystem::perms::owner_read);
}

// The staged font folder, when it cannot be read at the moment it is packed,
// fails the install with its name and the system's reason, and takes
// everything back: no empty gui2 patch goes into the game. Tried as the user
// "nobody" (the superuser reads everything).
TEST(FontInstall, AStagedFolderThatCannotBeReadFailsTheInstallWhole) {
  // Each case breaks the staged folder during the install and expects a Failed error that quotes
  // the broken path and gives the system's reason.
  struct Case {
    const char* what;
    std::function<void(const std::string& staging)> spoil;
    std::string named;  // below the staging folder
    std::string reason;
  } cases[] = {
      {"staged folder renamed away",
       [](const std::string& staging) { std::rename((staging + "gui2").c_str(), (staging + "away").c_str()); },
       "gui2", "The system cannot find the file specified."},
      {"staged fonts folder that may not be read",
       [](const std::string& staging) { ::chmod((staging + "gui2/fonts").c_str(), 0); }, "gui2/fonts",
       "Access is denied."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FontInstallation in;
    const Tree before = in.gameData();
    const std::string staging = in.at.appDir + "Temp/FontInstall/";
    // Spoils the staged folder at the step after the key is written, just
    // before the pack.
    struct SpoilingReport : vks::RunReport {
      std::function<void()> spoil;
      int steps = 0;
      // steps counts every reported step, so spoil runs exactly once, on the fourth.
      void step(uint64_t) override {
        if (++steps == 4) spoil();
      }
    } report;
    report.spoil = [&] { c.spoil(staging); };
    // asOrdinaryUser runs the install as another user and hands back the lambda's string, so the
    // outcome can be checked in this process.
    const std::string outcome = asOrdinaryUser(in.tmp.path(), [&] {
      try {
        installCustomFont(in.at, DejaVuSans, "DejaVu Sans", report);
      } catch (const FontInstallError& e) {
        ::chmod((staging + "gui2/fonts").c_str(), 0755);
        return std::string(e.problem == FontProblem::Failed ? "failed: " : "refused: ") + e.what();
      }
      return std::string("installed");
    });
    EXPECT_NE(outcome.find("failed: "), std::string::npos) << outcome;
    // The error must name the full staged path, in double quotes.
    EXPECT_NE(outcome.find("\"" + staging + c.named + "\""), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(c.reason), std::string::npos) << outcome;
    EXPECT_EQ(in.gameData(), before);
    EXPECT_EQ(in.key(), "no");
    EXPECT_FALSE(vks::fs::exists(fontLibraryFile(in.at.configDir)));
    EXPECT_FALSE(in.journalLeft());
  }
}
