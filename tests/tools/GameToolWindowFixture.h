#pragma once
// The launcher on a fake game whose per-user config folder is named by the
// registry's "Local AppData" value, for the cheat panel and settings editor.
#include <filesystem>

#include "ToolWindowFixture.h"
#include "platform/registry.h"
#include "support/GameToolsFixtures.h"

namespace vks::test {

class GameToolWindowTest : public ToolWindowTest {
protected:
  void SetUp() override {
    ToolWindowTest::SetUp();
    vks::registry::Registry reg;
    ASSERT_TRUE(reg.openKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", true));
    reg.writeString("Local AppData", tmp / "appdata");
    configDir = tmp / "appdata/Orvex/";
    configUser = tmp.write("appdata/Orvex/configuser.xml", configUserText());
  }

  // The main window made anew and shown, listing one mod with one patch.
  void showMainWithOneMod() {
    tmp.write("launcher/FanMods/Lanterns/common/lanterns.p0x", "patch of Lanterns");
    tmp.write("launcher/FanMods/Lanterns/ModName.ini", "[Name]\r\nCaption=Lanterns\r\n");
    main.reset(new TVKS_Main_Form());
    main->show();
    ASSERT_EQ(main->CheckListBox1->count(), 1);
  }

  std::string configDir;
  std::string configUser;
};

}  // namespace vks::test
