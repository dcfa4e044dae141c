/*
 * Tests a registry that keeps each hive as a REGEDIT4 text file in a folder chosen from the
 * environment. The fixture clears the relevant environment variables, then points the registry
 * folder and HOME into a fresh temporary folder. TearDown puts the old values back. The tests
 * cover how hive paths are resolved, case-insensitive key and value lookup, relative and rooted
 * paths, escaping round trips, recursive deletion, reading hand-written or broken hive files, the
 * shell-folder layer backed by the XDG folders, and failed writes to a read-only hive.
 */
#include "platform/registry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using vks::registry::CurrentUser;
using vks::registry::LocalMachine;
using vks::registry::Registry;
using vks::registry::RegistryError;
using vks::test::TempDir;

namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Points the registry and the XDG folders at a fresh folder for one test.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      // Unset variables are saved as nullopt, so TearDown unsets them again instead of setting
      // them to an empty string.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      // Values from the shell that runs the tests would otherwise change where hives and XDG
      // folders are looked for.
      unsetenv(name);
    }
    // This runs after the unset loop, so only these two variables are defined when a test starts.
    setenv("VKS_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  // Reads the hive file straight from disk, so tests can check the saved text format and not only
  // the API.
  std::string hiveText(vks::registry::Hive hive) const {
    return dir_.read("registry/" + vks::registry::hiveName(hive) + ".reg");
  }

  // Every variable a test changes must be listed here, because SetUp saves and TearDown restores
  // only these (the shell-folder test sets XDG_DATA_HOME and XDG_DOCUMENTS_DIR).
  static constexpr const char* kVars[] = {"VKS_REGISTRY_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                          "XDG_DOCUMENTS_DIR"};
  TempDir dir_;
  // The names point into kVars, which has static storage, so keeping raw pointers here is sound.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The expected lookup order is VKS_REGISTRY_DIR first, then XDG_CONFIG_HOME/vks/registry, and then
// HOME/.config/vks/registry when XDG_CONFIG_HOME is unset.
TEST_F(RegistryTest, HiveFilesFollowTheEnvironment) {
  EXPECT_EQ(vks::registry::hiveFile(LocalMachine), dir_ / "registry/HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(vks::registry::hiveFile(CurrentUser), dir_ / "registry/HKEY_CURRENT_USER.reg");
  unsetenv("VKS_REGISTRY_DIR");
  EXPECT_EQ(vks::registry::hiveFile(CurrentUser), dir_ / "home/.config/vks/registry/HKEY_CURRENT_USER.reg");
  setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  EXPECT_EQ(vks::registry::hiveFile(LocalMachine), dir_ / "cfg/vks/registry/HKEY_LOCAL_MACHINE.reg");
}

TEST_F(RegistryTest, WrittenValuesReadBackAndKeysExist) {
  const std::string key = "\\SOFTWARE\\Wow6432Node\\Zandrel Games\\Orvex";
  {
    Registry reg(LocalMachine);
    EXPECT_FALSE(reg.keyExists(key));
    // With false, openKey only opens an existing key and does not create one.
    EXPECT_FALSE(reg.openKey(key, false));
    ASSERT_TRUE(reg.openKey(key, true));
    reg.writeString("Installed Path", "/games/Orvex");
    // An empty value name is the key's default value, and it is saved as @= in the file.
    reg.writeString("", "default value");
    // An expand string is saved as hex(2) data, and a later read returns it without expanding any
    // variables.
    reg.writeExpandString("Docs", "%USERPROFILE%\\Documents");
    reg.closeKey();
  }
  Registry reg(LocalMachine);
  EXPECT_TRUE(reg.keyExists(key));
  // Every ancestor of a written key exists, and key names match regardless of letter case.
  EXPECT_TRUE(reg.keyExists("software\\wow6432node"));  // keys above exist too
  // A key whose name is only a prefix of an existing key does not count as existing.
  EXPECT_FALSE(reg.keyExists("SOFTWARE\\Wow6432"));
  EXPECT_FALSE(Registry(CurrentUser).keyExists(key));   // another hive
  ASSERT_TRUE(reg.openKeyReadOnly("software\\WOW6432NODE\\zandrel games\\ORVEX"));
  // currentPath returns the path in the caller's spelling, not the stored spelling.
  EXPECT_EQ(reg.currentPath(), "software\\WOW6432NODE\\zandrel games\\ORVEX");
  EXPECT_TRUE(reg.valueExists("installed path"));
  EXPECT_FALSE(reg.valueExists("Missing"));
  EXPECT_EQ(reg.readString("INSTALLED PATH"), "/games/Orvex");
  EXPECT_EQ(reg.readString(""), "default value");
  EXPECT_EQ(reg.readString("Docs"), "%USERPROFILE%\\Documents");  // not expanded
  EXPECT_EQ(reg.readString("Missing"), "");
  EXPECT_THROW(reg.writeString("x", "y"), RegistryError);  // opened read-only

  // Relative paths go below the open key; a leading '\' starts at the root.
  Registry rel(LocalMachine);
  ASSERT_TRUE(rel.openKey("SOFTWARE", false));
  EXPECT_TRUE(rel.keyExists("Wow6432Node\\Zandrel Games"));
  EXPECT_FALSE(rel.keyExists("Zandrel Games"));
  ASSERT_TRUE(rel.openKey("Wow6432Node\\Zandrel Games\\Orvex", false));
  EXPECT_EQ(rel.readString("Installed Path"), "/games/Orvex");
  // Value names come back in the order they were written, including the empty default name.
  EXPECT_EQ(rel.getValueNames(), (std::vector<std::string>{"Installed Path", "", "Docs"}));

  std::string text = hiveText(LocalMachine);
  // rfind with position 0 checks whether the text starts with this header.
  EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Zandrel Games\\Orvex]\r\n"
                      "\"Installed Path\"=\"/games/Orvex\"\r\n@=\"default value\"\r\n\"Docs\"=hex(2):"),
            std::string::npos)
      << text;
}

TEST_F(RegistryTest, EscapedValuesSurvive) {
  // The inputs cover backslashes (one trailing), quotes, CRLF, non-ASCII UTF-8, the characters = [
  // ] @ ; and the empty string.
  const std::string values[] = {"C:\\Games\\Orvex\\", "say \"hi\"", "\\\"\\\\\"", "two\r\nlines",
                                "Ünïcødé ☺", "=[]@;", ""};
  {
    Registry reg(CurrentUser);
    ASSERT_TRUE(reg.openKey("Software\\Test", true));
    int i = 0;
    for (const std::string& v : values) {
      // The value names also contain a quote and a trailing backslash, so escaping of names is
      // tested as well.
      reg.writeString("name \"" + std::to_string(i) + "\" \\", v);
      reg.writeExpandString("exp" + std::to_string(i++), v);
    }
  }
  Registry reg(CurrentUser);
  ASSERT_TRUE(reg.openKey("Software\\Test", false));
  int i = 0;
  for (const std::string& v : values) {
    EXPECT_EQ(reg.readString("name \"" + std::to_string(i) + "\" \\"), v);
    EXPECT_EQ(reg.readString("exp" + std::to_string(i++)), v);
  }
  // In the saved form, every quote and backslash in both the name and the value gets a backslash
  // in front.
  EXPECT_NE(hiveText(CurrentUser).find("\"name \\\"0\\\" \\\\\"=\"C:\\\\Games\\\\Orvex\\\\\""), std::string::npos);
}

TEST_F(RegistryTest, DeleteKeyRemovesEverythingBelow) {
  Registry reg(LocalMachine);
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvex\\Sub\\Deeper", true));
  reg.writeString("a", "1");
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvex", false));
  reg.writeString("b", "2");
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\OrvexOther", true));
  reg.writeString("c", "3");
  reg.closeKey();

  // After closeKey, a path without a leading backslash starts at the root; the match ignores
  // letter case.
  EXPECT_TRUE(reg.deleteKey("software\\ORVEX"));
  EXPECT_FALSE(reg.keyExists("SOFTWARE\\Orvex"));
  EXPECT_FALSE(reg.keyExists("SOFTWARE\\Orvex\\Sub\\Deeper"));
  // Deleting SOFTWARE\Orvex must not remove the sibling SOFTWARE\OrvexOther, even though its name
  // starts the same way.
  EXPECT_TRUE(reg.keyExists("SOFTWARE\\OrvexOther"));  // a name that only starts the same stays
  EXPECT_FALSE(reg.deleteKey("SOFTWARE\\Orvex"));
  // An empty path is refused rather than treated as the root.
  EXPECT_FALSE(reg.deleteKey(""));
  EXPECT_EQ(hiveText(LocalMachine).find("Deeper"), std::string::npos);
}

TEST_F(RegistryTest, HandWrittenHiveIsRead) {
  // The text mixes LF endings, a comment, spaces around =, dword and hex data, hex continued after
  // a trailing backslash, a [-...] deletion section, a section of the other hive and, last,
  // CR-only line endings.
  dir_.write("registry/HKEY_LOCAL_MACHINE.reg",
             "REGEDIT4\n\n; written by hand\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zandrel Games\\Orvex]\n"
             "\"Installed Path\" = \"D:\\\\Games\\\\Orvex\"\n"
             "\"Count\"=dword:00000010\n"
             "\"Blob\"=hex:01,02,\\\n  03,04\n"
             "\"Expand\"=hex(2):25,54,45,4d,50,\\\n  25,00\n"
             "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n\"x\"=\"y\"\n"
             "[HKEY_CURRENT_USER\\Software\\Wrong hive]\n\"x\"=\"y\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\CR]\r\"v\"=\"cr\"\r");
  Registry reg(LocalMachine);
  ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Zandrel Games\\Orvex"));
  EXPECT_EQ(reg.readString("Installed Path"), "D:\\Games\\Orvex");
  EXPECT_EQ(reg.readString("Expand"), "%TEMP%");
  EXPECT_TRUE(reg.valueExists("Count"));
  // A value of a non-string type exists, but readString returns an empty string for it.
  EXPECT_EQ(reg.readString("Count"), "");  // not a string
  EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Gone"));
  EXPECT_FALSE(reg.keyExists("\\Software\\Wrong hive"));
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\CR", false));
  EXPECT_EQ(reg.readString("v"), "cr");

  // A write keeps the values of other types as they were.
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Zandrel Games\\Orvex", false));
  // Writing saves the whole hive again, so the checks below show values of other types survive a
  // rewrite; Blob comes back joined onto one line.
  reg.writeString("New", "n");
  std::string text = hiveText(LocalMachine);
  EXPECT_NE(text.find("\"Count\"=dword:00000010\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Blob\"=hex:01,02,03,04\r\n"), std::string::npos);
  Registry again(LocalMachine);
  ASSERT_TRUE(again.openKey("\\SOFTWARE\\Zandrel Games\\Orvex", false));
  EXPECT_EQ(again.readString("Expand"), "%TEMP%");
  EXPECT_EQ(again.readString("New"), "n");

  // Junk never breaks the reader.
  static const char junk[] =
      "\xFF\xFE garbage\n[unclosed\n\"a\"=\"b\"\n[HKEY_LOCAL_MACHINE\\K]\n\"q\"=\"unclosed\n=\n\"\"\n@\n\0\0\n";
  // The explicit length keeps the embedded NUL bytes that a C-string constructor would cut off.
  dir_.write("registry/HKEY_LOCAL_MACHINE.reg", std::string(junk, sizeof junk - 1));
  // reg was created before this file was replaced, yet it finds \K, so queries read the current
  // file contents.
  EXPECT_TRUE(reg.keyExists("\\K"));
}

TEST_F(RegistryTest, ShellFoldersAnswerWithXdgFolders) {
  Registry reg(CurrentUser);
  // The key exists even though no hive file has been written, because the shell-folder layer
  // answers for it.
  EXPECT_TRUE(reg.keyExists(kShellFolders));
  ASSERT_TRUE(reg.openKeyReadOnly(kShellFolders));
  EXPECT_TRUE(reg.valueExists("Personal"));
  // With no XDG variables set, the defaults come from HOME: Documents and .local/share.
  EXPECT_EQ(reg.readString("Personal"), dir_ / "home/Documents");
  EXPECT_EQ(reg.readString("Local AppData"), dir_ / "home/.local/share");

  setenv("XDG_DATA_HOME", "/data/home", 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  dir_.write("cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // Changes to the environment take effect on the next read, and value names ignore letter case.
  EXPECT_EQ(reg.readString("local appdata"), "/data/home");
  // The user-dirs.dirs file under XDG_CONFIG_HOME is read, and $HOME in it is replaced by the HOME
  // folder.
  EXPECT_EQ(reg.readString("personal"), dir_ / "home/Dokumente");
  setenv("XDG_DOCUMENTS_DIR", "/docs", 1);
  // The XDG_DOCUMENTS_DIR variable takes precedence over the entry in user-dirs.dirs.
  EXPECT_EQ(reg.readString("Personal"), "/docs");

  // A value in the hive wins; the other one still falls back; nothing
  // answered by the layer is written into the hive.
  Registry writer(CurrentUser);
  // A second object writes while reg stays open read-only, which shows reg sees values written
  // elsewhere.
  ASSERT_TRUE(writer.openKey(std::string("\\") + kShellFolders, true));
  writer.writeString("Personal", "/my/docs");
  EXPECT_EQ(reg.readString("Personal"), "/my/docs");
  EXPECT_EQ(reg.readString("Local AppData"), "/data/home");
  std::string text = hiveText(CurrentUser);
  EXPECT_NE(text.find("\"Personal\"=\"/my/docs\""), std::string::npos);
  EXPECT_EQ(text.find("Local AppData"), std::string::npos);
  // The local machine hive has no such key.
  EXPECT_FALSE(Registry(LocalMachine).keyExists(kShellFolders));
}

TEST_F(RegistryTest, UnwritableHiveFailsCleanly) {
  Registry reg(LocalMachine);
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvex", true));
  reg.writeString("a", "1");
  std::string file = vks::registry::hiveFile(LocalMachine);
  // Mode 0444 makes the hive file read-only, so every following write has to fail.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  std::string before = hiveText(LocalMachine);
  EXPECT_THROW(reg.writeString("a", "2"), RegistryError);
  EXPECT_FALSE(reg.openKey("\\SOFTWARE\\New", true));
  EXPECT_FALSE(reg.deleteKey("\\SOFTWARE\\Orvex"));
  // None of the failed operations changed the file on disk.
  EXPECT_EQ(hiveText(LocalMachine), before);
  // Reads still work and return the last value that was saved.
  EXPECT_EQ(reg.readString("a"), "1");
}

}  // namespace

// Only hex data continues after a trailing backslash; any other value keeps
// its backslash, and what the layer saves reads back as itself.
TEST(RegistryText, OnlyHexDataContinuesOnTheNextLine) {
  // Raw ends in a backslash but is not hex data; Bin continues onto the next line; Junk is bad hex
  // on a last line with no line ending.
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
      "\"Raw\"=odd\\\r\n"
      "\"Bin\"=hex:01,02,\\\r\n  03\r\n"
      "\"Junk\"=hex:0x\\\\";
  const std::string saved = vks::registry::savedHiveText(text, LocalMachine);
  EXPECT_NE(saved.find("\"Raw\"=odd\\\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"Bin\"=hex:01,02,03\r\n"), std::string::npos) << saved;
  // Saving text that was already saved gives the same text back.
  EXPECT_EQ(vks::registry::savedHiveText(saved, LocalMachine), saved);
}
