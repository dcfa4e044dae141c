/*
 * Tests switching the debug key bindings in configuser.xml. Turning them on writes a DebugKeys
 * section inside Controls through a single rename into the file, and creates Controls below
 * options when the game's own file has none. Turning them off removes the section and gives back
 * the exact original text. Switching on again resets changed bindings but keeps keys the user
 * added, which off then removes. A missing file throws std::system_error, and a file with no
 * options root is refused with a reason and left unchanged.
 */
#include <gtest/gtest.h>

#include "support/GameToolsFixtures.h"
#include "core/game/DebugKeys.h"
#include "core/game/XmlSettings.h"
#include "support/FakeGame.h"
#include "support/TempDir.h"

using namespace vks::game;
using namespace vks::test;

TEST(DebugKeys, OnAndOffLeavesTheRestOfTheFileAsItWas) {
  TempDir dir;
  const std::string original = configUserText();
  const std::string file = dir.write("configuser.xml", original);
  ASSERT_TRUE(xmlWellFormed(file));
  EXPECT_FALSE(debugKeysEnabled(file));

  // renamesInto counts the renames into configuser.xml during the call, so all 45 bindings must
  // land in one rewrite rather than one per key.
  EXPECT_EQ(renamesInto(dir.path(), "configuser.xml", [&] { ASSERT_TRUE(switchDebugKeys(file, true)); }), 1)
      << "45 bindings, one rewrite";
  EXPECT_TRUE(xmlWellFormed(file));
  EXPECT_TRUE(debugKeysEnabled(file));
  for (const auto& [key, value] : debugKeyBindings()) {
    std::string read;
    EXPECT_TRUE(OXMLReadValue(file, "DebugKeys", key, read)) << key;
    EXPECT_EQ(read, value) << key;
  }
  const std::string on = dir.read("configuser.xml");
  EXPECT_LT(on.find("<Controls"), on.find("<DebugKeys"));
  EXPECT_LT(on.find("<DebugKeys"), on.find("</Controls>"));
  EXPECT_LT(on.find("OnDebugSaySVM"), on.find("OnDebugActionDefeat")) << "keys stand in reverse order";

  ASSERT_TRUE(switchDebugKeys(file, false));
  EXPECT_TRUE(xmlWellFormed(file));
  EXPECT_FALSE(debugKeysEnabled(file));
  EXPECT_EQ(dir.read("configuser.xml"), original);
}

TEST(DebugKeys, SwitchingOnAgainRestoresBindingsAndOffRemovesUserKeys) {
  TempDir dir;
  const std::string file = dir.write("configuser.xml", configUserText());
  ASSERT_TRUE(switchDebugKeys(file, true));
  ASSERT_TRUE(OXMLWriteValue(file, "Controls", "DebugKeys", "OnDebugToggleFreeCam", "NUM_5"));
  ASSERT_TRUE(OXMLWriteValue(file, "Controls", "DebugKeys", "MyOwnBinding", "F11"));

  ASSERT_TRUE(switchDebugKeys(file, true));
  std::string value;
  OXMLReadValue(file, "DebugKeys", "OnDebugToggleFreeCam", value);
  // The binding changed to NUM_5 is back at its default, while the user's own key is kept.
  EXPECT_EQ(value, "NUM_8");
  EXPECT_TRUE(OXMLReadValue(file, "DebugKeys", "MyOwnBinding", value));

  ASSERT_TRUE(switchDebugKeys(file, false));
  EXPECT_EQ(dir.read("configuser.xml"), configUserText());
  EXPECT_TRUE(switchDebugKeys(file, false)) << "off without the section changes nothing";
  EXPECT_EQ(dir.read("configuser.xml"), configUserText());
}

TEST(DebugKeys, MissingFileIsAnErrorNotASuccess) {
  TempDir dir;
  // Both reading and switching throw on a missing file rather than returning false.
  EXPECT_THROW(debugKeysEnabled(dir / "configuser.xml"), std::system_error);
  EXPECT_THROW(switchDebugKeys(dir / "configuser.xml", true), std::system_error);
}

TEST(DebugKeys, TheGamesOwnFileWithoutControlsGetsItBelowOptions) {
  TempDir dir;
  const std::string original = defaultGameSettingsXml();  // as the game writes it: no Controls
  ASSERT_EQ(original.find("<Controls"), std::string::npos);
  const std::string file = dir.write("configuser.xml", original);

  std::string why;
  ASSERT_TRUE(switchDebugKeys(file, true, &why)) << why;
  EXPECT_TRUE(xmlWellFormed(file));
  EXPECT_TRUE(debugKeysEnabled(file));
  const std::string on = dir.read("configuser.xml");
  EXPECT_LT(on.find("<options"), on.find("<Controls"));
  EXPECT_LT(on.find("<Controls"), on.find("<DebugKeys"));
  EXPECT_LT(on.find("</DebugKeys>"), on.find("</Controls>"));
  EXPECT_LT(on.find("</Controls>"), on.find("</options>"));

  ASSERT_TRUE(switchDebugKeys(file, false, &why)) << why;
  EXPECT_FALSE(debugKeysEnabled(file));
  EXPECT_TRUE(xmlWellFormed(file));
}

TEST(DebugKeys, AFileThatCannotTakeTheBindingsSaysWhy) {
  TempDir dir;
  // The root is settings rather than options, so the bindings have no place to go. The reason must
  // name options.
  const std::string noRoot = crlfText("<settings\n>\n</settings>\n");
  const std::string file = dir.write("configuser.xml", noRoot);
  std::string why;
  EXPECT_FALSE(switchDebugKeys(file, true, &why));
  EXPECT_NE(why.find("options"), std::string::npos) << why;
  EXPECT_EQ(dir.read("configuser.xml"), noRoot);
}
