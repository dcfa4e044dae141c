#pragma once
// The launcher started in this process on a fake game and launcher folder,
// so that the archive tool windows find the main window, the settings and
// the game's data folders. Dialogs are scripted; every modal log window is
// recorded and closed at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "common/Application.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/LogDlg.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/FakeGame.h"
#include "support/LauncherFolder.h"
#include "support/TempDir.h"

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

class ToolWindowTest : public ::testing::Test {
protected:
  ToolWindowTest() : dialogScope_(&dialogs), shellScope_(&shell) {
    ResetLauncherGlobals();
    setenv("VKS_REGISTRY_DIR", (tmp / "registry").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (tmp / "docs").c_str(), 1);
    Application->Reset();
    Application->SetTitle("Orvex - Zandrel");
    // How earlier tests drove the tool windows.
    ToolInteractive = false;
    AutoExtractVolume.clear();
    ToolProcessInfo = {};
  }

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

  TempDir tmp;
  FakeGame game;
  LauncherFolder launcher;
  StatusRecordingProvider dialogs;
  vks::shell::RecordingActions shell;
  std::unique_ptr<TVKS_Main_Form> main;
  std::vector<std::string> logTexts;  // text of each log window shown

private:
  vks::dialogs::ScopedProvider dialogScope_;
  vks::shell::ScopedActions shellScope_;
  QTimer logTimer_;
};

}  // namespace vks::test
