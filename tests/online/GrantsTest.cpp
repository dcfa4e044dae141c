// The programs' account can run the statements of the browser, the login and
// the author centre, and nothing that changes who is a moderator, who is
// banned, the tables themselves or another database.
#include <gtest/gtest.h>

#include "TestDatabase.h"

using namespace vks::online;
using vks::test::TestDatabase;

namespace {

// One statement with the values bound in order to its ? marks.
struct Statement {
  const char* sql;
  std::vector<QVariant> values;
};

}  // namespace

// Each allowed statement must run as the client's account, Execute returning 0 or more; a failure
// prints the statement and the server's error.
TEST(Grants, TheProgramsStatementsRun) {
  TestDatabase db;
  db.root("INSERT INTO banip (ip) VALUES ('10.0.0.9');");
  TMysqlClient client;
  db.connect(client);
  const Statement allowed[] = {
      {"INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, user_id, fsize) VALUES (?,?,?,?,?,?)",
       {"My Mod", "http://127.0.0.1/m_full.zip", "http://127.0.0.1/m_prev.zip", "5.3.2010", 1, "2.50"}},
      {"UPDATE mods SET Name=?, DownLink=?, PictDescrLink=?, updated_date=?, Active=?, user_id=?, fsize=? WHERE ID=?",
       {"My Mod", "http://127.0.0.1/a.zip", "http://127.0.0.1/b.zip", "6.3.2010", "0", "1", "2.60", 1}},
      {"UPDATE mods SET downloads=downloads+1 WHERE ID=?", {1}},
      {"UPDATE mods SET Active=? WHERE user_id=?", {"1", 1}},
      {"INSERT INTO users (username, password, DateRegister, ip) VALUES (?, ?, CURDATE(), ?)",
       {"author", "CUtVnZ4gdDp8", "127.0.0.1"}},
      {"UPDATE users SET password=? WHERE ID=?", {"xyz", 1}},
      {"UPDATE users SET contact=? WHERE ID=?", {"mail@example.invalid", 1}},
      {"DELETE FROM mods WHERE ID=?", {999}},
  };
  // Order matters: one UPDATE sets Active to 0, the later Active=? by user_id sets it back to 1,
  // and the increment makes downloads 1, which the row check below expects. The DELETE of ID 999
  // matches no row, returns 0 and still counts as run.
  for (const auto& s : allowed) EXPECT_GE(client.Execute(s.sql, s.values), 0) << s.sql << ": " << client.LastError();

  const Statement reads[] = {
      {"SELECT ID,Name,DownLink,PictDescrLink,updated_date,downloads,fsize FROM mods where Active=1 order by ID desc", {}},
      {"SELECT ID,Name,DownLink,PictDescrLink,updated_date,Active,downloads,user_id FROM mods where Active='0' order by ID desc", {}},
      {"SELECT * FROM users WHERE username=?", {"author"}},
      {"SELECT ID FROM users WHERE DateRegister=CURDATE() AND ip=?", {"127.0.0.1"}},
      {"SELECT ID,username,contact FROM users where type='m' order by ID desc", {}},
      {"SELECT * FROM banip WHERE ip=?", {"10.0.0.9"}},
  };
  // executed is reset for each read, so one failing SELECT can't hide behind an earlier success;
  // it tells whether the server ran the statement, whatever rows come back.
  for (const auto& s : reads) {
    bool executed = false;
    client.Query(s.sql, s.values, executed);
    EXPECT_TRUE(executed) << s.sql << ": " << client.LastError();
  }
  // An author's mod waits for a moderator; the registration date is today.
  EXPECT_EQ(db.root("SELECT Active, downloads FROM mods;"), "1\t1\n");
  // Only the row inserted above exists, and CURDATE() in that insert gave its date.
  EXPECT_EQ(db.root("SELECT COUNT(*) FROM users WHERE DateRegister=CURDATE();"), "1\n");
}

// Execute returns the affected row count, 1 here. The insert names no Active column, yet the row
// must read 0.
TEST(Grants, AnAuthorsNewModWaitsForAModerator) {
  TestDatabase db;
  TMysqlClient client;
  db.connect(client);
  ASSERT_EQ(client.Execute("INSERT INTO mods (Name, user_id) VALUES (?, ?)", {"waiting", 3}), 1);
  EXPECT_EQ(db.root("SELECT Active FROM mods;"), "0\n");
}

// Every refused statement must fail with -1, and the users, mods and banip contents read by root
// before and after must be equal.
TEST(Grants, WhatTheAccountMayNotDo) {
  TestDatabase db;
  db.root("INSERT INTO users (username, password, type) VALUES ('mod', 'x', 'm'), ('bad', 'y', 'b');"
          "INSERT INTO mods (Name, Active) VALUES ('a', 1);");
  // One string captures each user's ID, name, password and type, each mod's ID and name, and the
  // number of banned addresses.
  const std::string before = db.root(
      "SELECT GROUP_CONCAT(CONCAT_WS(',', ID, username, password, type) ORDER BY ID) FROM users;"
      "SELECT GROUP_CONCAT(CONCAT_WS(',', ID, Name) ORDER BY ID) FROM mods; SELECT COUNT(*) FROM banip;");
  TMysqlClient client;
  db.connect(client);
  const Statement refused[] = {
      {"UPDATE users SET type='m' WHERE username=?", {"bad"}},
      {"UPDATE users SET username=? WHERE ID=1", {"mod2"}},
      {"INSERT INTO users (username, password, type) VALUES (?, ?, 'm')", {"me", "p"}},
      {"DELETE FROM users WHERE ID=?", {1}},
      {"INSERT INTO banip (ip) VALUES (?)", {"1.2.3.4"}},
      {"DELETE FROM banip", {}},
      {"UPDATE mods SET ID=ID+100", {}},
      {"INSERT INTO mods (ID, Name) VALUES (?, ?)", {7, "chosen id"}},
      {"DROP TABLE mods", {}},
      {"ALTER TABLE mods ADD COLUMN x INT", {}},
      {"CREATE TABLE extra (a INT)", {}},
      {"TRUNCATE TABLE banip", {}},
      {"GRANT ALL ON *.* TO CURRENT_USER", {}},
  };
  for (const auto& s : refused) EXPECT_EQ(client.Execute(s.sql, s.values), -1) << s.sql;
  bool executed = true;
  // Reading the server's own user table must not run at all, shown by executed turning false.
  client.Query("SELECT User, Password FROM mysql.user", {}, executed);
  EXPECT_FALSE(executed);
  EXPECT_EQ(db.root("SELECT GROUP_CONCAT(CONCAT_WS(',', ID, username, password, type) ORDER BY ID) FROM users;"
                    "SELECT GROUP_CONCAT(CONCAT_WS(',', ID, Name) ORDER BY ID) FROM mods; SELECT COUNT(*) FROM banip;"),
            before);
}

// The second insert repeats the name exactly and the third differs only in case. Both fail with
// -1, so uniqueness ignores case and one row remains.
TEST(Grants, UserNamesAreUnique) {
  TestDatabase db;
  TMysqlClient client;
  db.connect(client);
  const char* insert = "INSERT INTO users (username, password, DateRegister, ip) VALUES (?, ?, CURDATE(), ?)";
  EXPECT_EQ(client.Execute(insert, {"Alice", "p1", "127.0.0.1"}), 1);
  EXPECT_EQ(client.Execute(insert, {"Alice", "p2", "127.0.0.1"}), -1);
  EXPECT_EQ(client.Execute(insert, {"alice", "p3", "127.0.0.1"}), -1);
  EXPECT_EQ(db.root("SELECT COUNT(*) FROM users;"), "1\n");
}
