/*
 * Tests how the game's settings are tuned: fields are read from the game's defaults and then the
 * user's XML, saved back with one rename, and the user's file is backed up, restored or deleted.
 * The tests also cover the logo video switch and starting the game so that it writes its file.
 * Some tests fork children: one caps the file size so writes fail with EFBIG, and others kill a
 * saving child at timed points. Those tests check that the settings file is either the old text or
 * the new one, and that no ".vks-tmp-" temporary is left behind. Each test builds its own
 * TuneFolder, so the only state they share is the process-wide Windows runner that the last test
 * sets and then clears.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/GameToolsFixtures.h"
#include "core/game/GameSettingsTune.h"
#include "core/game/XmlSettings.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/FakeGame.h"
#include "support/KillPoints.h"
#include "support/TempDir.h"

using namespace vks::game;
using namespace vks::test;

namespace {

// The fields after reading the game's defaults and then the user's file.
TuneFields readBoth(const std::string& defaults, const std::string& user) {
  TuneFields fields;
  readTuneFields(defaults, fields);
  // The user's pass runs second, so only keys present in the user's file overwrite what the
  // defaults pass left.
  readTuneFields(user, fields);
  return fields;
}

// Runs op in a child with files capped at maxBytes (SIGXFSZ ignored, so
// writes fail with EFBIG); the child's exit code.
int inChildWithFileLimit(rlim_t maxBytes, const std::function<int()>& op) {
  // The limit and the signal setting are applied only in the child, so the test process itself can
  // still write files of any size.
  pid_t child = fork();
  if (child == 0) {
    // Without this, going past RLIMIT_FSIZE would kill the child with SIGXFSZ, and the parent
    // would see -1 instead of op's own result.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{maxBytes, maxBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    // 98 marks an exception that op let escape, and 99 would show that op never returned; callers
    // tell these apart from their own codes 0 and 1.
    int code = 99;
    try {
      code = op();
    } catch (...) {
      code = 98;
    }
    // _exit skips the atexit handlers and stdio buffers copied from the parent, so gtest output is
    // not printed twice.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal yields -1, which matches none of the codes above.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The members are initialised in declaration order, so dir exists before both files are written
// into it; backup is only a path, and no file is created there.
struct TuneFolder {
  TempDir dir;
  std::string defaults = dir.write("ConfigDefault.xml", defaultGameSettingsXml());
  std::string user = dir.write("Orvex/configuser.xml", configUserText());
  std::string backup = dir / "Orvex/configusr_backup.xml";
};

}  // namespace

TEST(GameSettingsTune, ReadingPassesFollowTheUsersFileOnlyWhereItHoldsTheKey) {
  TuneFolder f;
  TuneFields fields = readBoth(f.defaults, f.user);
  struct Case {
    const char* key;
    std::string text;
    int item;
    const char* why;
  } cases[] = {
      {"Right", "1920", -1, "user value"},
      {"SpeakerMode", "Stereo", -1, "missing in the user's file: default stays"},
      {"SubtitleLanguage", "", -1, "present but empty: empty field"},
      {"VoiceLanguage", "English", -1, "default"},
      {"EnableTutorialSystem", "", 0, "\"True\" is no value: the default's true stays"},
      {"ShowSubtitles", "", 1, "false"},
      {"FullScreen", "", 1, "false"},
      {"Difficulty", "", 2, "\"2\""},
      {"Quality", "", 0, "\"Off\""},
      {"DisableAudio", "", 1, "true shows Disabled"},
      {"PostProcessingEnabled", "", 1, "false"},
      {"InvertY", "", 1, "default false"},
  };
  // Text settings carry item -1, and choice settings carry empty text, so each case checks both
  // fields.
  for (const Case& c : cases) {
    EXPECT_EQ(fields[c.key].text, c.text) << c.key << ": " << c.why;
    EXPECT_EQ(fields[c.key].item, c.item) << c.key << ": " << c.why;
  }
  // A missing file throws even when the fields passed in are already filled.
  EXPECT_THROW(readTuneFields(f.dir / "missing.xml", fields), std::system_error);
}

TEST(GameSettingsTune, SaveWritesEverySettingInOneRewrite) {
  TuneFolder f;
  // The user's file lacks Input/Mouse and Shader: Save makes them.
  TuneFields fields;
  const std::vector<std::pair<std::string, TuneField>> chosen = {
      {"Right", {" 2560 ", -1}}, {"Bottom", {"1440", -1}}, {"RefreshRate", {"144", -1}},
      {"SpeakerMode", {"Surround", -1}}, {"SubtitleLanguage", {"German", -1}}, {"VoiceLanguage", {"Russian", -1}},
      {"FullScreen", {"", 0}}, {"EnableTutorialSystem", {"", 1}}, {"RetroQuestMessageSystem", {"", 0}},
      {"ShowSubtitles", {"", 0}}, {"ShowFocusHighlights", {"", 1}}, {"ShowFocusNames", {"", 1}},
      {"AutoSave", {"", 1}}, {"Difficulty", {"", 0}}, {"Quality", {"", 3}}, {"EnableErrorMaterial", {"", 0}},
      {"PostProcessingEnabled", {"", 0}}, {"DisableAudio", {"", 0}}, {"InvertY", {"", 0}}, {"InvertX", {"", 1}}};
  for (const auto& [key, field] : chosen) fields[key] = field;

  // renamesInto counts the renames that land on configuser.xml; exactly 1 means the whole save,
  // including the new Input/Mouse and Shader sections, arrives in one step.
  EXPECT_EQ(renamesInto(f.dir / "Orvex", "configuser.xml", [&] { saveTuneFields(f.user, fields); }), 1);
  EXPECT_TRUE(xmlWellFormed(f.user));
  TuneFields back;
  readTuneFields(f.user, back);
  for (const auto& [key, field] : chosen) {
    EXPECT_EQ(back[key].item, field.item) << key;
    // Text values come back trimmed, so " 2560 " reads back as "2560"; choice settings read back
    // with empty text.
    EXPECT_EQ(back[key].text, field.item < 0 ? std::string(field.text == " 2560 " ? "2560" : field.text) : "")
        << key;
  }
  std::string value;
  // Quality item 3 is stored as "High" in the Shadows section, and DisableAudio item 0 is stored
  // as "false".
  EXPECT_TRUE(OXMLReadValue(f.user, "Shadows", "Quality", value));
  EXPECT_EQ(value, "High");
  EXPECT_TRUE(OXMLReadValue(f.user, "Audio", "DisableAudio", value));
  EXPECT_EQ(value, "false") << "Enabled audio is DisableAudio=false";
}

TEST(GameSettingsTune, ComboBoxWithoutSelectionLeavesItsKeyAndFailuresKeepTheFile) {
  TuneFolder f;
  TuneFields fields = readBoth(f.defaults, f.user);
  // Item -1 stands for a combo box with nothing selected.
  fields["ShowFocusNames"].item = -1;
  saveTuneFields(f.user, fields);
  std::string value = "unset";
  // With the key omitted from the file, OXMLReadValue returns false and leaves value as it was.
  EXPECT_FALSE(OXMLReadValue(f.user, "Game", "ShowFocusNames", value));
  EXPECT_EQ(value, "unset");

  // A value that cannot stand in the file: nothing is written at all.
  const std::string before = f.dir.read("Orvex/configuser.xml");
  fields["Right"].text = "12\n34";
  // The newline makes the save throw before anything is written, so the file stays byte for byte
  // the same.
  EXPECT_THROW(saveTuneFields(f.user, fields), std::runtime_error);
  EXPECT_EQ(f.dir.read("Orvex/configuser.xml"), before);
  EXPECT_THROW(saveTuneFields(f.dir / "Orvex/none.xml", fields), std::system_error);
}

TEST(GameSettingsTune, LogoVideos) {
  TempDir dir;
  struct Case {
    const char* content;
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"x", true}, {"logo_01.bik\r\n", true}};
  for (const Case& c : cases) {
    // Removing the file first keeps the previous case from feeding the nullptr "missing" case.
    std::filesystem::remove(dir / "logo.ini");
    if (c.content) dir.write("logo.ini", c.content);
    EXPECT_EQ(logoVideosOn(dir / "logo.ini"), c.on) << (c.content ? c.content : "missing");
  }
  EXPECT_EQ(FileSizeByName(dir / "none"), -1);
  // Turning the videos off leaves an empty file rather than deleting it: its size is 0, not the -1
  // that FileSizeByName gives for a missing file.
  writeLogoVideos(dir / "logo.ini", false);
  EXPECT_EQ(FileSizeByName(dir / "logo.ini"), 0);
  writeLogoVideos(dir / "logo.ini", true);
  EXPECT_EQ(dir.read("logo.ini"), "logo_01.bik\r\nlogo_02.bik\r\nlogo_03.bik\r\n");
  EXPECT_THROW(writeLogoVideos(dir / "no/folder/logo.ini", true), std::system_error);
}

TEST(GameSettingsTune, BackupIsMadeOnceAndRestoreGoesThroughARename) {
  TuneFolder f;
  const std::string first = f.dir.read("Orvex/configuser.xml");
  ASSERT_TRUE(ensureConfigBackup(f.user, f.backup));
  f.dir.write("Orvex/configuser.xml", "changed");
  // The backup already exists, so it must keep the first text and not pick up "changed".
  ASSERT_TRUE(ensureConfigBackup(f.user, f.backup));
  EXPECT_EQ(f.dir.read("Orvex/configusr_backup.xml"), first) << "a second opening does not refresh the backup";

  EXPECT_EQ(renamesInto(f.dir / "Orvex", "configuser.xml", [&] { restoreConfigBackup(f.backup, f.user); }), 1);
  EXPECT_EQ(f.dir.read("Orvex/configuser.xml"), first);

  // Deleting for defaults removes only the user's file; the backup survives, so a later restore is
  // still possible.
  deleteConfigForDefaults(f.user, f.backup);
  EXPECT_FALSE(std::filesystem::exists(f.user));
  EXPECT_EQ(f.dir.read("Orvex/configusr_backup.xml"), first);
}

TEST(GameSettingsTune, RestoreLeavesBothFilesWritable) {
  TuneFolder f;
  ASSERT_TRUE(ensureConfigBackup(f.user, f.backup));
  const std::string first = f.dir.read("Orvex/configuser.xml");
  f.dir.write("Orvex/configuser.xml", "changed");
  for (const std::string& file : {f.user, f.backup})
    ASSERT_TRUE(vks::fs::setAttributes(file, vks::fs::AttrReadOnly | vks::fs::AttrHidden));

  // Restoring must clear the read-only and hidden attributes on both files, leaving only the
  // archive attribute and the owner's write bit.
  restoreConfigBackup(f.backup, f.user);
  EXPECT_EQ(f.dir.read("Orvex/configuser.xml"), first);
  for (const std::string& file : {f.user, f.backup}) {
    EXPECT_EQ(vks::fs::getAttributes(file), vks::fs::AttrArchive) << file;
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << file;
  }
}

TEST(GameSettingsTune, SaveMakesTheSectionsAFileWithOnlyAudioLacks) {
  TuneFolder f;
  const std::string onlyAudio = crlfText(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options\n>\n<Audio\n    DisableAudio=\"true\"\n>\n</Audio>\n"
      "</options>\n");
  f.dir.write("Orvex/configuser.xml", onlyAudio);
  // The defaults fill in every key that the Audio-only file lacks, so the save must create all the
  // other sections.
  TuneFields fields = readBoth(f.defaults, f.user);
  ASSERT_NO_THROW(saveTuneFields(f.user, fields));
  EXPECT_TRUE(xmlWellFormed(f.user));

  TuneFields saved;
  readTuneFields(f.user, saved);
  // This confirms that the user's true was read as item 1, so the loop below also proves the
  // user's own value survived the save.
  ASSERT_EQ(fields.at("DisableAudio").item, 1) << "the user's own value";
  for (const TuneSetting& setting : tuneSettings()) {
    EXPECT_EQ(saved[setting.key].text, fields.at(setting.key).text) << setting.key;
    EXPECT_EQ(saved[setting.key].item, fields.at(setting.key).item) << setting.key;
  }
  // Every section stands below its parent: Shadows and Shader inside Render, Render inside options.
  const std::string text = f.dir.read("Orvex/configuser.xml");
  // find returns the first occurrence, so each comparison checks the order of the first opening or
  // closing tag of each section.
  EXPECT_LT(text.find("<options"), text.find("<Render"));
  EXPECT_LT(text.find("<Render"), text.find("<Shadows"));
  EXPECT_LT(text.find("</Shadows>"), text.find("</Render>"));
  EXPECT_LT(text.find("<Render"), text.find("<Shader"));
  EXPECT_LT(text.find("</Render>"), text.find("</options>"));
  EXPECT_LT(text.find("<Game"), text.find("<Language"));
  EXPECT_LT(text.find("</Language>"), text.find("</Game>"));
}

TEST(GameSettingsTune, AFolderWhereTheBackupShouldBeKeepsTheSettingsFile) {
  TuneFolder f;
  std::filesystem::create_directory(f.backup);
  const std::string settings = f.dir.read("Orvex/configuser.xml");
  // A directory at the backup path makes every backup operation refuse, and the user's file and
  // the directory stay as they were.
  EXPECT_FALSE(ensureConfigBackup(f.user, f.backup));
  EXPECT_THROW(restoreConfigBackup(f.backup, f.user), std::runtime_error);
  EXPECT_THROW(deleteConfigForDefaults(f.user, f.backup), std::runtime_error);
  EXPECT_EQ(f.dir.read("Orvex/configuser.xml"), settings);
  EXPECT_TRUE(std::filesystem::is_directory(f.backup));
}

TEST(GameSettingsTune, WriteFailuresNeverCostTheSettingsFile) {
  TuneFolder f;
  const std::string settings = f.dir.read("Orvex/configuser.xml");
  // No backup can be written: Set defaults keeps the only copy.
  EXPECT_EQ(inChildWithFileLimit(16, [&] {
              try {
                deleteConfigForDefaults(f.user, f.backup);
              } catch (const std::runtime_error&) {
                return 0;
              }
              return 1;
            }),
            0);
  EXPECT_EQ(f.dir.read("Orvex/configuser.xml"), settings);
  EXPECT_FALSE(std::filesystem::exists(f.backup));

  // A restore that cannot write the copy fails and keeps the current file.
  f.dir.write("Orvex/configusr_backup.xml", settings + std::string(4096, ' '));
  f.dir.write("Orvex/configuser.xml", "current");
  EXPECT_EQ(inChildWithFileLimit(1024, [&] {
              try {
                restoreConfigBackup(f.backup, f.user);
              } catch (const std::runtime_error&) {
                return 0;
              }
              return 1;
            }),
            0);
  EXPECT_EQ(f.dir.read("Orvex/configuser.xml"), "current");
  // A failed restore must also remove its temporary file from the folder.
  for (const auto& entry : std::filesystem::directory_iterator(f.dir / "Orvex"))
    EXPECT_EQ(entry.path().filename().string().find(".vks-tmp-"), std::string::npos) << entry.path();
}

TEST(GameSettingsTune, SaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  TuneFolder f;
  // Settings of the game's own beside the tuned ones make a file whose
  // writing lasts long enough to be cut.
  std::string big = configUserText();
  std::string binds = "<Binds\r\n";
  // Each line is about 2015 bytes, so the 1000 lines make the file roughly 2 MB, large enough for
  // a kill to land mid-write.
  for (int i = 0; i < 1000; ++i) binds += "    Bind" + std::to_string(i) + "=\"" + std::string(2000, 'k') + "\"\r\n";
  // The Binds block goes just before the last </options>, so it stays a child of options.
  big.insert(big.rfind("</options>"), binds + ">\r\n</Binds>\r\n");
  f.dir.write("Orvex/configuser.xml", big);
  const std::string oldText = f.dir.read("Orvex/configuser.xml");
  TuneFields fields = readBoth(f.defaults, f.user);
  fields["Right"].text = "3840";
  fields["Quality"].item = 2;
  fields["InvertX"].item = 0;
  {
    TempDir scratch;
    std::string copy = scratch.write("configuser.xml", oldText);
    // A save of the same text in a scratch folder gives the exact new text to compare each killed
    // save against.
    saveTuneFields(copy, fields);
    const std::string newText = scratch.read("configuser.xml");
    ASSERT_NE(newText, oldText);
    // The kills are timed from the save's first write into the folder.
    const int cuts = killsThatCut({
        .run = [&] { saveTuneFields(f.user, fields); },
        .check =
            [&] {
              const std::string now = f.dir.read("Orvex/configuser.xml");
              EXPECT_TRUE(now == oldText || now == newText) << "torn file of " << now.size() << " bytes";
              // The old text is written back so that every kill point starts from the same file.
              f.dir.write("Orvex/configuser.xml", oldText);
            },
        .cut = [&](pid_t child) { return writerTemporaryIn(f.dir / "Orvex", child); },
        .points = 40,
        .clock = KillClock{f.dir / "Orvex"},
    });
    // Only kills that found the writer's temporary in the folder count as cuts; at least one of
    // the 40 must do so.
    EXPECT_GT(cuts, 0) << "no kill cut a save";
  }
  // A fresh start reads the file and cleans what killed writers left.
  saveTuneFields(f.user, fields);
  TuneFields back;
  readTuneFields(f.user, back);
  EXPECT_EQ(back["Right"].text, "3840");
  for (const auto& entry : std::filesystem::directory_iterator(f.dir / "Orvex"))
    EXPECT_EQ(entry.path().filename().string().find(".vks-tmp-"), std::string::npos) << entry.path();
}

namespace {

// A stand-in Windows runner: started with the game, it writes configuser.xml
// in steps of stepMs (or never), then runs on until it is ended.
std::string writeRunner(const TempDir& dir, const std::string& configFile, int stepMs, bool writes) {
  // $$ records the shell's pid; the exec at the end keeps that pid, so runner.pid names the
  // process that must be ended.
  std::string script = "#!/bin/sh\necho $$ > '" + dir.path() + "runner.pid'\n";
  if (writes) {
    script += "printf '<?xml version=\"1.0\"?>\\r\\n' > '" + configFile + "'\n";
    // The gap between appends is stepMs/1000 seconds, for example 0.25 s for 250 ms; five appends
    // of 25 bytes follow the 23-byte header.
    for (int i = 0; i < 5; ++i)
      script += "sleep " + std::to_string(stepMs / 1000.0) + "\nprintf '<options\\r\\n>\\r\\n</options>\\r\\n' >> '" +
                configFile + "'\n";
  }
  // Without exec a separate sleep process would outlive the ended shell.
  script += "exec sleep 60\n";
  std::string path = dir.write("runner.sh", script);
  // The mode 0755 makes the script executable, so it can be started as the runner.
  chmod(path.c_str(), 0755);
  return path;
}

int runnerPid(const TempDir& dir) { return std::stoi(dir.read("runner.pid")); }

}  // namespace

TEST(GameSettingsTune, RunningTheGameWaitsForTheFileAndEndsOnlyThatGame) {
  TempDir dir;
  FakeGame game = buildFakeGame(dir / "game/");
  const std::string config = dir / "Orvex/configuser.xml";
  std::filesystem::create_directories(dir / "Orvex");
  vks::process::setWindowsRunner(writeRunner(dir, config, 250, true));

  // Another program of the same name must survive. The game gets a name of
  // its own: tests running at the same time refuse to act while a program
  // named like their game runs.
  const std::string name = "OrvexTune" + std::to_string(getpid()) + ".exe";
  const std::string exe = game.binDir + name;
  std::filesystem::copy_file(game.exe, exe);
  // A copy of sleep under the game's exact name must still be alive afterwards, which proves only
  // the started game was ended.
  std::filesystem::copy_file("/bin/sleep", dir / name);
  pid_t other = fork();
  if (other == 0) {
    execl((dir / name).c_str(), name.c_str(), "60", nullptr);
    // 127 is returned only if execl fails.
    _exit(127);
  }

  ConfigWaitOptions wait;
  wait.timeout = std::chrono::seconds(20);
  // The one-second settle is longer than the 250 ms gaps between appends, so the wait cannot end
  // between two writes.
  wait.settle = std::chrono::milliseconds(1000);
  wait.poll = std::chrono::milliseconds(20);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(runGameForConfig(exe, game.binDir, config, wait), ConfigWaitResult::Written);
  // The runner finishes writing in about 1.25 s, so a result within 10 s shows the wait ended on
  // the settled file and not at the 20 s time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  // The expected size is the 23-byte header plus 5 appends of 25 bytes each: 23 + 5 * 25 = 148
  // bytes.
  EXPECT_EQ(FileSizeByName(config), 23 + 5 * 25) << "the whole file, written slowly, was waited for";
  EXPECT_FALSE(vks::process::isProcessAlive(runnerPid(dir)));
  EXPECT_TRUE(vks::process::isProcessAlive(other));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);

  // A game that never writes the file: the wait ends at its time-out.
  std::filesystem::remove(config);
  vks::process::setWindowsRunner(writeRunner(dir, config, 0, false));
  wait.timeout = std::chrono::milliseconds(800);
  EXPECT_EQ(runGameForConfig(exe, game.binDir, config, wait), ConfigWaitResult::TimedOut);
  // Even when the wait times out, the runner must be ended.
  EXPECT_FALSE(vks::process::isProcessAlive(runnerPid(dir)));
  EXPECT_EQ(runGameForConfig(dir / "game/bin/none.exe", game.binDir, config, wait), ConfigWaitResult::NotStarted);
  // Clearing the runner keeps later tests from starting this script.
  vks::process::setWindowsRunner("");
}
