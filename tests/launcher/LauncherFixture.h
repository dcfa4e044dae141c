#pragma once
// A launcher started in this process on prepared folders, with scripted
// dialogs and recorded shell actions.
#include <gtest/gtest.h>

#include <memory>

#include "common/Application.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/FakeGame.h"
#include "support/LauncherFolder.h"
#include "support/LauncherWindowTest.h"

namespace vks::test {

// Records the application title at the moment of every program start.
class TitleRecordingActions : public vks::shell::RecordingActions {
public:
  bool startProgram(const std::string& path, const std::vector<std::string>& args = {},
                    const std::string& workingDir = {}) override {
    titlesAtStart.push_back(Application->Title());
    return RecordingActions::startProgram(path, args, workingDir);
  }
  std::vector<std::string> titlesAtStart;
};

class LauncherTest : public LauncherWindowTest<vks::dialogs::ScriptedProvider, TitleRecordingActions> {
protected:
  // A game of the given build and a launcher folder whose vks.ini points at it.
  void prepare(const std::string& fileVersion = "1.0.0.95642", const std::string& extraMainKeys = "") {
    FakeGameOptions gameOptions;
    gameOptions.exe.fileVersion = fileVersion;
    game = buildFakeGame(tmp / "game/", gameOptions);
    LauncherFolderOptions options;
    options.vksIni = vksIniFor(game.exe, extraMainKeys);
    launcher = buildLauncherFolder(tmp / "launcher/", options);
    Application->SetExeName(launcher.exe);
  }

  TVKS_Main_Form* start() {
    form.reset(new TVKS_Main_Form());
    return form.get();
  }

  std::string ini(const std::string& section, const std::string& key) {
    return vks::ini::readString(launcher.dir + "vks.ini", section, key, "<none>");
  }

  FakeGame game;
  LauncherFolder launcher;
  std::unique_ptr<TVKS_Main_Form> form;
};

}  // namespace vks::test
