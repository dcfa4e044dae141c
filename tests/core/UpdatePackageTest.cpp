// Signed update packages: verification, the staged apply, its recovery after
// a kill at every file operation, and the rollback.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/web/PackageSignature.h"
#include "core/web/UpdateApply.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "support/FileTree.h"
#include "support/KillPoints.h"
#include "support/OrdinaryUser.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

using namespace vks::web;
using vks::test::asOrdinaryUser;
using vks::test::buildZip;
using vks::test::snapshot;
using vks::test::TempDir;

// verifyFile returns an empty string when the file matches a signature by one of the trusted keys
// for the expected trusted comment, and an error text otherwise; each case below changes one thing
// from the passing call.
TEST(PackageSignature, OnlyTheRightPackageFromATrustedKeyPasses) {
  TempDir tmp;
  auto key = generateSigningKey();
  auto foreign = generateSigningKey();
  std::string package = tmp.write("vks.new", buildZip({{"VKS.exe", "program"}}));
  // The trusted comment carries the channel and the version, so the "other version" and "other
  // channel" signatures below must fail.
  const std::string comment = trustedCommentFor("tr", "1.3.0.2");
  std::string signature = signFile(package, key, comment);
  const std::vector<std::string> trusted{publicKeyBase64(key)};
  EXPECT_EQ(verifyFile(package, signature, trusted, comment), "");

  std::string flipped = *vks::fs::readFile(package);
  // Flips the lowest bit of the middle byte, so the archive differs from the signed one by a
  // single bit.
  flipped[flipped.size() / 2] ^= 1;
  std::string flippedPath = tmp.write("flipped.new", flipped);
  std::string tamperedComment = signature;
  tamperedComment.replace(tamperedComment.find("1.3.0.2"), 7, "1.3.9.9");
  struct Case {
    const char* label;
    std::string path, signature, expected;
    std::vector<std::string> keys;
  } cases[] = {
      {"flipped byte", flippedPath, signature, comment, trusted},
      {"foreign key", package, signFile(package, foreign, comment), comment, trusted},
      {"no signature", package, "", comment, trusted},
      {"other version", package, signFile(package, key, trustedCommentFor("tr", "1.3.0.1")), comment, trusted},
      {"other channel", package, signFile(package, key, trustedCommentFor("tk3", "1.3.0.2")), comment, trusted},
      {"comment edited", package, tamperedComment, trustedCommentFor("tr", "1.3.9.9"), trusted},
      {"no trusted keys", package, signature, comment, {}},
  };
  for (const auto& c : cases) EXPECT_NE(verifyFile(c.path, c.signature, c.keys, c.expected), "") << c.label;

  SigningKey reread;
  // The secret key written by secretKeyFile and read back must still sign so that the trusted
  // public key accepts it.
  ASSERT_TRUE(readSecretKeyFile(secretKeyFile(key), reread));
  EXPECT_EQ(verifyFile(package, signFile(package, reread, comment), trusted, comment), "");
}

// A launcher folder whose VKS.exe is a script saying which version it is.
struct UpdateFolder {
  TempDir tmp;
  std::string dir = tmp.path();
  // The old launcher prints "old" and the packaged one "new", which is how runLauncher tells the
  // versions apart; the packaged vksnew.ini is merged into vks.ini rather than replacing it.
  UpdateFolder() {
    tmp.write("VKS.exe", "#!/bin/sh\necho old\n");
    ::chmod((dir + "VKS.exe").c_str(), 0755);
    tmp.write("vks.ini", "[Main]\r\nLanguage=German\r\nBlogURL=old.host\r\n");
    tmp.write("Data/table.txt", "old table");
    tmp.write("vks.new", buildZip({
                             {"VKS.exe", "#!/bin/sh\necho new\n", true, 0100755},
                             {"Data/table.txt", "new table"},
                             {"Data/extra/more.txt", "more"},
                             {"vksnew.ini", "[Main]\r\nBlogURL=new.host\r\nEmpty=\r\n[Added]\r\nKey=1\r\n"},
                             {"updater.new", "next updater"},
                         }));
  }
  // A Tools folder, and a package that puts a file into it after the files
  // of the launcher folder and before a new folder of Data.
  void withToolsPackage() {
    // Tools/old.txt makes Tools an existing folder, so Tools/new.txt is a new file in an old
    // folder, while Data/extra is a new folder.
    tmp.write("Tools/old.txt", "old tool");
    tmp.write("vks.new", buildZip({
                             {"VKS.exe", "#!/bin/sh\necho new\n", true, 0100755},
                             {"vksnew.ini", "[Main]\r\nBlogURL=new.host\r\n"},
                             {"updater.new", "next updater"},
                             {"Tools/new.txt", "new tool"},
                             {"Data/extra/more.txt", "more"},
                         }));
  }
  std::string runLauncher() const {
    // Only the first line of output is kept, at most 63 characters; a launcher that fails to start
    // or prints nothing gives an empty string.
    FILE* p = ::popen((dir + "VKS.exe").c_str(), "r");
    char line[64] = {};
    if (!p || !fgets(line, sizeof line, p)) line[0] = 0;
    if (p) ::pclose(p);
    return line;
  }
  std::string ini(const std::string& section, const std::string& key) const {
    return vks::ini::readString(dir + "vks.ini", section, key, "<none>");
  }
};

TEST(UpdateApply, AppliesMergesAndRollsBack) {
  UpdateFolder f;
  ASSERT_EQ(applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new"), "");
  EXPECT_EQ(f.runLauncher(), "new\n");
  EXPECT_EQ(f.tmp.read("Data/table.txt"), "new table");
  EXPECT_EQ(f.tmp.read("Data/extra/more.txt"), "more");
  EXPECT_EQ(f.tmp.read("updater.new"), "next updater");
  // The merge takes BlogURL and the empty Empty from the package, keeps Language, which only the
  // old file has, and adds the [Added] section.
  EXPECT_EQ(f.ini("Main", "BlogURL"), "new.host");
  EXPECT_EQ(f.ini("Main", "Empty"), "");
  EXPECT_EQ(f.ini("Main", "Language"), "German");
  EXPECT_EQ(f.ini("Added", "Key"), "1");
  // The download, the packaged ini, the journal and the staging name are all gone after success,
  // while the backups stay for a rollback.
  for (const char* gone : {"vks.new", "vksnew.ini", JournalName, StagingName})
    EXPECT_FALSE(vks::fs::exists(f.dir + gone)) << gone;
  EXPECT_TRUE(backupsExist(f.dir));
  EXPECT_EQ(f.tmp.read(SettingsBackupName), "[Main]\r\nLanguage=German\r\nBlogURL=old.host\r\n");

  // The rollback brings back the old launcher and the old vks.ini, and afterwards no backup is
  // left.
  ASSERT_EQ(rollBack(f.dir, f.dir + "VKS.exe"), "");
  EXPECT_EQ(f.runLauncher(), "old\n");
  EXPECT_EQ(f.ini("Main", "BlogURL"), "old.host");
  EXPECT_FALSE(anyBackupExists(f.dir));
}

TEST(UpdateApply, RefusedPackagesChangeNothing) {
  struct Case {
    const char* label;
    std::string package;
  } cases[] = {
      {"no launcher", buildZip({{"Data/table.txt", "new"}})},
      {"escaping name", buildZip({{"VKS.exe", "x"}, {"../outside.txt", "x"}})},
      {"reserved name", buildZip({{"VKS.exe", "x"}, {"vksexe.old", "x"}})},
      {"bad crc", buildZip({{"VKS.exe", std::string(4000, 'n'), true, 0100755, -1, 7}})},
      {"not a zip", "PK this is not an archive"},
  };
  // Each case gets a fresh folder; the snapshot must not change at all, and recoverUpdate
  // returning Nothing shows no journal was left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UpdateFolder f;
    f.tmp.write("vks.new", c.package);
    auto before = snapshot(f.dir);
    EXPECT_NE(applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new"), "");
    EXPECT_EQ(snapshot(f.dir), before);
    EXPECT_EQ(recoverUpdate(f.dir), Recovery::Nothing);
  }
}

// The folder conflicts with the package: refused before the journal, nothing
// renamed, nothing left behind, and the reason named.
TEST(UpdateApply, PackageThatDoesNotFitTheFolderIsRefusedWhole) {
  // Names are matched without regard to case: a file Data/EXTRA blocks the package's folder
  // Data/extra, and a folder updater.NEW blocks the file updater.new.
  struct Case {
    const char* label;
    std::function<void(UpdateFolder&)> spoil;
    std::string reason;
  } cases[] = {
      {"file where a folder is", [](UpdateFolder& f) { f.tmp.write("Data/EXTRA", "a file"); },
       "A file is where the folder "},
      {"folder that is a link",
       [](UpdateFolder& f) {
         f.tmp.write("outside/keep.txt", "outside");
         // Data/extra becomes a link to a real folder outside, which must still be refused.
         std::filesystem::create_directory_symlink(f.dir + "outside", f.dir + "Data/extra");
       },
       "A link is where the folder "},
      {"folder where a file goes", [](UpdateFolder& f) { f.tmp.write("updater.NEW/inside.txt", "x"); },
       "A folder is in the way of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UpdateFolder f;
    c.spoil(f);
    auto before = snapshot(f.dir);
    std::string error = applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new");
    // The reason is looked for inside the error after the common lead-in; the path that follows it
    // is not checked.
    EXPECT_NE(error.find("The package does not fit the folder: " + c.reason), std::string::npos) << error;
    EXPECT_EQ(snapshot(f.dir), before);
    EXPECT_EQ(f.runLauncher(), "old\n");
    EXPECT_EQ(recoverUpdate(f.dir), Recovery::Nothing);
  }
}

// A folder the player may not write in makes the package unfit before the
// journal: nothing changes, and the reason is named. A writable folder takes
// the same package.
TEST(UpdateApply, PackageForAFolderThePlayerCanNotWriteIsRefusedWhole) {
  struct Case {
    const char* label;
    const char* readOnly;  // folder made 0555 ("" none)
    std::string reason;    // "" the update applies
  } cases[] = {
      {"new file in a read-only folder", "Tools", "Can not write into the folder "},
      {"new folder in a read-only folder", "Data", "Can not write into the folder "},
      {"replaced file in a read-only launcher folder", ".", "Can not write into the folder "},
      {"everything writable", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UpdateFolder f;
    f.withToolsPackage();
    auto before = snapshot(f.dir);
    // The chmod, the apply and the recovery check all run inside asOrdinaryUser, and the mode is
    // set back to 0755 before returning so the snapshot and reads after it can see the folder.
    std::string outcome = asOrdinaryUser(f.dir, [&] {
      if (*c.readOnly) ::chmod((f.dir + c.readOnly).c_str(), 0555);
      std::string error = applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new");
      // A journal left behind is appended to the outcome, so a refusal that still wrote one fails
      // the check for "journal" below.
      std::string recovery = recoverUpdate(f.dir) == Recovery::Nothing ? "" : " and a journal was left";
      if (*c.readOnly) ::chmod((f.dir + c.readOnly).c_str(), 0755);
      return error + recovery;
    });
    if (c.reason.empty()) {
      EXPECT_EQ(outcome, "");
      EXPECT_EQ(f.runLauncher(), "new\n");
      EXPECT_EQ(f.tmp.read("Tools/new.txt"), "new tool");
      continue;
    }
    // rfind at 0 requires the refusal to open the outcome.
    EXPECT_EQ(outcome.rfind("The package does not fit the folder: " + c.reason, 0), 0u) << outcome;
    EXPECT_EQ(outcome.find("journal"), std::string::npos) << outcome;
    EXPECT_EQ(snapshot(f.dir), before);
    EXPECT_EQ(f.runLauncher(), "old\n");
  }
}

// A rollback after an apply cut off in its renames ends that apply: the
// folder is the old version, and a later start finishes nothing.
TEST(UpdateApply, RollbackEndsAnApplyThatWasCutOff) {
  UpdateFolder f;
  f.withToolsPackage();
  auto before = snapshot(f.dir);
  // Between the check and the renames a folder takes the new file's place.
  setFileOperationHook([&] {
    auto journal = vks::fs::readFile(f.dir + JournalName);
    // A journal starting with "install" marks the point after the check; from then on a folder
    // stands where Tools/new.txt is to be renamed in.
    if (journal && journal->rfind("install", 0) == 0) std::filesystem::create_directories(f.dir + "Tools/new.txt");
  });
  std::string error = applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new");
  setFileOperationHook({});
  ASSERT_NE(error.find("Tools/new.txt"), std::string::npos) << error;
  // The launcher was already replaced before the Tools file failed, and the journal stays, so the
  // rollback starts from a half-updated folder.
  ASSERT_EQ(f.runLauncher(), "new\n");
  ASSERT_TRUE(vks::fs::exists(f.dir + JournalName));

  ASSERT_EQ(rollBack(f.dir, f.dir + "VKS.exe"), "");
  // The folder the hook made is removed before the comparison, and vks.new is dropped from the
  // expected state since the apply used up the download.
  std::filesystem::remove(f.dir + "Tools/new.txt");
  EXPECT_EQ(recoverUpdate(f.dir), Recovery::Nothing);
  EXPECT_EQ(f.runLauncher(), "old\n");
  before.erase("vks.new");
  EXPECT_EQ(snapshot(f.dir), before);
}

// An install cut short after its journal (here by a file put in the way
// between the check and the renames) is reported at the next start, and
// finished once the obstacle is gone.
TEST(UpdateApply, RecoveryThatCanNotFinishSaysWhy) {
  UpdateFolder f;
  setFileOperationHook([&] {
    auto journal = vks::fs::readFile(f.dir + JournalName);
    // The exists check makes the hook write the obstacle once; later file operations find it there
    // and leave it.
    if (journal && journal->rfind("install", 0) == 0 && !vks::fs::exists(f.dir + "Data/extra"))
      f.tmp.write("Data/extra", "in the way");
  });
  std::string error = applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new");
  setFileOperationHook({});
  EXPECT_NE(error, "");
  std::string why;
  // Recovery can not get past the obstacle, so it reports Failed, names the path in why and keeps
  // the journal for a next try, while vks.new is already gone.
  EXPECT_EQ(recoverUpdate(f.dir, &why), Recovery::Failed);
  EXPECT_NE(why.find("Data/extra"), std::string::npos) << why;
  EXPECT_TRUE(vks::fs::exists(f.dir + JournalName));
  EXPECT_FALSE(vks::fs::exists(f.dir + "vks.new"));

  std::filesystem::remove(f.dir + "Data/extra");
  // With the obstacle gone the same journal finishes the install and is then removed.
  EXPECT_EQ(recoverUpdate(f.dir, &why), Recovery::Finished);
  EXPECT_EQ(f.runLauncher(), "new\n");
  EXPECT_EQ(f.tmp.read("Data/extra/more.txt"), "more");
  EXPECT_FALSE(vks::fs::exists(f.dir + JournalName));
}

// The work (an apply or a rollback, returning its error) in a child process,
// killed after its n-th file operation. Returns true when the child finished
// without a kill.
bool finishedUnlessKilledAfter(int n, const std::function<std::string()>& work) {
  // The child counts file operations through the hook and kills itself with SIGKILL at the n-th,
  // so no cleanup of its own runs; _exit skips the exit handlers the child inherited.
  pid_t child = ::fork();
  if (child == 0) {
    int count = 0;
    setFileOperationHook([&] {
      if (++count == n) ::raise(SIGKILL);
    });
    ::_exit(work().empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only a normal exit with status 0 counts as finished; a kill and a work that returned an error
  // both give false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool applyKilledAfter(const UpdateFolder& f, int n) {
  return finishedUnlessKilledAfter(n, [&] { return applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new"); });
}

TEST(UpdateApply, KilledAtAnyStepTheNextStartRecovers) {
  UpdateFolder reference;
  // An apply run without kills gives the two states every interrupted apply must end in after
  // recovery.
  auto oldState = snapshot(reference.dir);
  ASSERT_EQ(applyUpdate(reference.dir, "VKS.exe", reference.dir + "vks.new"), "");
  auto newState = snapshot(reference.dir);
  // The map is taken by value, so oldState and newState keep every entry.
  auto withoutBackups = [](std::map<std::string, std::string> s) {
    s.erase(LauncherBackupName);
    s.erase(SettingsBackupName);
    s.erase("vks.new");
    return s;
  };
  int kills = 0;
  // n grows until the child runs to the end unkilled, which ends the loop; 100 only bounds it.
  for (int n = 1; n < 100; ++n) {
    SCOPED_TRACE("killed after operation " + std::to_string(n));
    UpdateFolder f;
    if (applyKilledAfter(f, n)) break;
    ++kills;
    Recovery recovery = recoverUpdate(f.dir);
    auto state = withoutBackups(snapshot(f.dir));
    std::string launcher = f.runLauncher();
    // The version that runs decides which state is expected: all new after a finished recovery,
    // otherwise all old, never a mix.
    if (recovery == Recovery::Finished || launcher == "new\n") {
      EXPECT_EQ(state, withoutBackups(newState));
      EXPECT_EQ(launcher, "new\n");
    } else {
      EXPECT_EQ(state, withoutBackups(oldState));
      EXPECT_EQ(launcher, "old\n");
    }
    EXPECT_FALSE(vks::fs::exists(f.dir + "vks.new")) << "the download stays";
    // A second recovery must find nothing left to do.
    EXPECT_EQ(recoverUpdate(f.dir), Recovery::Nothing);
  }
  // More than 8 kills shows the hook was reached at many steps of the apply.
  EXPECT_GT(kills, 8);
}

// Killed inside the copy that makes a backup, the apply leaves each backup
// whole or absent: the next start undoes the apply, and a rollback it then
// offers puts back the old launcher, vks.ini and updater. The launcher and
// the updater are copied where a link is refused (here a folder stands at
// the link's name).
TEST(UpdateApply, KilledInsideABackupCopyLeavesWholeBackups) {
  // 4 << 20 is 4 MiB of padding added to each old file, so each backup is a large copy.
  const std::string padding(4 << 20, '#');
  const std::string oldLauncher = "#!/bin/sh\necho old\nexit 0\n" + padding;
  const std::string oldIni = "[Main]\r\nLanguage=German\r\nBlogURL=old.host\r\n;" + padding + "\r\n";
  const std::string oldUpdater = "old updater " + padding;
  struct Case {
    const char* backup;
    bool linksRefused;
  };
  for (const Case& c : {Case{SettingsBackupName, false}, Case{LauncherBackupName, true}, Case{UpdaterBackupName, true}}) {
    SCOPED_TRACE(c.backup);
    // Held in an optional so that prepare can make a fresh folder for each round with emplace.
    std::optional<UpdateFolder> f;
    int round = 0;
    const int cuts = vks::test::killsThatCut({
        .run =
            [&] {
              if (std::string error = applyUpdate(f->dir, "VKS.exe", f->dir + "vks.new"); !error.empty())
                throw std::runtime_error(error);
            },
        .check =
            [&] {
              SCOPED_TRACE("round " + std::to_string(++round));
              recoverUpdate(f->dir);
              const std::map<std::string, std::string> backups = {
                  {LauncherBackupName, oldLauncher}, {SettingsBackupName, oldIni}, {UpdaterBackupName, oldUpdater}};
              for (const auto& [name, content] : backups) {
                if (vks::fs::exists(f->dir + name)) {
                  // EXPECT_TRUE with == keeps a failure from printing megabytes of content; the
                  // size is printed instead.
                  EXPECT_TRUE(f->tmp.read(name) == content) << name << " torn: " << f->tmp.read(name).size() << " bytes";
                }
              }
              // Without backups there is no rollback to check in this round.
              if (!backupsExist(f->dir)) return;
              // Read before the rollback, since a finished rollback leaves no backup.
              const bool updaterBackedUp = vks::fs::exists(f->dir + UpdaterBackupName);
              ASSERT_EQ(rollBack(f->dir, f->dir + "VKS.exe"), "");
              EXPECT_TRUE(f->tmp.read("VKS.exe") == oldLauncher);
              EXPECT_TRUE(f->tmp.read("vks.ini") == oldIni);
              if (updaterBackedUp) {
                EXPECT_TRUE(f->tmp.read(UpdaterDeliveryName) == oldUpdater);
              }
            },
        .cut = [&](pid_t child) { return vks::test::writerTemporaryIn(f->dir, child, c.backup); },
        .prepare =
            [&] {
              f.emplace();
              f->tmp.write("VKS.exe", oldLauncher);
              ::chmod((f->dir + "VKS.exe").c_str(), 0755);
              f->tmp.write("vks.ini", oldIni);
              f->tmp.write(UpdaterProgramName, oldUpdater);
              if (c.linksRefused) std::filesystem::create_directories(f->dir + c.backup + ".vks-link");
            },
        .points = 16,
    });
    // At least one kill must have fallen inside the copy of this backup, or the round tested
    // nothing of it.
    EXPECT_GT(cuts, 0) << "no kill cut the copy of " << c.backup;
  }
}

bool rollBackKilledAfter(const UpdateFolder& f, int n) {
  return finishedUnlessKilledAfter(n, [&] { return rollBack(f.dir, f.dir + "VKS.exe"); });
}

// A rollback killed after any of its file operations is finished by the next
// start from what it left: the old launcher, the old vks.ini and the old
// updater waiting for its swap, no backup and no journal. Some kills must
// leave it half-way (vks.ini old, the launcher still new), the state that
// could not be finished before.
TEST(UpdateApply, RollbackKilledAtAnyStepIsFinishedByTheNextStart) {
  struct Case {
    const char* label;
    std::function<void(UpdateFolder&)> update;
  } cases[] = {
      {"after a complete update",
       [](UpdateFolder& f) { ASSERT_EQ(applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new"), ""); }},
      {"after an update cut off in its renames",
       [](UpdateFolder& f) {
         f.withToolsPackage();
         // Once the install has begun and updater.new still exists, a folder blocks Tools/new.txt,
         // so the apply stops part-way through its renames.
         setFileOperationHook([&] {
           auto journal = vks::fs::readFile(f.dir + JournalName);
           if (journal && journal->rfind("install", 0) == 0 && vks::fs::exists(f.dir + "updater.new"))
             std::filesystem::create_directories(f.dir + "Tools/new.txt");
         });
         EXPECT_NE(applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new"), "");
         setFileOperationHook({});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An old updater is put in first, so the rollback has one to bring back.
    auto updated = [&](UpdateFolder& f) {
      f.tmp.write(UpdaterProgramName, "old updater");
      c.update(f);
    };
    UpdateFolder reference;
    updated(reference);
    // A rollback run to its end on a twin folder gives the state every killed rollback must reach
    // after recovery.
    ASSERT_EQ(rollBack(reference.dir, reference.dir + "VKS.exe"), "");
    const auto rolledBack = snapshot(reference.dir);
    ASSERT_EQ(reference.runLauncher(), "old\n");
    ASSERT_EQ(reference.tmp.read(UpdaterDeliveryName), "old updater");

    int kills = 0, halfWay = 0;
    for (int n = 1; n < 100; ++n) {
      SCOPED_TRACE("killed after operation " + std::to_string(n));
      UpdateFolder f;
      updated(f);
      if (rollBackKilledAfter(f, n)) break;
      ++kills;
      // Counts kills that left vks.ini restored while the launcher was still new.
      halfWay += f.ini("Main", "BlogURL") == "old.host" && f.runLauncher() == "new\n";
      // Recovery must finish the rollback, not the update, reach the reference state exactly, and
      // find nothing left on a second call.
      EXPECT_EQ(recoverUpdate(f.dir), Recovery::RolledBack);
      EXPECT_EQ(snapshot(f.dir), rolledBack);
      EXPECT_EQ(recoverUpdate(f.dir), Recovery::Nothing);
    }
    EXPECT_GT(kills, 5);
    EXPECT_GT(halfWay, 0) << "no kill landed between the restore of vks.ini and that of the launcher";
  }
}

// A rollback that can not finish keeps its journal, so that it can be run
// again, says why, and finishes once the obstacle is gone.
TEST(UpdateApply, RollbackThatCanNotFinishStaysPending) {
  UpdateFolder f;
  f.tmp.write(UpdaterProgramName, "old updater");
  ASSERT_EQ(applyUpdate(f.dir, "VKS.exe", f.dir + "vks.new"), "");
  // The updater the apply delivered is replaced by a non-empty folder, so the rollback can not put
  // the old updater under that name.
  ASSERT_TRUE(std::filesystem::remove(f.dir + UpdaterDeliveryName));
  std::filesystem::create_directories(f.dir + UpdaterDeliveryName + "/in the way");
  EXPECT_NE(rollBack(f.dir, f.dir + "VKS.exe").find(UpdaterDeliveryName), std::string::npos);
  EXPECT_TRUE(rollBackPending(f.dir));
  // The backups and the launcher are already dealt with; only the updater step is pending.
  EXPECT_FALSE(backupsExist(f.dir));
  EXPECT_EQ(f.runLauncher(), "old\n");
  std::string why;
  EXPECT_EQ(recoverUpdate(f.dir, &why), Recovery::Failed);
  EXPECT_NE(why.find(UpdaterDeliveryName), std::string::npos) << why;

  std::filesystem::remove_all(f.dir + UpdaterDeliveryName);
  // With the folder gone, recovery completes the pending rollback and the old updater arrives
  // under the delivery name.
  EXPECT_EQ(recoverUpdate(f.dir, &why), Recovery::RolledBack);
  EXPECT_FALSE(rollBackPending(f.dir));
  EXPECT_EQ(f.tmp.read(UpdaterDeliveryName), "old updater");
  EXPECT_FALSE(anyBackupExists(f.dir));
}

}  // namespace

namespace {

// A copy of /bin/sleep named VKS.exe gives a process running from that path for up to 30 seconds;
// _exit(127) ends the child if execl fails.
TEST(UpdateApply, RunningLauncherIsFound) {
  TempDir tmp;
  std::filesystem::copy_file("/bin/sleep", tmp / "VKS.exe");
  pid_t child = ::fork();
  if (child == 0) {
    ::execl((tmp / "VKS.exe").c_str(), "VKS.exe", "30", nullptr);
    ::_exit(127);
  }
  // Polls up to 100 times 10 ms, one second in all, since the child may not yet have started the
  // program.
  for (int i = 0; i < 100 && !isProgramRunning(tmp / "VKS.exe"); ++i) ::usleep(10000);
  EXPECT_TRUE(isProgramRunning(tmp / "VKS.exe"));
  // While the program runs, waiting with 300 must give up and return false.
  EXPECT_FALSE(waitUntilNotRunning(tmp / "VKS.exe", 300));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // After the kill and waitpid reaping the child, the wait must see the program gone.
  EXPECT_TRUE(waitUntilNotRunning(tmp / "VKS.exe", 3000));
  // A path nothing was started from must not be reported running.
  EXPECT_FALSE(isProgramRunning(tmp / "other.exe"));
}

}  // namespace
