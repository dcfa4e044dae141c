// Login, registration, profile changes and the remembered login against the
// test MariaDB.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "TestDatabase.h"
#include "core/online/AuthorAccount.h"
#include "core/online/Cipher.h"
#include "platform/ini.h"
#include "support/TempDir.h"

using namespace vks::online;
using vks::test::TestDatabase;

namespace {

// The same key encrypts the passwords seeded in SetUp and is passed to every login, registration
// and password change below, so the stored cipher texts and the checked ones match.
constexpr uint16_t Key = DefaultPasswordKey;

// Each test gets four seeded users with one shared password, one banned address, and a client
// connected after the seeding.
class AccountTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Passwords are stored as cipher text, the form registration stores. The types '', 'b', 'B'
    // and 'm' let the login cases tell apart a plain author, a banned account, a capital B that is
    // no ban, and a moderator.
    db.root("INSERT INTO users (username, password, type, DateRegister, ip) VALUES "
            "('author', '" + Encrypt("secret6", Key) + "', '', '2010-03-05', '1.1.1.1'),"
            "('banned', '" + Encrypt("secret6", Key) + "', 'b', NULL, ''),"
            "('capital', '" + Encrypt("secret6", Key) + "', 'B', NULL, ''),"
            "('boss', '" + Encrypt("secret6", Key) + "', 'm', NULL, '');"
            "INSERT INTO banip (ip) VALUES ('6.6.6.6');");
    // The client connects only after the rows exist, so every statement under test sees the seeded
    // users and the banned address.
    db.connect(client);
  }
  // Counts through the root connection, so a refused insert can be checked apart from the client.
  // std::stoi stops at the newline that ends the result.
  int userRows() { return std::stoi(db.root("SELECT COUNT(*) FROM users;")); }

  TestDatabase db;
  TMysqlClient client;
};

TEST_F(AccountTest, LoginDecisions) {
  struct Case {
    const char* label;
    // The password is a std::string so that the case with an embedded NUL keeps all 7 bytes; that
    // case expects ShortPassword, so only the 5 characters before the NUL count.
    std::string ip, name, password;
    LoginStep expected;
  } cases[] = {
      {"no address from the site", "", "author", "secret6", LoginStep::NoAddress},
      {"banned address", "6.6.6.6", "author", "secret6", LoginStep::AddressBanned},
      {"empty name", "2.2.2.2", "", "secret6", LoginStep::EmptyName},
      {"password of 5", "2.2.2.2", "author", "abcde", LoginStep::ShortPassword},
      {"five letters and a NUL", "2.2.2.2", "author", std::string("abcde\0f", 7), LoginStep::ShortPassword},
      {"password of 6, wrong", "2.2.2.2", "author", "abcdef", LoginStep::WrongPassword},
      {"right password", "2.2.2.2", "author", "secret6", LoginStep::LoggedIn},
      {"password in other case", "2.2.2.2", "author", "SECRET6", LoginStep::WrongPassword},
      {"name in other case is taken", "2.2.2.2", "AUTHOR", "secret6", LoginStep::NameTaken},
      {"name with a trailing blank is taken", "2.2.2.2", "author ", "secret6", LoginStep::NameTaken},
      {"banned account", "2.2.2.2", "banned", "secret6", LoginStep::AccountBanned},
      {"capital B is no ban", "2.2.2.2", "capital", "secret6", LoginStep::LoggedIn},
      {"unknown user", "2.2.2.2", "newcomer", "secret6", LoginStep::UnknownUser},
  };
  // EXPECT rather than ASSERT lets every case report with its label before the moderator check
  // below.
  for (const auto& c : cases) {
    const LoginDecision d = decideLogin(client, c.ip, c.name, c.password, Key);
    EXPECT_EQ(d.step, c.expected) << c.label;
  }
  // The boss row checks that a successful decision carries the user's row as well as the step.
  const LoginDecision moderator = decideLogin(client, "2.2.2.2", "boss", "secret6", Key);
  ASSERT_EQ(moderator.step, LoginStep::LoggedIn);
  EXPECT_EQ(moderator.user.username, "boss");
  EXPECT_EQ(moderator.user.type, "m");
  // root returns the ID followed by a newline; substr(0, 1) keeps one character, which matches
  // only while that ID has one digit.
  EXPECT_EQ(moderator.user.id, db.root("SELECT ID FROM users WHERE username='boss';").substr(0, 1));
}

TEST_F(AccountTest, ThreeRegistrationsFromOneAddressADay) {
  for (int i = 1; i <= 3; ++i) {
    const RegisterResult r = registerUser(client, "3.3.3.3", "new" + std::to_string(i), "passw" + std::to_string(i), Key);
    ASSERT_EQ(r.step, RegisterStep::Registered) << r.error;
    EXPECT_EQ(r.user.username, "new" + std::to_string(i));
    EXPECT_EQ(r.user.type, "");
  }
  const int before = userRows();
  EXPECT_EQ(registerUser(client, "3.3.3.3", "new4", "password", Key).step, RegisterStep::LimitReached);
  EXPECT_EQ(userRows(), before);
  // Another address still may; the stored form is the cipher text.
  ASSERT_EQ(registerUser(client, "4.4.4.4", "new4", "password", Key).step, RegisterStep::Registered);
  // Read through root, the columns come back tab-separated with a closing newline: the cipher text
  // of the password, the address, and 1 because DateRegister equals CURDATE().
  EXPECT_EQ(db.root("SELECT password, ip, DateRegister=CURDATE() FROM users WHERE username='new4';"),
            Encrypt("password", Key) + "\t4.4.4.4\t1\n");
  // Logging in with the plain password shows that registration and login use the same key.
  EXPECT_EQ(decideLogin(client, "4.4.4.4", "new4", "password", Key).step, LoginStep::LoggedIn);
}

// The name holds a quote, a statement end, a comment mark, a double quote and a backslash. It must
// be stored and matched byte for byte.
TEST_F(AccountTest, AHostileNameIsStoredAsData) {
  const std::string hostile = "x'); DROP TABLE users; -- \"\\";
  const RegisterResult r = registerUser(client, "5.5.5.5", hostile, "secret6", Key);
  ASSERT_EQ(r.step, RegisterStep::Registered) << r.error;
  EXPECT_EQ(r.user.username, hostile);
  EXPECT_EQ(decideLogin(client, "5.5.5.5", hostile, "secret6", Key).step, LoginStep::LoggedIn);
  // The 4 seeded rows plus the new one give 5, which also shows the users table is still there.
  EXPECT_EQ(db.root("SELECT COUNT(*) FROM users;"), "5\n");
}

TEST_F(AccountTest, ANameTakenInOtherCaseIsTakenNotAServerError) {
  // The unique key ignores case: the insert is refused and that is told as
  // a taken name; the account keeps its password and no row is added.
  const int before = userRows();
  const RegisterResult r = registerUser(client, "2.2.2.2", "Author", "another1", Key);
  EXPECT_EQ(r.step, RegisterStep::NameTaken) << r.error;
  EXPECT_EQ(userRows(), before);
  EXPECT_EQ(db.root("SELECT password FROM users WHERE username='author';"), Encrypt("secret6", Key) + "\n");
  // The exact name still logs in; the lookup tells the two apart.
  const UserLookup exact = lookUpUser(client, "author");
  ASSERT_TRUE(exact.user);
  EXPECT_FALSE(exact.nameTaken);
  // A name that differs only in case finds no user but reports the name as taken, the state that
  // the login tells as NameTaken.
  const UserLookup other = lookUpUser(client, "AuThOr");
  EXPECT_TRUE(other.executed);
  EXPECT_FALSE(other.user);
  EXPECT_TRUE(other.nameTaken);
}

// 99999 is an ID that no seeded row has.
TEST_F(AccountTest, ProfileChangesAndUserLists) {
  const std::string id = db.root("SELECT ID FROM users WHERE username='author';");
  // Drops the trailing newline that root appends: "1\n" becomes "1".
  const std::string userId = id.substr(0, id.size() - 1);
  ASSERT_TRUE(changePassword(client, userId, "newpass", Key));
  EXPECT_EQ(decideLogin(client, "2.2.2.2", "author", "newpass", Key).step, LoginStep::LoggedIn);
  // changePassword returns false when no row has the ID.
  EXPECT_FALSE(changePassword(client, "99999", "newpass", Key));

  // Quotes, braces and $%^*| are dropped and the ends trimmed, while '@', ':' and inner blanks
  // stay.
  EXPECT_EQ(sanitizeContact("  'mail' \"@x:1\" {a}$%^*| "), "mail @x:1 a");
  ASSERT_TRUE(storeContact(client, userId, "mail@example.invalid"));
  EXPECT_EQ(readContact(client, userId).value_or("?"), "mail@example.invalid");
  // A missing ID gives an empty string rather than an empty optional, since value_or would
  // otherwise yield "?".
  EXPECT_EQ(readContact(client, "99999").value_or("?"), "");

  bool executed = false;
  // executed is set through the reference; the second call reuses the same flag.
  const auto moderators = listUsers(client, true, executed);
  ASSERT_TRUE(executed);
  // Only boss has type 'm'.
  ASSERT_EQ(moderators.size(), 1u);
  EXPECT_EQ(moderators[0].username, "boss");
  const auto everyone = listUsers(client, false, executed);
  ASSERT_EQ(everyone.size(), 4u);
  EXPECT_EQ(everyone.front().username, "boss");  // newest first
  // everyone[3] is the oldest row, author, the only one given a contact above.
  EXPECT_EQ(everyone[3].contact, "mail@example.invalid");

  EXPECT_TRUE(userExists(client, userId));
  EXPECT_FALSE(userExists(client, "99999"));
  // An ID that carries SQL text finds no user.
  EXPECT_FALSE(userExists(client, "1 OR 1=1"));
}

TEST(UserNameSanitiser, KeepsOrderAndInnerBlanks) {
  // Punctuation is dropped while letters, '.', '-', '_' and inner blanks keep their order, then
  // the ends are trimmed.
  EXPECT_EQ(sanitizeUserName("  O'Neil (the) Great!  "), "ONeil the Great");
  EXPECT_EQ(sanitizeUserName("a\"\\/[]{}()!?@#$%^&*+|=b.c-d_e"), "ab.c-d_e");
  // Tab, blank and newline are all below code 33, so nothing is left.
  EXPECT_EQ(trimBelow33("\t  \n"), "");
  // passwordLength counts characters, not bytes: the Cyrillic word is 12 bytes of UTF-8 but 6
  // characters.
  EXPECT_EQ(passwordLength("пароль"), 6u);
}

// The remembered login is kept under keys of the Main section, '1d' holding the name's cipher
// text, and writing it narrows the file to owner read and write.
TEST(RememberedLogin, IsKeptOwnerOnlyAndForgotten) {
  vks::test::TempDir dir;
  // The file has CRLF line ends and is made world-readable first, so the later 0600 check shows
  // that rememberLogin changed the mode.
  const std::string ini = dir.write("vks.ini", "[Main]\r\nLanguage=English\r\n");
  ::chmod(ini.c_str(), 0644);
  EXPECT_FALSE(readRememberedLogin(ini, DefaultRememberLoginKey));
  rememberLogin(ini, "author", "secret6", DefaultRememberLoginKey);
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  // Only the permission bits are compared; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The Language key survives, so writing the login adds keys without dropping the file's other
  // entries.
  EXPECT_EQ(vks::ini::readString(ini, "Main", "Language", ""), "English");
  EXPECT_EQ(vks::ini::readString(ini, "Main", "1d", ""), Encrypt("author", DefaultRememberLoginKey));
  const auto remembered = readRememberedLogin(ini, DefaultRememberLoginKey);
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->name, "author");
  // Reading with the same key gives back the plain name and password.
  EXPECT_EQ(remembered->password, "secret6");

  // One key alone is no remembered login.
  vks::ini::deleteKey(ini, "Main", "2d");
  EXPECT_FALSE(readRememberedLogin(ini, DefaultRememberLoginKey));
  rememberLogin(ini, "author", "secret6", DefaultRememberLoginKey);
  forgetLogin(ini);
  EXPECT_FALSE(readRememberedLogin(ini, DefaultRememberLoginKey));
  // After forgetLogin the key is gone, so the fallback "none" comes back.
  EXPECT_EQ(vks::ini::readString(ini, "Main", "1d", "none"), "none");

  // A file that did not exist yet is created owner-only.
  const std::string fresh = dir / "fresh.ini";
  rememberLogin(fresh, "a", "bbbbbb", DefaultRememberLoginKey);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
