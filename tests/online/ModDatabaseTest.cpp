// The browser's queries and connection steps against a real MariaDB.
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "core/online/Cipher.h"
#include "support/TempDir.h"

using namespace vks::online;
using vks::test::TestDatabase;

// The page is decrypted and split on ';' into host, port, user, password and db. Surrounding white
// space and a trailing HTML comment are dropped. With fewer than five fields the rest stay empty,
// while extra fields join db without the separator: 'd;x;y' gives 'dxy'. A NUL ends the text, so
// 'junk;z' is lost. The word 'disabled', blank text or no text gives Disabled.
TEST(ConnectionText, CasesOfTheSitesAnswer) {
  const uint16_t key = DefaultConnectionTextKey;
  const std::string full = Encrypt("db.example;3306;user;pass;mods", key);
  const struct {
    std::string page;
    ConnectionTextState state;
    ConnectionFields fields;
  } cases[] = {
      {full, ConnectionTextState::Fields, {"db.example", "3306", "user", "pass", "mods"}},
      {" \t" + full + "\r\n", ConnectionTextState::Fields, {"db.example", "3306", "user", "pass", "mods"}},
      {full + "<!-- served by host 7 -->", ConnectionTextState::Fields, {"db.example", "3306", "user", "pass", "mods"}},
      {full + "\n<!- x", ConnectionTextState::Fields, {"db.example", "3306", "user", "pass", "mods"}},
      {Encrypt("h;1", key), ConnectionTextState::Fields, {"h", "1", "", "", ""}},
      {Encrypt("h;1;u;p;d;x;y", key), ConnectionTextState::Fields, {"h", "1", "u", "p", "dxy"}},
      {Encrypt(std::string("h;1;u;p;d\0junk;z", 16), key), ConnectionTextState::Fields, {"h", "1", "u", "p", "d"}},
      {Encrypt(";;;;", key), ConnectionTextState::Fields, {"", "", "", "", ""}},
      {Encrypt("disabled", key), ConnectionTextState::Disabled, {}},
      {Encrypt("  \t ", key), ConnectionTextState::Disabled, {}},
      {"", ConnectionTextState::Disabled, {}},
      {"<!-- only a comment -->", ConnectionTextState::Disabled, {}},
  };
  // Each field is compared on its own with the page printed, so a failure names both; Disabled
  // cases expect every field empty.
  for (const auto& c : cases) {
    const ConnectionText text = readConnectionText(c.page, key);
    EXPECT_EQ(text.state, c.state) << c.page;
    EXPECT_EQ(text.fields.host, c.fields.host) << c.page;
    EXPECT_EQ(text.fields.port, c.fields.port) << c.page;
    EXPECT_EQ(text.fields.user, c.fields.user) << c.page;
    EXPECT_EQ(text.fields.password, c.fields.password) << c.page;
    EXPECT_EQ(text.fields.db, c.fields.db) << c.page;
  }
}

// With none of the keys in the file, the defaults apply. 70000 does not fit the 16-bit key, so
// PasswordKey stays at its default.
TEST(OnlineSettingsFile, KeysAndFallbackServerComeFromTheSettingsFile) {
  vks::test::TempDir tmp;
  vks::ini::IniFile ini(tmp / "vks.ini");
  const OnlineSettings defaults = loadOnlineSettings(ini);
  EXPECT_EQ(defaults.connectionTextKey, 17291);
  EXPECT_EQ(defaults.fallbackConnectionKey, 31457);
  EXPECT_EQ(defaults.passwordKey, 29374);
  EXPECT_EQ(defaults.rememberLoginKey, 39514);

  ini.writeString(OnlineSettingsSection, "FallbackConnectionKey", "1000");
  ini.writeString(OnlineSettingsSection, "PasswordKey", "70000");  // out of range: default
  // The password is encrypted with the FallbackConnectionKey already in the file, 1000 here, as
  // the stored value shows.
  storeFallbackServer(ini, "127.0.0.1", "3306", "u", "secret", "d");
  const std::string stored = ini.readString(OnlineSettingsSection, "FallbackPassword", "");
  EXPECT_EQ(stored, Encrypt("secret", 1000));
  const OnlineSettings s = loadOnlineSettings(ini);
  EXPECT_EQ(s.passwordKey, 29374);
  // fallbackFields decrypts with the loaded key and gives the plain values back.
  const ConnectionFields f = fallbackFields(s);
  EXPECT_EQ(f.host, "127.0.0.1");
  EXPECT_EQ(f.password, "secret");
  EXPECT_EQ(f.db, "d");
}

namespace {

// Builds settings with fallback fields encrypted by the default fallback key, the form that
// fallbackFields decrypts.
OnlineSettings fallbackTo(const ConnectionFields& f) {
  OnlineSettings s = defaultOnlineSettings();
  const uint16_t key = s.fallbackConnectionKey;
  s.fallbackHost = Encrypt(f.host, key);
  s.fallbackPort = Encrypt(f.port, key);
  s.fallbackUser = Encrypt(f.user, key);
  s.fallbackPassword = Encrypt(f.password, key);
  s.fallbackDb = Encrypt(f.db, key);
  return s;
}

// Same server and account with a wrong password, so the login is refused.
ConnectionFields unusable(ConnectionFields f) {
  f.password = "wrong";
  return f;
}

}  // namespace

// The primary fields are tried first and the fallback from the settings after them.
// primaryValuesRefused is expected only for the port 'x', which is no number; a wrong password or
// an empty host does not set it.
TEST(ConnectModDatabase, PrimaryThenFallback) {
  TestDatabase db;
  const ConnectionFields good = db.account();
  const ConnectionFields noHost{"", "", good.user, good.password, good.db};
  ConnectionFields badPort = good;
  badPort.port = "x";
  const struct {
    const char* what;
    ConnectionFields primary, fallback;
    ConnectedTo expected;
    bool refused;
  } cases[] = {
      {"site's server", good, unusable(good), ConnectedTo::Primary, false},
      {"mirror after a refused login", unusable(good), good, ConnectedTo::Fallback, false},
      {"mirror when the site gave no host", noHost, good, ConnectedTo::Fallback, false},
      {"mirror after a port that is no number", badPort, good, ConnectedTo::Fallback, true},
      {"neither", unusable(good), unusable(good), ConnectedTo::Nothing, false},
      {"no mirror host", noHost, {"", "1", "", "", ""}, ConnectedTo::Nothing, false},
  };
  for (const auto& c : cases) {
    TMysqlClient client;
    // Short timeouts keep the failing cases from waiting long.
    client.SetTimeouts({5, 10, 10});
    const ConnectOutcome outcome = connectModDatabase(client, c.primary, fallbackTo(c.fallback));
    EXPECT_EQ(outcome.server, c.expected) << c.what;
    EXPECT_EQ(outcome.primaryValuesRefused, c.refused) << c.what;
    // The client is connected exactly when some server was reached.
    EXPECT_EQ(client.Connected(), c.expected != ConnectedTo::Nothing) << c.what;
  }
}

// Of 405 rows, every 81st (81, 162, 243, 324, 405) waits, leaving 400 active ones newest first.
// 404 is the highest active ID, and its downloads are 404*10 = 4040.
TEST(ActiveMods, EveryActiveModNewestFirst) {
  TestDatabase db;
  std::string insert = "INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, Active, downloads, fsize) VALUES ";
  for (int i = 1; i <= 405; ++i) {
    const bool active = i % 81 != 0;  // 5 wait for a moderator
    insert += (i > 1 ? "," : "") + std::string("('Mod ") + std::to_string(i) + "','http://127.0.0.1/" +
              std::to_string(i) + "_full.zip','http://127.0.0.1/" + std::to_string(i) + "_prev.zip','5.3.2010'," +
              (active ? "1" : "0") + "," + std::to_string(i * 10) + ",'1.25')";
  }
  db.root(insert + ";");
  TMysqlClient client;
  db.connect(client);
  bool executed = false;
  const auto mods = loadActiveMods(client, executed);
  ASSERT_TRUE(executed);
  ASSERT_EQ(mods.size(), 400u);
  EXPECT_EQ(mods.front().id, 404);
  EXPECT_EQ(mods.front().itemText, " Mod 404");
  EXPECT_EQ(mods.front().downloads, 4040);
  EXPECT_EQ(mods.front().downLink, "http://127.0.0.1/404_full.zip");
  EXPECT_EQ(mods.front().pictDescrLink, "http://127.0.0.1/404_prev.zip");
  EXPECT_EQ(mods.front().updatedDate, "5.3.2010");
  EXPECT_EQ(mods.front().fileSize, "1.25");
  EXPECT_EQ(mods.back().id, 1);
  // IDs fall strictly across the list and none is a multiple of 81.
  for (size_t k = 1; k < mods.size(); ++k) ASSERT_GT(mods[k - 1].id, mods[k].id);
  for (const auto& mod : mods) ASSERT_NE(mod.id % 81, 0);
}

// An empty table still executes and gives no rows; names longer than 255 characters are cut to
// 255.
TEST(ActiveMods, LongNamesAreCutAndAnEmptyTableGivesNoRows) {
  TestDatabase db;
  TMysqlClient client;
  db.connect(client);
  bool executed = false;
  EXPECT_TRUE(loadActiveMods(client, executed).empty());
  EXPECT_TRUE(executed);

  const std::string longName(300, 'n');
  const std::string wideName = std::string(254, 'w') + "\xc3\xa4\xc3\xa4";  // 256 characters
  ASSERT_EQ(client.Execute("INSERT INTO mods (Name, Active) VALUES (?, 1), (?, 1)",
                           {QString::fromStdString(longName), QString::fromStdString(wideName)}),
            2);
  const auto mods = loadActiveMods(client, executed);
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[1].itemText, " " + std::string(255, 'n'));
  // The cut counts characters, not bytes: 254 'w' plus one two-byte 'ä' make 255 characters, and
  // the second 'ä' is dropped. The newest row, the wide one, comes first.
  EXPECT_EQ(mods[0].itemText, " " + std::string(254, 'w') + "\xc3\xa4");
}

// Each call adds one on the server, so 7 becomes 9 after two calls. The other row stays 0, and an
// ID with no row returns false.
TEST(DownloadCount, CountsOnTheServer) {
  TestDatabase db;
  db.root("INSERT INTO mods (Name, Active, downloads) VALUES ('a', 1, 7), ('b', 1, 0);");
  TMysqlClient client;
  db.connect(client);
  const long long id = std::stoll(db.root("SELECT ID FROM mods WHERE Name='a';"));
  EXPECT_TRUE(increaseDownloadCount(client, id));
  EXPECT_TRUE(increaseDownloadCount(client, id));
  EXPECT_FALSE(increaseDownloadCount(client, 999999));
  EXPECT_EQ(db.root("SELECT Name, downloads FROM mods ORDER BY ID;"), "a\t9\nb\t0\n");
}

// keepAlive holds on a live connection. Once root kills the client's own connection by its
// CONNECTION_ID, the next keepAlive reports false.
TEST(KeepAlive, NoticesALostConnection) {
  TestDatabase db;
  TMysqlClient client;
  db.connect(client);
  EXPECT_TRUE(keepAlive(client));
  bool executed = false;
  auto id = client.Query("SELECT CONNECTION_ID() AS id", {}, executed);
  ASSERT_TRUE(executed);
  db.root("KILL CONNECTION " + id->FieldValue("id") + ";");
  EXPECT_FALSE(keepAlive(client));
}
