// A real launcher on an X display (Xvfb), driven with xdotool: with vks.ini
// not writable, clicking a language item shows an error box and the launcher
// keeps running.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/LauncherProcess.h"

using namespace vks::test;

namespace {

// Runs xdotool on display; its standard output.
std::string xdotool(const std::string& display, const QStringList& args) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(display));
  p.setProcessEnvironment(env);
  p.start("xdotool", args);
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return p.readAllStandardOutput().trimmed().toStdString();
}

// An Xvfb server on a display nobody uses.
class VirtualDisplay {
public:
  VirtualDisplay() {
    for (int n = 150 + getpid() % 50; n < 400 && name_.empty(); n += 7) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      server_.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
      if (server_.waitForStarted(5000) && waitFor([&] { return std::filesystem::exists(socket); }, 15))
        name_ = ":" + std::to_string(n);
      else
        stop();
    }
  }
  ~VirtualDisplay() { stop(); }
  const std::string& name() const { return name_; }

private:
  void stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished();
  }
  QProcess server_;
  std::string name_;
};

}  // namespace

TEST(LauncherProcesses, LanguageItemWithSettingsNotWritableKeepsTheLauncherRunning) {
  ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool missing: run scripts/install-deps.sh";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no Xvfb display";
  TempDir tmp;
  const auto launcher = buildLauncherInstallation(tmp).launcher;

  QProcess vks;
  auto env = launcherEnvironment(tmp);
  env.insert("DISPLAY", QString::fromStdString(display.name()));
  env.insert("QT_QPA_PLATFORM", "xcb");
  vks.setProcessEnvironment(env);
  vks.start(QString::fromStdString(launcher.exe), {});
  ASSERT_TRUE(vks.waitForStarted(10000));
  std::string mainWindow;
  ASSERT_TRUE(waitFor(
      [&] { return !(mainWindow = xdotool(display.name(), {"search", "--onlyvisible", "--name", "mod launcher"})).empty(); },
      60))
      << "no launcher window";
  mainWindow = mainWindow.substr(0, mainWindow.find('\n'));
  ASSERT_EQ(chmod((launcher.dir + "vks.ini").c_str(), 0444), 0);

  // "English" is the first item of the menu bar; the error box has the application's title.
  auto errorBox = [&] { return xdotool(display.name(), {"search", "--onlyvisible", "--name", "^Orvex - Zandrel$"}); };
  // The second round shows that the launcher still takes input after the first box.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    xdotool(display.name(), {"mousemove", "--window", QString::fromStdString(mainWindow), "20", "10", "click", "1"});
    std::string box;
    ASSERT_TRUE(waitFor([&] { return !(box = errorBox()).empty() || vks.waitForFinished(100); }, 30));
    ASSERT_FALSE(box.empty()) << "no error box; the launcher ended with code " << vks.exitCode();
    box = box.substr(0, box.find('\n'));
    xdotool(display.name(), {"windowfocus", "--sync", QString::fromStdString(box), "key", "Return"});
    ASSERT_TRUE(waitFor([&] { return errorBox().empty() || vks.waitForFinished(100); }, 30)) << "the box stayed";
    ASSERT_EQ(vks.state(), QProcess::Running) << "the launcher ended with code " << vks.exitCode();
  }

  vks.terminate();
  if (!vks.waitForFinished(5000)) vks.kill();
  vks.waitForFinished();
  chmod((launcher.dir + "vks.ini").c_str(), 0644);
}
