/*
 * Tests how the game's config folder is found. It is the "Local AppData" value in the launcher's
 * registry, stored under VKS_REGISTRY_DIR, with Orvex/ appended, or the XDG data folder when no
 * value exists. Windows drive paths map to drive_<letter> under WINEPREFIX, with a lower-case
 * letter and slashes in place of backslashes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/game/GameConfigDir.h"
#include "platform/registry.h"
#include "support/TempDir.h"

using namespace vks::game;
using vks::test::TempDir;

namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
  // Remembers any earlier value, so the destructor can restore it or unset the variable if there
  // was none. Only the name pointer is kept, so the name must outlive the object.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { had_ ? (void)setenv(name_, old_.c_str(), 1) : (void)unsetenv(name_); }

private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace

TEST(GameConfigDir, FollowsTheLocalAppDataValue) {
  TempDir dir;
  ScopedEnv registry("VKS_REGISTRY_DIR", dir / "registry");
  ScopedEnv prefix("WINEPREFIX", dir / "prefix");
  ScopedEnv data("XDG_DATA_HOME", dir / "xdg");
  EXPECT_EQ(GameConfigDir(), dir / "xdg/Orvex/") << "no value: the XDG data folder";

  vks::registry::Registry reg;
  ASSERT_TRUE(reg.openKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", true));
  struct Case {
    std::string value, folder;
  } cases[] = {
      {dir / "appdata", dir / "appdata/Orvex/"},
      {dir / "appdata/", dir / "appdata/Orvex/"},
      {"C:\\users\\me\\AppData\\Local", dir / "prefix/drive_c/users/me/AppData/Local/Orvex/"},
      {"d:\\Games", dir / "prefix/drive_d/Games/Orvex/"},
  };
  for (const Case& c : cases) {
    reg.writeString("Local AppData", c.value);
    EXPECT_EQ(GameConfigDir(), c.folder) << c.value;
  }
  EXPECT_EQ(configUserXml("/x/"), "/x/configuser.xml");
  EXPECT_EQ(configBackupXml("/x/"), "/x/configusr_backup.xml");
}
