#pragma once
// The launcher started in this process on a fake game and launcher folder,
// so that the archive tool windows find the main window, the settings and
// the game's data folders. Dialogs are scripted; every modal log window is
// recorded and closed at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <memory>

#include "common/Application.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/LogDlg.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/FakeGame.h"
#include "support/LauncherFolder.h"
#include "support/LauncherWindowTest.h"

namespace vks::test {

// Records, with every message, the main window's status text at that moment.
class StatusRecordingProvider : public vks::dialogs::ScriptedProvider {
public:
  vks::dialogs::Answer show(const vks::dialogs::Message& message) override {
    statusAtMessage.push_back(VKS_Main_Form ? VKS_Main_Form->StatusBar1->simpleText() : std::string());
    return ScriptedProvider::show(message);
  }
  std::vector<std::string> statusAtMessage;
};

class ToolWindowTest : public LauncherWindowTest<StatusRecordingProvider> {
protected:
  void SetUp() override {
    game = buildFakeGame(tmp / "game/");
    LauncherFolderOptions options;
    options.vksIni = vksIniFor(game.exe);
    launcher = buildLauncherFolder(tmp / "launcher/", options);
    Application->SetExeName(launcher.exe);
    main.reset(new TVKS_Main_Form());
    ASSERT_FALSE(Application->Terminated());
    ASSERT_EQ(GameDir, game.root);
    ASSERT_EQ(AppDir, launcher.dir);
    PAK_Viewer_dlgLog = new TPAK_Viewer_dlgLog(main.get());
    dialogs.clear();
    dialogs.statusAtMessage.clear();
    closeLogWindows();
  }

  void TearDown() override { logTimer_.stop(); }

  // Every time the log window runs modally: its text is kept and it closes.
  void closeLogWindows() {
    logTimer_.setInterval(5);
    QObject::connect(&logTimer_, &QTimer::timeout, [this] {
      if (auto* log = dynamic_cast<TPAK_Viewer_dlgLog*>(QApplication::activeModalWidget())) {
        logTexts.push_back(log->redLog->toPlainText().toStdString());
        log->close();
      }
    });
    logTimer_.start();
  }

  FakeGame game;
  LauncherFolder launcher;
  std::unique_ptr<TVKS_Main_Form> main;
  std::vector<std::string> logTexts;  // text of each log window shown

private:
  QTimer logTimer_;
};

}  // namespace vks::test
