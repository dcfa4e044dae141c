// The database client against a real MariaDB: bound values stay data, one
// text is one statement, and waits end at their time-outs.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include "TestDatabase.h"

using namespace vks::online;
using vks::test::TestDatabase;

namespace {

// Returns the root query's output as text, one value per line, so a count of seven reads "7\n".
std::string countMods(const TestDatabase& db) { return db.root("SELECT COUNT(*) FROM mods;"); }

}  // namespace

TEST(MysqlClient, HostileValuesStayData) {
  TestDatabase db;
  db.root("INSERT INTO mods (Name, Active) VALUES ('keep me', 1);");
  TMysqlClient client;
  db.connect(client);
  // The values mix quotes, comment markers, a trailing backslash, a bare "?" and multi-byte UTF-8,
  // so the driver must bind them rather than splice them into the text.
  const std::string hostile[] = {"x' OR '1'='1", "\"; DELETE FROM mods; --", "a\\", "'; DROP TABLE mods; #",
                                 "?", "Mod \xc3\xa4 \xe5\x90\x8d"};
  for (const auto& name : hostile) {
    // Each bound value has to insert exactly one row; a value read as SQL would change the row
    // count or fail.
    ASSERT_EQ(client.Execute("INSERT INTO mods (Name) VALUES (?)", {QString::fromStdString(name)}), 1) << name;
    bool executed = false;
    auto result = client.Query("SELECT Name FROM mods WHERE Name=?", {QString::fromStdString(name)}, executed);
    ASSERT_TRUE(executed) << client.LastError();
    // Exactly one row means the value matched as whole text, so the "?" value is not taken as a
    // placeholder.
    ASSERT_EQ(result->RowsCount(), 1) << name;
    EXPECT_EQ(result->FieldValue("Name"), name);
  }
  // One seeded row plus six inserted gives 7, so no value deleted or added rows.
  EXPECT_EQ(countMods(db), "7\n");
}

TEST(MysqlClient, OneTextIsOneStatement) {
  TestDatabase db;
  db.root("INSERT INTO mods (Name, Active) VALUES ('a', 1), ('b', 1);");
  TMysqlClient client;
  db.connect(client);
  // Starting true shows that Query itself clears the flag on refusal.
  bool executed = true;
  client.Query("SELECT ID FROM mods; DELETE FROM mods", {}, executed);
  EXPECT_FALSE(executed);
  EXPECT_EQ(client.Execute("UPDATE mods SET Active=0; DELETE FROM mods"), -1);
  // Both seeded rows stay active, so neither the UPDATE nor the DELETE after the semicolon ran.
  EXPECT_EQ(db.root("SELECT COUNT(*) FROM mods WHERE Active=1;"), "2\n");
}

TEST(MysqlClient, ResultsReadByColumnName) {
  TestDatabase db;
  db.root("INSERT INTO mods (Name, downloads, fsize, Active) VALUES ('one', 42, '1.5', 1);");
  TMysqlClient client;
  db.connect(client);
  bool executed = false;
  auto result = client.Query("SELECT ID, Name, downloads, fsize FROM mods WHERE Name=?", {QString("one")}, executed);
  ASSERT_TRUE(executed);
  ASSERT_EQ(result->RowsCount(), 1);
  // Lower-case "name" still finds the Name column, so lookup ignores case.
  EXPECT_EQ(result->FieldValue("name"), "one");
  EXPECT_EQ(result->FieldInteger("downloads"), 42);
  EXPECT_EQ(result->FieldValue("fsize"), "1.5");
  EXPECT_EQ(result->FieldValue("missing"), "");
  // Index 1 lies past the single row at index 0, and reads there give empty text.
  result->SetCurrentRow(1);
  EXPECT_EQ(result->FieldValue("Name"), "");
}

TEST(MysqlClient, FailedConnectsSayWhyWithoutThePassword) {
  TestDatabase db;
  ConnectionFields wrong = db.account();
  wrong.password = "not-the-password-4711";
  TMysqlClient client;
  ASSERT_TRUE(applyConnectionFields(client, wrong));
  EXPECT_FALSE(client.Connect());
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.LastError().empty());
  // The wrong password's digits must not leak into the error text.
  EXPECT_EQ(client.LastError().find("4711"), std::string::npos);
  bool executed = true;
  client.Query("SELECT 1", {}, executed);
  EXPECT_FALSE(executed);
}

TEST(MysqlClient, PortTextMustBeANumber) {
  TMysqlClient client;
  // Empty text, letters, a letter among digits, a value above 65535 and a negative number are each
  // refused.
  for (const char* bad : {"", "abc", "33o6", "70000", "-1"})
    EXPECT_THROW(client.SetPortText(bad), std::invalid_argument) << bad;
  client.SetPortText("3307");
  EXPECT_EQ(client.Port(), 3307);
}

TEST(MysqlClient, ConnectGivesUpOnASilentServer) {
  // A listener that accepts and never sends the server greeting.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  TMysqlClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(silent.serverPort());
  client.SetUser("nobody");
  // The 15 s bound leaves ample room above the 2 s waits while catching a client that waits
  // without limit.
  client.SetTimeouts({2, 2, 2});
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(client.Connect());
  EXPECT_LT(timer.elapsed(), 15000);
}

TEST(MysqlClient, ReadGivesUpOnASlowAnswer) {
  TestDatabase db;
  TMysqlClient client;
  // SLEEP(30) must be cut off well before it ends, checked against 15 s.
  client.SetTimeouts({5, 1, 1});
  db.connect(client);
  QElapsedTimer timer;
  timer.start();
  bool executed = true;
  client.Query("SELECT SLEEP(30)", {}, executed);
  EXPECT_FALSE(executed);
  EXPECT_LT(timer.elapsed(), 15000);
}
