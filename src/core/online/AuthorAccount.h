#pragma once
// The author's account in the online mod database: login, registration,
// password and contact changes, user lists and the remembered login. Logins
// are compared byte for byte here, never by the server's collation, which
// ignores letter case and trailing blanks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/online/MysqlClient.h"

namespace vks::online {

inline constexpr size_t MinPasswordLength = 6;
inline constexpr int MaxRegistrationsPerDay = 3;

struct UserRow {
  std::string id, username, password, type, contact;
};

// Blanks and control characters (codes below 33) removed at both ends.
std::string trimBelow33(const std::string& text);
// Removes every occurrence of each character of chars.
std::string removeChars(const std::string& text, const std::string& chars);
// The login field's sanitiser: trimmed, apostrophes and the 21 special
// characters removed; blanks inside stay.
std::string sanitizeUserName(const std::string& name);
// Characters (not bytes) up to the first NUL.
size_t passwordLength(const std::string& password);

enum class BanCheck { Clear, Banned, Failed };
BanCheck checkAddressBan(TMysqlClient& client, const std::string& clientIp);

struct UserLookup {
  bool executed = false;         // the lookup ran
  std::optional<UserRow> user;   // the row whose username equals the name byte for byte
  bool nameTaken = false;        // no such row, but one whose name the server's unique key counts as the
                                 // same (other letter case, trailing blanks): the name cannot be registered
};
UserLookup lookUpUser(TMysqlClient& client, const std::string& name);

enum class LoginStep {
  NoAddress,       // the site gave no address: nothing happens
  BanCheckFailed,  // nothing happens
  AddressBanned,   // text 201, window closes
  EmptyName,       // text 200
  ShortPassword,   // text 199
  WrongPassword,   // text 194
  AccountBanned,   // text 193
  LoggedIn,        // user holds the row
  NameTaken,       // the name differs from a registered one only in letter case (or trailing blanks)
  UnknownUser,     // registration may follow
};

struct LoginDecision {
  LoginStep step = LoginStep::NoAddress;
  UserRow user;
};

LoginDecision decideLogin(TMysqlClient& client, const std::string& clientIp, const std::string& name,
                          const std::string& password, uint16_t passwordKey);

enum class RegisterStep {
  LimitReached,    // text 198, window closes (also when the count failed)
  NameTaken,       // the server holds the name in another letter case: nothing inserted
  InsertFailed,    // reported with the server's reason
  ReadBackFailed,  // the new row is not there
  Registered,
};

struct RegisterResult {
  RegisterStep step = RegisterStep::InsertFailed;
  UserRow user;
  std::string error;  // the server's reason of a failed statement
};

RegisterResult registerUser(TMysqlClient& client, const std::string& clientIp, const std::string& name,
                            const std::string& password, uint16_t passwordKey);

// Statements of "My Profile"; each returns false when it did not run or found
// no row, with the reason in client.LastError() or error.
bool changePassword(TMysqlClient& client, const std::string& userId, const std::string& newPassword,
                    uint16_t passwordKey);
std::optional<std::string> readContact(TMysqlClient& client, const std::string& userId);
bool storeContact(TMysqlClient& client, const std::string& userId, const std::string& contact);
// The contact field's sanitiser.
std::string sanitizeContact(const std::string& contact);

struct UserListRow {
  std::string id, username, contact;
};
// Moderators only, or every user; newest first. executed tells whether it ran.
std::vector<UserListRow> listUsers(TMysqlClient& client, bool moderatorsOnly, bool& executed);
// True when a user of this decimal id exists.
bool userExists(TMysqlClient& client, const std::string& idText);

// The remembered login (section Main, keys 1d and 2d of vks.ini).
struct RememberedLogin {
  std::string name, password;
};
std::optional<RememberedLogin> readRememberedLogin(const std::string& iniFile, uint16_t rememberKey);
// Writes both keys; the file is made readable by its owner only first.
void rememberLogin(const std::string& iniFile, const std::string& name, const std::string& password,
                   uint16_t rememberKey);
void forgetLogin(const std::string& iniFile);

}  // namespace vks::online
