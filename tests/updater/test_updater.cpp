// The updater window end to end: a real VKS.exe of one version, a package
// carrying another from the stand-in site, the signature check, the apply,
// the abort and the rollback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <signal.h>
#include <sys/wait.h>

#include "common/Application.h"
#include "core/web/PackageSignature.h"
#include "core/web/UpdateApply.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/shell.h"
#include "platform/texts.h"
#include "platform/version.h"
#include "support/FileTree.h"
#include "support/SiteFixture.h"
#include "support/TextFit.h"
#include "support/TrickleServer.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"
#include "support/ZipFixtures.h"
#include "updater/UpdaterForm.h"

using namespace vks::test;
using vks::dialogs::Answer;
namespace stdfs = std::filesystem;

namespace {

// The built launcher with its version section set to version (same length).
std::string launcherOfVersion(const std::string& version) {
  std::string program = *vks::fs::readFile(std::string(VKS_LAUNCHER_DIR) + "/VKS.exe");
  const std::string built = vks::version::fileVersion(std::string(VKS_LAUNCHER_DIR) + "/VKS.exe");
  EXPECT_EQ(built.size(), version.size());
  for (size_t at = program.find(built + '\0'); at != std::string::npos; at = program.find(built + '\0', at + 1))
    program.replace(at, built.size(), version);
  return program;
}

class UpdaterTest : public ::testing::Test {
public:
  UpdaterTest() : dialogScope_(&dialogs), shellScope_(&shell) {
    ResetUpdaterGlobals();
    setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
    setenv("VKS_SITE_HOSTS", site.server.host().c_str(), 1);
    Application->Reset();
    Application->SetTitle("VKS Updater");
    dir = tmp / "launcher/";
    Application->SetExeName(dir + "vks_updater.exe");
    tmp.write("launcher/vks_updater.exe", "updater");
    tmp.write("launcher/VKS.exe", oldProgram());
    ::chmod((dir + "VKS.exe").c_str(), 0755);
    tmp.write("launcher/vks.ini", "[Main]\r\nLanguage=English\r\nKeep=yes\r\n");
    stdfs::copy_file(std::string(VKS_SOURCE_DIR) + "/data/Languages.ini", dir + "Languages.ini");
    std::string key = *vks::fs::readFile(VKS_SIGNING_KEY);
    EXPECT_TRUE(vks::web::readSecretKeyFile(key, signingKey));
  }
  ~UpdaterTest() override { unsetenv("VKS_SITE_HOSTS"); }

  static const std::string& oldProgram() {
    static const std::string p = launcherOfVersion("1.3.0.1");
    return p;
  }
  static const std::string& newProgram() {
    static const std::string p = launcherOfVersion("1.3.0.2");
    return p;
  }

  // The site offers 1.3.0.2 with a package signed for it.
  void offerUpdate(const std::string& signedFor = "1.3.0.2") {
    site.put("vks_up.tr.txt", "1.3.0.2" + site.url("vks_1302.zip") + "<!-- hosting -->");
    servePackage({{"VKS.exe", newProgram(), true, 0100755},
                  {"vksnew.ini", "[Main]\r\nBlogURL=" + site.server.host() + "\r\n"}},
                 signedFor);
  }
  // The offered package, signed with the trusted key.
  void servePackage(const std::vector<vks::test::RawZipEntry>& package, const std::string& signedFor = "1.3.0.2") {
    site.put("vks_1302.zip", buildZip(package));
    site.put("vks_1302.zip.minisig", vks::web::signFile(site.files / "vks_1302.zip", signingKey,
                                                        vks::web::trustedCommentFor("tr", signedFor)));
  }

  // Download clicked with the answer "later, by hand" to the question at the
  // start: the folder stays as it was and an error box says why; its text.
  std::string refusal() {
    dialogs.clear();
    dialogs.answers = {Answer::No};
    auto* f = start();
    const auto before = snapshot(dir);
    EXPECT_TRUE(f->Button1->isEnabled());
    f->Button1Click();
    EXPECT_EQ(snapshot(dir), before);
    if (dialogs.messages.empty() || dialogs.messages.back().kind != vks::dialogs::Kind::Error) return "<no error box>";
    return dialogs.texts().back();
  }

  TForm1* start() {
    form.reset(new TForm1());
    return form.get();
  }
  std::string launcherVersion() { return vks::version::fileVersion(dir + "VKS.exe"); }

  TempDir tmp;
  Site site;
  std::string dir;
  vks::web::SigningKey signingKey;
  vks::dialogs::ScriptedProvider dialogs;
  vks::shell::RecordingActions shell;
  std::unique_ptr<TForm1> form;

private:
  vks::dialogs::ScopedProvider dialogScope_;
  vks::shell::ScopedActions shellScope_;
};

TEST_F(UpdaterTest, UpdateEndToEndAndRollback) {
  offerUpdate();
  dialogs.answers = {Answer::Yes, Answer::No};  // download now: yes; start the new launcher: no
  auto* f = start();
  EXPECT_EQ(f->Edit1->text(), "1.3.0.1");
  EXPECT_EQ(f->Edit3->text(), "Orvex");
  EXPECT_EQ(f->Edit2->text(), "1.3.0.2");
  EXPECT_EQ(LauncherPath, dir + "VKS.exe");
  EXPECT_EQ(vks::ini::readString(dir + "vksupd.ini", "Main", "file_path", ""), dir + "VKS.exe");
  EXPECT_FALSE(f->Button1->isEnabled());
  f->Panel1Enter();  // the accepted update starts by itself
  EXPECT_EQ(launcherVersion(), "1.3.0.2");
  EXPECT_EQ(f->Edit1->text(), "1.3.0.2");
  EXPECT_EQ(vks::ini::readString(dir + "vks.ini", "Main", "BlogURL", ""), site.server.host());
  EXPECT_EQ(vks::ini::readString(dir + "vks.ini", "Main", "Keep", ""), "yes");
  EXPECT_FALSE(vks::fs::exists(dir + "vks.new"));
  EXPECT_FALSE(f->Button1->isEnabled());
  EXPECT_TRUE(f->Button2->isEnabled());
  EXPECT_TRUE(shell.calls.empty());  // the new launcher was not started

  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  f->Button2Click();
  EXPECT_EQ(dialogs.texts().back(), "All changes are canceled !");
  EXPECT_EQ(launcherVersion(), "1.3.0.1");
  EXPECT_EQ(*vks::fs::readFile(dir + "VKS.exe"), oldProgram());
  EXPECT_EQ(vks::ini::readString(dir + "vks.ini", "Main", "BlogURL", "<none>"), "<none>");
  EXPECT_FALSE(f->Button2->isEnabled());
  EXPECT_TRUE(f->Button1->isEnabled());
}

// Applying a package lets the event loop run: a timer fires while the files
// are unpacked (the bar moved, Abort already off), and a close request
// queued then is refused; the update ends whole.
TEST_F(UpdaterTest, TheApplyPaintsWhileItWorks) {
  offerUpdate();
  dialogs.answers = {Answer::Yes, Answer::No};  // download now: yes; start the new launcher: no
  auto* f = start();
  f->show();
  bool firedMidRun = false;
  {
    QObject context;
    whenReady(&context, [&] { return !f->Button4->isEnabled() && f->ProgressBar1->value() > 0; }, [&] {
      firedMidRun = true;
      queueCloseRequest(f);
    }, 0);
    f->Panel1Enter();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(firedMidRun) << "no event ran during the apply";
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(launcherVersion(), "1.3.0.2");
  EXPECT_TRUE(f->Button2->isEnabled());
}

// Input during a rollback and the server check after it is dropped, not
// kept for later nor acted on meanwhile: a click on the link to the site, on
// Update (enabled again at the end) and a close request, all queued by the
// window system, open nothing, start no update and leave the window open.
TEST_F(UpdaterTest, InputDuringARollbackIsDroppedNotReplayed) {
  offerUpdate();
  dialogs.answers = {Answer::Yes, Answer::No};
  auto* f = start();
  f->Panel1Enter();
  ASSERT_EQ(launcherVersion(), "1.3.0.2");
  f->show();
  dialogs.clear();
  dialogs.answers = {Answer::Yes};  // roll back
  shell.clear();
  queueClick(f->Label6);
  queueClick(f->Button1);
  queueCloseRequest(f);
  f->Button2Click();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs.texts().back(), "All changes are canceled !");
  EXPECT_EQ(launcherVersion(), "1.3.0.1");
  EXPECT_TRUE(shell.calls.empty()) << "the link was opened";
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->Button1->isEnabled());

  // Afterwards the window takes input again.
  queueClick(f->Label6);
  QCoreApplication::processEvents();
  EXPECT_EQ(shell.calls.size(), 1u);
}

TEST_F(UpdaterTest, RefusedPackagesLeaveTheFolderUnchanged) {
  struct Case {
    const char* label;
    std::function<void(UpdaterTest&)> spoil;
  } cases[] = {
      {"flipped byte", [](UpdaterTest& t) {
         std::string zip = t.site.files.read("vks_1302.zip");
         zip[zip.size() / 3] ^= 0x10;
         t.site.put("vks_1302.zip", zip);
       }},
      {"foreign key", [](UpdaterTest& t) {
         t.site.put("vks_1302.zip.minisig",
                    vks::web::signFile(t.site.files / "vks_1302.zip", vks::web::generateSigningKey(),
                                       vks::web::trustedCommentFor("tr", "1.3.0.2")));
       }},
      {"missing signature", [](UpdaterTest& t) { stdfs::remove(t.site.files / "vks_1302.zip.minisig"); }},
      {"signed for another version", [](UpdaterTest& t) { t.offerUpdate("1.3.0.9"); }},
      {"no launcher in the package", [](UpdaterTest& t) { t.servePackage({{"readme.txt", "x"}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    offerUpdate();
    c.spoil(*this);
    EXPECT_NE(refusal(), "<no error box>");
    EXPECT_FALSE(form->Button2->isEnabled());
  }
}

// The refusals of a package come in the language the player chose.
TEST_F(UpdaterTest, RefusalsAreInTheChosenLanguage) {
  struct Case {
    const char* language;
    std::vector<RawZipEntry> package;
    std::string shown;  // the error box's text; <dir> stands for the launcher folder
  };
  const Case cases[] = {
      {"German", {{"VKS.exe", newProgram(), true, 0100755}, {"Data/x.txt", "x"}},
       "Das Paket passt nicht in den Ordner: Eine Datei steht dort, wo der Ordner <dir>Data hingehört"},
      {"Russian", {{"VKS.exe", newProgram(), true, 0100755}, {"Data/x.txt", "x"}},
       "Пакет не подходит к папке: На месте папки <dir>Data находится файл"},
      {"Ukrainian", {{"readme.txt", "x"}}, "Пакет не містить \"VKS.exe\""},
      {"English", {{"VKS.exe", newProgram(), true, 0100755}, {"Data/x.txt", "x"}},
       "The package does not fit the folder: A file is where the folder <dir>Data belongs"},
  };
  tmp.write("launcher/Data", "a file where the package wants a folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    offerUpdate();
    servePackage(c.package);
    vks::ini::writeString(dir + "vks.ini", "Main", "Language", c.language);
    std::string shown = c.shown;
    if (size_t at = shown.find("<dir>"); at != std::string::npos) shown.replace(at, 5, dir);
    EXPECT_EQ(refusal(), shown);
  }
}

// The signature check's refusals and the apply's own reach the error box in
// the chosen language, as Languages.ini words them.
TEST_F(UpdaterTest, SignatureAndPackageRefusalsAreInTheChosenLanguage) {
  auto text = [&](const std::string& language, int id) {
    return vks::ini::readString(std::string(VKS_SOURCE_DIR) + "/data/Languages.ini", language, std::to_string(id),
                                "<missing>");
  };
  const std::string otherComment = vks::web::trustedCommentFor("tr", "1.3.0.3");
  struct Case {
    const char* what;
    std::function<void()> serve;  // what the site offers after offerUpdate()
    std::function<std::string(const std::string& language)> shown;
  };
  const Case cases[] = {
      {"signed for another version", [&] { offerUpdate("1.3.0.3"); },
       [&](const std::string& l) { return text(l, 586) + " " + vks::fillText(text(l, 728), {otherComment}); }},
      {"changed after signing",
       [&] {
         offerUpdate();
         site.put("vks_1302.zip", buildZip({{"VKS.exe", newProgram() + "tampered", true, 0100755}}));
       },
       [&](const std::string& l) { return text(l, 586) + " " + text(l, 726); }},
      {"carries a name the update keeps",
       [&] {
         offerUpdate();
         servePackage({{"VKS.exe", newProgram(), true, 0100755}, {"vksini.old", "x"}});
       },
       [&](const std::string& l) { return vks::fillText(text(l, 729), {"vksini.old"}); }},
  };
  for (const char* language : {"English", "Russian", "German", "Ukrainian"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.what);
      c.serve();
      vks::ini::writeString(dir + "vks.ini", "Main", "Language", language);
      EXPECT_EQ(refusal(), c.shown(language));
      EXPECT_EQ(c.shown(language).find("<missing>"), std::string::npos);
    }
  }
}

TEST_F(UpdaterTest, AbortMidDownload) {
  offerUpdate();
  site.put("throttle.txt", "4000000");
  dialogs.answers = {Answer::No};
  auto* f = start();
  auto before = snapshot(dir);
  f->show();
  int requestsDuringRun = 0;
  bool stayedOpen = false;
  QTimer::singleShot(300, f, [&] {
    requestsDuringRun = site.server.requests();
    f->Button1Click();  // a second run is refused
    f->close();         // and the window stays
    stayedOpen = f->isVisible();
    f->Button4->click();
  });
  f->Button1Click();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(site.server.requests(), requestsDuringRun);
  EXPECT_EQ(dialogs.texts().back(), "Downloading process was canceled !");
  EXPECT_EQ(snapshot(dir), before);  // no vks.new, no backups
  EXPECT_TRUE(f->Button1->isEnabled());
  EXPECT_FALSE(f->Button2->isEnabled());
}

TEST_F(UpdaterTest, AgentNamesByRequestKind) {
  offerUpdate();
  dialogs.answers = {Answer::Yes, Answer::No};
  start()->Panel1Enter();
  ASSERT_EQ(launcherVersion(), "1.3.0.2");
  std::map<std::string, std::vector<std::string>> agents;
  for (const auto& request : site.server.seen()) agents[request.path].push_back(request.agent);
  const std::map<std::string, std::vector<std::string>> expected{
      {"/get_ip.php", {"VKS"}},
      {"/vks_up.php?chc=tr", {"VKS"}},
      {"/vks_1302.zip", {"GetUrlSize", "vks_updater.exe"}},  // size query, then the download
      {"/vks_1302.zip.minisig", {"VKS"}},
  };
  EXPECT_EQ(agents, expected);
}

// A hostile host in place of the site: one byte of an answer every half
// second, or a download that stops half-way. The update ends by the deadline,
// the idle time-out, Abort or Exit (clicked as the user does), and the folder
// stays as it was. While it waits, the run takes no other input: the link to
// the site stays unclicked. The case's time-out covers its slow request alone:
// the requests before it get the normal one, and the request just before it is
// held until the time-out is set.
TEST_F(UpdaterTest, SlowHostEndsByDeadlineAbortOrExit) {
  using namespace std::chrono_literals;
  using Answer = TrickleServer::Answer;
  using Request = TrickleServer::Seen;
  const std::string package = buildZip({{"VKS.exe", newProgram(), true, 0100755}});
  const Answer trickle{vks::web::signFile(tmp.write("pkg.zip", package), signingKey,
                                          vks::web::trustedCommentFor("tr", "1.3.0.2")),
                       500ms, std::string::npos, true};
  const Request sizeQuery{"/vks_1302.zip", "GetUrlSize"}, download{"/vks_1302.zip", "vks_updater.exe"},
      signature{"/vks_1302.zip.minisig", "VKS"}, none{};
  enum Click { None, Abort, Exit };
  struct Case {
    const char* label;
    const char* timeout;
    Request slow;    // the request that trickles or stalls
    Request before;  // the request just before it in the run, none for the run's first
    Answer answer;
    Click click;
    std::string outcome;  // the last message, or "closed"
  } cases[] = {
      {"signature by the deadline", "2", signature, download, trickle, None,
       "The update package was refused: The package's signature could not be downloaded: No complete answer "
       "within 2 s"},
      {"abort during the signature", "600", signature, download, trickle, Abort, "Downloading process was canceled !"},
      {"exit during the signature", "600", signature, download, trickle, Exit, "closed"},
      {"size query aborted", "600", sizeQuery, none, {package, 500ms}, Abort, "Downloading process was canceled !"},
      {"stalled download by the idle time-out", "2", download, sizeQuery, {package, 0ms, 2000}, None,
       "The update package could not be downloaded: No answer for 2 s"},
      {"exit during a stalled download", "600", download, sizeQuery, {package, 0ms, 2000}, Exit, "closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TrickleServer host;
    setenv("VKS_SITE_HOSTS", host.host().c_str(), 1);
    unsetenv("VKS_WEB_TIMEOUT_SECONDS");
    host.answer("get_ip.php", {"127.0.0.1"});
    host.answer("vks_up.php", {"1.3.0.2" + host.url("vks_1302.zip")});
    host.answer("vks_1302.zip", {package});
    host.answer("vks_1302.zip.minisig", {trickle.body});
    host.answer(c.slow.path.substr(1), c.answer);
    dialogs.clear();
    dialogs.answers = {vks::dialogs::Answer::No};  // download later, by hand
    auto* f = start();
    f->show();
    auto before = snapshot(dir);
    if (c.before.path.empty()) {
      setenv("VKS_WEB_TIMEOUT_SECONDS", c.timeout, 1);
    } else {
      host.hold(c.before);
      whenReady([&] { return host.held() > 0; },
                [&] {
                  setenv("VKS_WEB_TIMEOUT_SECONDS", c.timeout, 1);
                  host.release();
                });
    }
    bool abortAndExitUsable = false;
    bool clickTaken = true;
    whenReady(
        [&] {
          for (const auto& request : host.seen())
            if (request.path == c.slow.path && request.agent == c.slow.agent) return true;
          return false;
        },
        [&] {
          abortAndExitUsable = f->Button4->isEnabled() && f->Button3->isEnabled();
          QTest::mouseClick(f->Label6, Qt::LeftButton);
          QPushButton* button = c.click == Abort ? f->Button4 : c.click == Exit ? f->Button3 : nullptr;
          if (!button) return;
          QTest::mouseClick(button, Qt::LeftButton);
          clickTaken = AbortDownload;
          if (!clickTaken) button->click();  // ends the wait all the same
        });
    shell.clear();
    f->Button1Click();
    EXPECT_TRUE(abortAndExitUsable);
    EXPECT_TRUE(clickTaken);
    EXPECT_TRUE(shell.calls.empty()) << "the link, clicked during the wait";
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_EQ(f->isVisible() ? dialogs.texts().back() : "closed", c.outcome);
    unsetenv("VKS_WEB_TIMEOUT_SECONDS");
  }
}

TEST_F(UpdaterTest, NothingToDoAndDisabled) {
  struct Case {
    const char* label;
    std::string answer;
  } cases[] = {{"disabled", "disabled"},
               {"error page", "<html><body><h1>500 Internal Server Error</h1></body></html>"},
               {"same version", "1.3.0.1http://127.0.0.1/vks.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    site.put("vks_up.tr.txt", c.answer);
    dialogs.clear();
    auto* f = start();
    EXPECT_EQ(dialogs.texts().back(), "VKS dont need an update or updates on server are disabled!");
    EXPECT_FALSE(f->Button1->isEnabled());
  }
}

// The start-up search asks the first host once (it is also the remembered
// one) and ends by one deadline: a host that trickles its probe past it
// leaves no time for the next, which would answer at once.
TEST_F(UpdaterTest, StartUpAgainstATricklingHostEndsByTheDeadline) {
  using namespace std::chrono_literals;
  offerUpdate();
  TrickleServer host;
  host.answer("get_ip.php", {"127.0.0.1", 500ms, std::string::npos, true});  // long past the deadline
  setenv("VKS_SITE_HOSTS", (host.host() + "," + site.server.host()).c_str(), 1);
  setenv("VKS_WEB_TIMEOUT_SECONDS", "2", 1);
  auto* f = start();
  unsetenv("VKS_WEB_TIMEOUT_SECONDS");
  EXPECT_EQ(dialogs.texts().back(), "There is no connection to the internet !");
  EXPECT_FALSE(f->Button1->isEnabled());
  EXPECT_EQ(host.seen().size(), 1u);
  EXPECT_EQ(site.server.requests(), 0);
}

// Abort during the rollback's server probe says the check was stopped:
// nothing was downloading.
TEST_F(UpdaterTest, AbortDuringTheRollbackProbeSaysTheCheckStopped) {
  using namespace std::chrono_literals;
  TrickleServer host;
  host.answer("get_ip.php", {"127.0.0.1"});
  host.answer("vks_up.php", {"disabled"});
  setenv("VKS_SITE_HOSTS", host.host().c_str(), 1);
  setenv("VKS_WEB_TIMEOUT_SECONDS", "600", 1);
  tmp.write("launcher/vksexe.old", oldProgram());
  tmp.write("launcher/vksini.old", "[Main]\r\nLanguage=English\r\n");
  auto* f = start();
  f->show();
  ASSERT_TRUE(f->Button2->isEnabled());
  host.answer("get_ip.php", {"127.0.0.1", 500ms, std::string::npos, true});
  dialogs.clear();
  dialogs.answers = {Answer::Yes};  // roll back
  auto* poll = new QTimer(f);  // dies with the window
  QObject::connect(poll, &QTimer::timeout, f, [&host, poll, f] {
    if (host.seen().size() < 3) return;  // the start-up's probe and query, then the rollback's probe
    poll->stop();
    f->Button4->click();
  });
  poll->start(10);
  f->Button2Click();
  unsetenv("VKS_WEB_TIMEOUT_SECONDS");
  EXPECT_EQ(dialogs.texts().back(), "The check of the update server was stopped.");
  EXPECT_FALSE(f->Button1->isEnabled());
}

// An update cut off in its renames that can not be finished: the start says so.
TEST_F(UpdaterTest, RecoveryThatCanNotFinishIsReported) {
  tmp.write(std::string("launcher/") + vks::web::JournalName, "install\nF Data/table.txt\n");
  tmp.write(std::string("launcher/") + vks::web::StagingName + "/Data/table.txt", "new table");
  tmp.write("launcher/Data", "a file where the folder belongs");
  start();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.front().kind, vks::dialogs::Kind::Error);
  EXPECT_EQ(dialogs.messages.front().text.rfind(
                "An update that was cut off could not be finished; the next start tries again. Reason: ", 0),
            0u)
      << dialogs.messages.front().text;
  EXPECT_TRUE(vks::fs::exists(dir + vks::web::JournalName));
}

// An update with a next updater applied, then a rollback killed right after
// it deleted vksini.old, before the launcher was restored.
void rollbackKilledHalfWay(UpdaterTest& t) {
  t.tmp.write("launcher/vks.new", buildZip({{"VKS.exe", UpdaterTest::newProgram(), true, 0100755},
                                            {"vksnew.ini", "[Main]\r\nKeep=new\r\n"},
                                            {"updater.new", "next updater"}}));
  ASSERT_EQ(vks::web::applyUpdate(t.dir, "VKS.exe", t.dir + "vks.new"), "");
  pid_t child = ::fork();
  if (child == 0) {
    vks::web::setFileOperationHook([&] {
      if (!vks::fs::exists(t.dir + vks::web::SettingsBackupName)) ::raise(SIGKILL);
    });
    vks::web::rollBack(t.dir, t.dir + "VKS.exe");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(vks::ini::readString(t.dir + "vks.ini", "Main", "Keep", ""), "yes");
  ASSERT_EQ(vks::version::fileVersion(t.dir + "VKS.exe"), "1.3.0.2");
}

// The next start finishes a rollback that was cut off half-way: the old
// launcher and its updater, nothing left to roll back.
TEST_F(UpdaterTest, RollbackCutOffHalfWayIsFinishedByTheNextStart) {
  rollbackKilledHalfWay(*this);
  auto* f = start();
  EXPECT_EQ(f->Edit1->text(), "1.3.0.1");
  EXPECT_TRUE(*vks::fs::readFile(dir + "VKS.exe") == oldProgram());  // no diff of two programs
  EXPECT_EQ(vks::ini::readString(dir + "vks.ini", "Main", "Keep", ""), "yes");
  EXPECT_EQ(*vks::fs::readFile(dir + "updater.new"), "updater");
  EXPECT_FALSE(f->Button2->isEnabled());
  for (const char* gone : {vks::web::LauncherBackupName, vks::web::SettingsBackupName, vks::web::JournalName})
    EXPECT_FALSE(vks::fs::exists(dir + gone)) << gone;
}

// A cut-off rollback the start can not finish is reported, and the rollback
// button stays enabled though both backups are gone; it finishes the rest.
TEST_F(UpdaterTest, RollbackCutOffThatTheStartCanNotFinishStaysEnabled) {
  rollbackKilledHalfWay(*this);
  stdfs::remove(dir + "updater.new");
  stdfs::create_directories(dir + "updater.new/in the way");
  auto* f = start();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.front().kind, vks::dialogs::Kind::Error);
  EXPECT_NE(dialogs.messages.front().text.find("updater.new"), std::string::npos) << dialogs.messages.front().text;
  EXPECT_FALSE(vks::web::backupsExist(dir));
  EXPECT_TRUE(f->Button2->isEnabled());

  stdfs::remove_all(dir + "updater.new");
  dialogs.clear();
  dialogs.answers = {Answer::Yes};
  f->Button2Click();
  EXPECT_EQ(dialogs.texts().back(), "All changes are canceled !");
  EXPECT_EQ(*vks::fs::readFile(dir + "updater.new"), "updater");
  EXPECT_EQ(f->Edit1->text(), "1.3.0.1");
  EXPECT_FALSE(f->Button2->isEnabled());
  EXPECT_FALSE(vks::fs::exists(dir + vks::web::JournalName));
}

TEST_F(UpdaterTest, StoredLauncherPathOnlyInsideTheFolder) {
  stdfs::remove(dir + "VKS.exe");
  tmp.write("elsewhere/VKS.exe", oldProgram());
  vks::ini::writeString(dir + "vksupd.ini", "Main", "file_path", tmp / "elsewhere/VKS.exe");
  start();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(dialogs.texts().back(), "Cant found VKS executable files ! Pls, place this updater in vks folder !");
}

}  // namespace

namespace {

TEST_F(UpdaterTest, LauncherFrom1400AsksNothing) {
  tmp.write("launcher/VKS.exe", launcherOfVersion("1.4.0.0"));
  offerUpdate();
  auto* f = start();
  EXPECT_EQ(LauncherPath, dir + "VKS.exe");  // 1400 is at most 1401: still the launcher
  EXPECT_EQ(f->Edit3->text(), "");
  EXPECT_TRUE(QueryURL.empty());
  EXPECT_EQ(dialogs.texts().back(), "VKS dont need an update or updates on server are disabled!");
  EXPECT_FALSE(f->Button1->isEnabled());
}

}  // namespace

// Every caption of the window fits its control in each language of the shipped file.
TEST_F(UpdaterTest, CaptionsFitInEveryLanguage) {
  offerUpdate();
  for (const char* language : {"English", "Russian", "German", "Ukrainian"}) {
    SCOPED_TRACE(language);
    vks::ini::writeString(dir + "vks.ini", "Main", "Language", language);
    dialogs.answers = {Answer::No};  // no download now
    auto* f = start();
    f->show();
    QApplication::processEvents();
    std::string problems;
    for (const auto& p : TextFit(f).problems()) problems += "\n  " + p;
    EXPECT_EQ(problems, "");
  }
}

// Qt's own buttons speak the updater's language.
TEST_F(UpdaterTest, QtButtonsFollowTheLanguage) {
  site.put("vks_up.tr.txt", "disabled");
  struct Case {
    const char* language;
    const char* yes;
  } cases[] = {{"German", "&Ja"}, {"English", "&Yes"}, {"Russian", "&Да"}};
  for (const auto& [language, yes] : cases) {
    SCOPED_TRACE(language);
    vks::ini::writeString(dir + "vks.ini", "Main", "Language", language);
    start();
    QMessageBox box(QMessageBox::Question, "VKS Updater", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), yes);
  }
}
