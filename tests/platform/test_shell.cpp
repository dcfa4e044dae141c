/*
 * Tests the shell actions layer. actions() throws std::logic_error unless a ScopedActions has
 * installed an implementation, and RecordingActions records each call along with a result that can
 * be set. DesktopActions opens URLs and documents through QDesktopServices, which the fixture
 * redirects to UrlCatcher for the file and https schemes. It starts Windows executables through
 * the runner set with setWindowsRunner; here that runner is a shell script that logs its working
 * folder and arguments. The file also checks that the documents and local app data folders come
 * from the registry when it holds them, and from the XDG folders otherwise.
 */
#include "platform/shell.h"

#include "platform/process.h"
#include "platform/registry.h"
#include "support/PeWriter.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

using vks::shell::ActionKind;
using vks::test::TempDir;

namespace {

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  // Holds the URLs in the order the desktop services delivered them.
  std::vector<QUrl> urls;
public slots:
  // The slot name must match the "open" string passed to setUrlHandler in SetUp.
  void open(const QUrl& url) { urls.push_back(url); }
};

// Sets an environment variable for the life of the object; the destructor restores the previous
// value, or unsets the variable if it had none.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because the pointer getenv returns may become invalid after setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

class DesktopShell : public ::testing::Test {
protected:
  void SetUp() override {
    // Redirecting both schemes means no test ever reaches the real desktop.
    for (const char* scheme : {"file", "https"}) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    // From now on, Windows programs are started through the logging script instead of a real
    // runner.
    vks::process::setWindowsRunner(runnerScript());
  }
  void TearDown() override {
    for (const char* scheme : {"file", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    vks::process::setWindowsRunner("");
  }
  std::string runnerScript() {
    // The script writes $PWD and then each argument on its own line to runner.log, so the log ends
    // in a newline only once it is complete.
    std::string path = dir.write("runner.sh", "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"" + dir / "runner.log" + "\"\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  // Programs start asynchronously, so the log is polled every 20 ms for up to 10 s; on timeout it
  // returns an empty string, and the comparison then fails instead of hanging.
  std::string waitForRunnerLog() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      std::string log = dir.read("runner.log");
      if (!log.empty() && log.back() == '\n') return log;
      QThread::msleep(20);
    }
    return {};
  }

  TempDir dir;
  UrlCatcher catcher;
  vks::shell::DesktopActions desktop;
};

}  // namespace

TEST(ShellActions, RecordingActionsRecordEveryCall) {
  vks::shell::RecordingActions rec;
  // With no ScopedActions active, asking for actions is an error.
  EXPECT_THROW(vks::shell::actions(), std::logic_error);
  {
    vks::shell::ScopedActions scope(&rec);
    auto& a = vks::shell::actions();
    EXPECT_TRUE(a.openUrl("https://example.org/patch", true));
    EXPECT_TRUE(a.openDocument("/games/readme.txt"));
    EXPECT_TRUE(a.startProgram("/games/bin/Orvex.exe", {"-x", "a b"}, "/games/bin/"));
    EXPECT_TRUE(a.selectInFileManager("/games/report.txt"));
    // The restart also goes through actions(), so it is recorded as call 4.
    EXPECT_TRUE(vks::shell::startOwnProgramAgain());
    // The flag sets the return value of every later call, and failing calls are still recorded.
    rec.result = false;
    EXPECT_FALSE(a.openUrl("https://example.org/other"));
  }
  EXPECT_THROW(vks::shell::actions(), std::logic_error);

  // Six calls: the four direct calls, the restart, and the failing openUrl.
  ASSERT_EQ(rec.calls.size(), 6u);
  EXPECT_EQ(rec.calls[0].kind, ActionKind::OpenUrl);
  EXPECT_EQ(rec.calls[0].target, "https://example.org/patch");
  EXPECT_TRUE(rec.calls[0].maximised);
  EXPECT_EQ(rec.calls[1].kind, ActionKind::OpenDocument);
  EXPECT_EQ(rec.calls[2].kind, ActionKind::StartProgram);
  EXPECT_EQ(rec.calls[2].args, (std::vector<std::string>{"-x", "a b"}));
  EXPECT_EQ(rec.calls[2].workingDir, "/games/bin/");
  EXPECT_EQ(rec.calls[3].kind, ActionKind::SelectInFileManager);
  // A restart starts this program's own file without arguments.
  EXPECT_EQ(rec.calls[4].kind, ActionKind::StartProgram);
  EXPECT_EQ(rec.calls[4].target, QCoreApplication::applicationFilePath().toStdString());
  EXPECT_TRUE(rec.calls[4].args.empty());
  // Calls 0 and 5 are the two OpenUrl calls.
  EXPECT_EQ(rec.callsOf(ActionKind::OpenUrl).size(), 2u);
}

TEST_F(DesktopShell, OpensAddressesAndDocumentsThroughTheDesktop) {
  std::string doc = dir.write("Mods/My Mod/Read Me.txt", "hello");
  EXPECT_TRUE(desktop.openUrl("https://example.org/files?id=7&x=a%20b"));
  // The path differs from the file on disk only in letter case and must resolve to the real name.
  EXPECT_TRUE(desktop.openDocument(dir / "mods/my mod/read me.TXT"));
  EXPECT_FALSE(desktop.openDocument(dir / "missing.txt"));
  // The missing document and the empty URL both return false and never reach the catcher, which is
  // why it holds two URLs.
  EXPECT_FALSE(desktop.openUrl(""));
  ASSERT_EQ(catcher.urls.size(), 2u);
  EXPECT_EQ(catcher.urls[0].toString(QUrl::FullyEncoded).toStdString(), "https://example.org/files?id=7&x=a%20b");
  EXPECT_EQ(catcher.urls[1].toLocalFile().toStdString(), doc);  // the name as it is on disk
}

// Names that are not UTF-8 reach the desktop and the started program as their bytes.
TEST_F(DesktopShell, NamesThatAreNotUtf8KeepTheirBytes) {
  // The session bus points at a socket that does not exist, so no file manager answers and
  // selection falls back to opening the folder.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
  // Single high bytes make a folder name that is not valid UTF-8.
  const std::string folder = dir / "Caf\xE9 No\xEBl/";
  const std::string doc = dir.write("Caf\xE9 No\xEBl/Lis\xE9z.txt", "bonjour");
  EXPECT_TRUE(desktop.openDocument(doc));
  EXPECT_TRUE(desktop.selectInFileManager(doc));  // no file manager on the bus: its folder opens
  ASSERT_EQ(catcher.urls.size(), 2u);
  for (const auto& [url, path] : {std::pair{catcher.urls[0], doc}, std::pair{catcher.urls[1], folder}}) {
    EXPECT_TRUE(url.isLocalFile());
    // The percent-decoded path bytes must equal the original bytes exactly.
    EXPECT_EQ(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(), path);
  }
  // Element 7 of the command is the file URI, with each byte that is not UTF-8 percent-encoded.
  const std::string uri = vks::shell::fileManagerSelectCommand(doc)[7];
  EXPECT_NE(uri.find("Caf%E9%20No%EBl/Lis%E9z.txt"), std::string::npos) << uri;

  const std::string setup = vks::test::writePeImage(folder + "Setup.exe");
  EXPECT_TRUE(desktop.startProgram(setup, {"/D=" + folder}, folder));
  // The expected log holds the working folder as $PWD shows it (no trailing slash), then the
  // program, then its argument.
  EXPECT_EQ(waitForRunnerLog(), dir / "Caf\xE9 No\xEBl\n" + setup + "\n/D=" + folder + "\n");
}

TEST_F(DesktopShell, ExecutablesAreStartedNotOpened) {
  std::string setup = vks::test::writePeImage(dir / "Downloads/Setup.exe");
  // A PE image opened as a document is started through the runner, with its own folder as the
  // working folder, and is not handed to the desktop.
  EXPECT_TRUE(desktop.openDocument(dir / "downloads/setup.exe"));
  EXPECT_EQ(waitForRunnerLog(), dir / "Downloads\n" + setup + "\n");
  EXPECT_TRUE(catcher.urls.empty());

  // The old log is removed, so the wait cannot return output from the previous start.
  std::filesystem::remove(dir / "runner.log");
  EXPECT_TRUE(desktop.startProgram(setup, {"/S"}, dir.path()));
  // dir.path() ends in a slash and $PWD does not, so the expected folder drops its last character.
  EXPECT_EQ(waitForRunnerLog(), dir.path().substr(0, dir.path().size() - 1) + "\n" + setup + "\n/S\n");
  EXPECT_FALSE(desktop.startProgram(dir / "missing.exe"));
}

TEST_F(DesktopShell, SelectionFallsBackToTheFolder) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
  std::string report = dir.write("Reports/vks_report_1-2-2024.txt", "r");
  // The selected file's folder is opened, and its URL keeps a trailing slash.
  EXPECT_TRUE(desktop.selectInFileManager(dir / "reports/VKS_REPORT_1-2-2024.txt"));
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), dir / "Reports/");
  EXPECT_FALSE(desktop.selectInFileManager(dir / "missing.txt"));

  auto command = vks::shell::fileManagerSelectCommand("/games/My Mods/a,b.txt");
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(command.front(), "dbus-send");
  // The second-to-last argument is the file URI, in which a space becomes %20 and a comma becomes
  // %2C.
  EXPECT_EQ(command[command.size() - 2], "array:string:file:///games/My%20Mods/a%2Cb.txt");
}

TEST(ShellFolders, ComeFromTheRegistryOrTheXdgFolders) {
  TempDir dir;
  ScopedEnv registry("VKS_REGISTRY_DIR", dir / "registry");
  ScopedEnv docs("XDG_DOCUMENTS_DIR", dir / "xdg-docs");
  ScopedEnv data("XDG_DATA_HOME", dir / "xdg-data");
  // Before the registry holds any values, both folders equal the XDG folders.
  EXPECT_EQ(vks::shell::documentsFolder(), vks::registry::xdgDocumentsFolder());
  EXPECT_EQ(vks::shell::localAppDataFolder(), vks::registry::xdgDataFolder());
  EXPECT_NE(vks::shell::documentsFolder().find("xdg-docs"), std::string::npos);
  EXPECT_NE(vks::shell::localAppDataFolder().find("xdg-data"), std::string::npos);

  vks::registry::Registry reg(vks::registry::CurrentUser);
  ASSERT_TRUE(reg.openKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", true));
  reg.writeString("Personal", dir / "My Documents");
  reg.writeString("Local AppData", dir / "AppData/Local");
  // Once the Shell Folders values exist in the current-user hive, they take precedence over the
  // XDG folders.
  EXPECT_EQ(vks::shell::documentsFolder(), dir / "My Documents");
  EXPECT_EQ(vks::shell::localAppDataFolder(), dir / "AppData/Local");
}

#include "test_shell.moc"
