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

  std::string configDir;
  std::string configUser;
};

}  // namespace vks::test
