// The update check at start-up, the Updates menu and the hand-off, against
// the stand-in site on 127.0.0.1.
#include <QAction>
#include <QPushButton>
#include <QTest>

#include "LauncherFixture.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "core/web/UpdateApply.h"
#include "support/SiteFixture.h"
#include "support/TrickleServer.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;
using vks::dialogs::Answer;
using vks::dialogs::Kind;

namespace {

const char* kFirstStart = "First time launched: Do you want allow to VKS to check for its updates?";
const char* kNewVersion = "There is new version of VKS released. Do you want to launch VKS updater ?";
const char* kNoUpdater = "Can not find - \"vks_updater.exe\". Updating canceled!";

class UpdateCheckTest : public LauncherTest {
protected:
  void prepareWith(const std::string& checkForUpdates, const std::string& hosts) {
    setenv("VKS_SITE_HOSTS", hosts.c_str(), 1);
    prepare();
    vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Check_for_updates", checkForUpdates);
  }
  ~UpdateCheckTest() override { unsetenv("VKS_SITE_HOSTS"); }
  bool asked(const std::string& start) const {
    for (const auto& m : dialogs.messages)
      if (m.text.rfind(start, 0) == 0) return true;
    return false;
  }
  Site site;
};

TEST_F(UpdateCheckTest, AnswersOfTheSite) {
  struct Case {
    const char* label;
    std::string answer;
    bool question;
  } cases[] = {
      {"valid", "1.3.0.2" + site.url("vks_1302.zip"), true},
      {"lower version", "1.0.0.1" + site.url("vks_1001.zip"), true},
      {"disabled", "disabled", false},
      {"appended comment", "1.3.0.2" + site.url("vks.zip") + "<!-- host -->", false},
      {"two .zip", "1.3.0.2" + site.url("a.zip/vks.zip"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dialogs.clear();
    Application->Reset();
    site.put("vks_up.tr.txt", c.answer);
    prepareWith("On", site.server.host());
    start();
    EXPECT_EQ(asked(kNewVersion), c.question);
    EXPECT_FALSE(Application->Terminated());  // declined or nothing to do
    EXPECT_EQ(UpdateHostFound, c.question);
    EXPECT_EQ(BaseURL, site.server.baseUrl());
  }
}

TEST_F(UpdateCheckTest, NotFoundPageAndMissingPageAreSilent) {
  prepareWith("On", site.server.host());
  site.put("redirects.txt", "vks_up.php missing.html\n");
  start();
  EXPECT_FALSE(asked(kNewVersion));
  EXPECT_FALSE(UpdateHostFound);
  EXPECT_TRUE(form->Checkforupdatesonstartup1->isChecked());
}

TEST_F(UpdateCheckTest, FirstStartQuestion) {
  site.put("vks_up.tr.txt", "disabled");
  prepareWith("Ask", site.server.host());
  start();  // answered No
  EXPECT_TRUE(asked(kFirstStart));
  EXPECT_EQ(dialogs.messages.front().caption, "VKS Update");
  EXPECT_EQ(ini("Main", "Check_for_updates"), "Off");
  EXPECT_EQ(site.server.requests(), 0);
  EXPECT_FALSE(form->Checkforupdatesonstartup1->isChecked());

  dialogs.clear();
  Application->Reset();
  vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Check_for_updates", "Ask");
  dialogs.answers = {Answer::Yes};
  start();
  EXPECT_EQ(ini("Main", "Check_for_updates"), "On");
  EXPECT_GT(site.server.requests(), 0);
  EXPECT_TRUE(form->Checkforupdatesonstartup1->isChecked());
}

// The first-start question reads the same from the shipped file as its
// built-in default: its lines break with a line feed before a carriage return.
TEST_F(UpdateCheckTest, FirstStartQuestionShippedAndBuiltInAlike) {
  const std::string expected =
      std::string(kFirstStart) + "\n\r(If yes, then VKS will notice you when there will be new version.\n\r"
                                 "Also you can disable or enable this function in menu - \"Options-Updates-"
                                 "Check for updates\")";
  prepareWith("Ask", site.server.host());
  start();
  ASSERT_TRUE(asked(kFirstStart));
  EXPECT_EQ(dialogs.messages.front().text, expected);

  dialogs.clear();
  Application->Reset();
  vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Check_for_updates", "Ask");
  vks::ini::deleteKey(launcher.dir + "Languages.ini", "English", "303");
  start();
  ASSERT_TRUE(asked(kFirstStart));
  EXPECT_EQ(dialogs.messages.front().text, expected);
}

// A host that sends one byte of its answer every half second is asked once
// (it is the remembered host by default and the first listed one) and holds
// the whole start-up search no longer than the one deadline: the next host,
// which would answer at once, is not asked any more.
TEST_F(UpdateCheckTest, TricklingHostEndsTheSearchByTheDeadline) {
  using namespace std::chrono_literals;
  TrickleServer host;
  host.answer("vks_up.php", {"1.3.0.2" + host.url("vks.zip"), 500ms, std::string::npos, true});
  site.put("vks_up.tr.txt", "1.3.0.2" + site.url("vks.zip"));
  prepareWith("On", host.host() + "," + site.server.host());
  setenv("VKS_WEB_TIMEOUT_SECONDS", "2", 1);
  start();
  unsetenv("VKS_WEB_TIMEOUT_SECONDS");
  EXPECT_FALSE(asked(kNewVersion));
  EXPECT_FALSE(UpdateHostFound);
  ASSERT_EQ(host.seen().size(), 1u);
  EXPECT_EQ(host.seen()[0].agent, "VKS");
  EXPECT_EQ(site.server.requests(), 0);
}

// While the online database's command looks for the site, input to the
// main window is dropped, not acted on in the middle of the wait: its close
// button and a close request leave it open.
TEST_F(UpdateCheckTest, InputWhileTheSiteIsSoughtIsDropped) {
  using namespace std::chrono_literals;
  TrickleServer host;
  host.answer("get_ip.php", {"127.0.0.1", 500ms, std::string::npos, true});
  prepareWith("Off", host.host());
  auto* f = start();
  f->show();
  setenv("VKS_WEB_TIMEOUT_SECONDS", "2", 1);
  bool sentDuringWait = false;
  whenReady([&] { return !host.seen().empty(); },
            [&] {
              sentDuringWait = true;
              QTest::mouseClick(f->Button6, Qt::LeftButton);
              queueCloseRequest(f);
            });
  f->InternetMoDsDB1Click();
  unsetenv("VKS_WEB_TIMEOUT_SECONDS");
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(sentDuringWait);
  EXPECT_TRUE(f->isVisible());
  ASSERT_FALSE(dialogs.texts().empty());
  EXPECT_EQ(dialogs.texts().back(), "There is no connection to the internet !");

  // Afterwards the window takes input again.
  QTest::mouseClick(f->Button6, Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
}

TEST_F(UpdateCheckTest, RecoveryThatCanNotFinishIsReported) {
  prepareWith("Off", site.server.host());
  vks::fs::writeFile(launcher.dir + vks::web::JournalName, "install\nF Data/table.txt\n");
  vks::fs::createDirectory(launcher.dir + vks::web::StagingName);
  vks::fs::createDirectory(launcher.dir + vks::web::StagingName + "/Data");
  vks::fs::writeFile(launcher.dir + vks::web::StagingName + "/Data/table.txt", "new table");
  vks::fs::writeFile(launcher.dir + "Data", "a file where the folder belongs");
  start();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.front().kind, Kind::Error);
  EXPECT_EQ(dialogs.messages.front().text.rfind(
                "An update that was cut off could not be finished; the next start tries again. Reason: ", 0),
            0u)
      << dialogs.messages.front().text;
}

TEST_F(UpdateCheckTest, RememberedHostFailsNextOneIsStored) {
  Site dead;
  dead.put("vks_up.tr.txt", "<html>Service unavailable</html>");
  site.put("vks_up.tr.txt", "disabled");
  prepareWith("On", dead.server.host() + "," + site.server.host());
  vks::ini::writeString(launcher.dir + "vks.ini", "Main", "BlogURL", dead.server.host());
  start();
  EXPECT_EQ(ini("Main", "BlogURL"), dead.server.host());  // no valid answer anywhere: nothing stored

  site.put("vks_up.tr.txt", "1.3.0.2" + site.url("vks.zip"));
  Application->Reset();
  start();
  EXPECT_EQ(ini("Main", "BlogURL"), site.server.host());
  EXPECT_TRUE(UpdateHostFound);
}

TEST_F(UpdateCheckTest, HandOffStartsTheUpdaterAndEnds) {
  site.put("vks_up.tr.txt", "1.3.0.2" + site.url("vks.zip"));
  prepareWith("On", site.server.host());
  vks::fs::writeFile(launcher.dir + "vks_updater.exe", "#!/bin/sh\n");
  dialogs.answers = {Answer::Yes, Answer::No};  // update: yes; remove mods first: no
  start();
  EXPECT_TRUE(Application->Terminated());
  auto starts = shell.callsOf(vks::shell::ActionKind::StartProgram);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].target, launcher.dir + "vks_updater.exe");
  EXPECT_TRUE(starts[0].args.empty());
}

TEST_F(UpdateCheckTest, MenuItems) {
  prepareWith("Off", site.server.host());
  start();
  EXPECT_EQ(site.server.requests(), 0);
  EXPECT_FALSE(form->Checkforupdatesonstartup1->isChecked());
  form->Checkforupdatesonstartup1->trigger();
  EXPECT_TRUE(form->Checkforupdatesonstartup1->isChecked());
  EXPECT_EQ(ini("Main", "Check_for_updates"), "On");
  form->Checkforupdatesonstartup1->trigger();
  EXPECT_FALSE(form->Checkforupdatesonstartup1->isChecked());
  EXPECT_EQ(ini("Main", "Check_for_updates"), "Off");

  // "Update now" without the updater: message 269, the launcher stays.
  dialogs.clear();
  dialogs.answers = {Answer::Yes, Answer::No};
  form->Updatenow1->trigger();
  EXPECT_EQ(dialogs.texts().back(), kNoUpdater);
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(site.server.requests(), 0);  // no server query
}

}  // namespace
