/*
 * Decides logins and registrations against the users table, runs the profile statements on one
 * user's row and keeps a remembered login in an ini file. lookUpUser is the shared step: it
 * separates a row whose username matches byte for byte from one the server only counts as equal,
 * and decideLogin and registerUser both branch on that. Passwords are never compared in clear;
 * each goes through Encrypt with the caller's password key, and that text is compared with, or
 * stored in, the password column. rememberLogin and readRememberedLogin must be given the same
 * key.
 */
#include "core/online/AuthorAccount.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/online/Cipher.h"
#include "platform/ini.h"
#include "platform/texts.h"

namespace vks::online {

namespace {

// Characters stripped from user names after trimming; sanitizeContact uses the shorter
// ContactSpecials, which keeps for example @ and parentheses.
constexpr const char* UserNameSpecials = "\"\\/[]{}()!?@#$%^&*+|=";
constexpr const char* ContactSpecials = "\"{}$%^*|";
constexpr const char* RememberSection = "Main";

UserRow userFromResult(const TMysqlResult& result) {
  return {result.FieldValue("ID"), result.FieldValue("username"), result.FieldValue("password"),
          result.FieldValue("type"), result.FieldValue("contact")};
}

// Makes the file exist with mode 0600 (an existing one loses the bits of
// group and others), so that later atomic rewrites keep that mode.
void makeOwnerOnly(const std::string& file) {
  // O_CREAT without O_TRUNC keeps existing content, and O_NOFOLLOW makes open fail on a symbolic
  // link rather than touching its target.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), fillText(lang(766, "Can not open %s"), {file}));
  // Needed because the 0600 given to open only applies when the file is created.
  const int rc = ::fchmod(fd, 0600);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw std::system_error(err, std::generic_category(), fillText(lang(767, "Can not protect %s"), {file}));
}

}  // namespace

// Both ends move inward past bytes below 33; the unsigned cast keeps bytes of 128 and above from
// being trimmed as negative. A tab and blank before "ab c" and a newline after it give "ab c".
std::string trimBelow33(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return text.substr(begin, end - begin);
}

std::string removeChars(const std::string& text, const std::string& chars) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (chars.find(c) == std::string::npos) out += c;
  return out;
}

std::string sanitizeUserName(const std::string& name) {
  // Trimming comes before removal, so a special removed at an edge can expose blanks: "! bob"
  // becomes " bob".
  return removeChars(removeChars(trimBelow33(name), "'"), UserNameSpecials);
}

size_t passwordLength(const std::string& password) {
  const std::string upToNul = password.substr(0, password.find('\0'));
  // QString::size counts UTF-16 units, so a character outside the Basic Multilingual Plane counts
  // two, while a two-byte UTF-8 letter counts one.
  return static_cast<size_t>(QString::fromStdString(upToNul).size());
}

BanCheck checkAddressBan(TMysqlClient& client, const std::string& clientIp) {
  bool executed = false;
  auto result = client.Query("SELECT ip FROM banip WHERE ip=?", {QString::fromStdString(clientIp)}, executed);
  if (!executed) return BanCheck::Failed;
  return result->RowsCount() > 0 ? BanCheck::Banned : BanCheck::Clear;
}

// The server compares by its collation, which is what its unique key on
// username does too; the byte-for-byte match is picked out here.
UserLookup lookUpUser(TMysqlClient& client, const std::string& name) {
  UserLookup lookup;
  auto result = client.Query("SELECT * FROM users WHERE username=?", {QString::fromStdString(name)}, lookup.executed);
  if (!lookup.executed) return lookup;
  // The server may return several rows for one name under its collation; the loop stops at the
  // first whose bytes equal name. Stored Bob and the name bob give a row but no match, so
  // nameTaken becomes true.
  for (int row = 0; row < result->RowsCount() && !lookup.user; ++row) {
    result->SetCurrentRow(row);
    if (result->FieldValue("username") == name) lookup.user = userFromResult(*result);
  }
  lookup.nameTaken = !lookup.user && result->RowsCount() > 0;
  return lookup;
}

LoginDecision decideLogin(TMysqlClient& client, const std::string& clientIp, const std::string& name,
                          const std::string& password, uint16_t passwordKey) {
  LoginDecision decision;
  if (clientIp.empty()) return decision;
  // The ban check runs first, so a banned or unchecked address gets no step about its name or
  // password.
  switch (checkAddressBan(client, clientIp)) {
    case BanCheck::Failed: decision.step = LoginStep::BanCheckFailed; return decision;
    case BanCheck::Banned: decision.step = LoginStep::AddressBanned; return decision;
    case BanCheck::Clear: break;
  }
  if (name.empty()) {
    decision.step = LoginStep::EmptyName;
    return decision;
  }
  // Checked before the lookup, so a short password is refused even for an unknown user.
  if (passwordLength(password) < MinPasswordLength) {
    decision.step = LoginStep::ShortPassword;
    return decision;
  }
  const UserLookup lookup = lookUpUser(client, name);
  const auto& user = lookup.user;
  if (!user) {
    // A lookup that did not run also ends as UnknownUser, since it leaves user empty and nameTaken
    // false.
    decision.step = lookup.nameTaken ? LoginStep::NameTaken : LoginStep::UnknownUser;
    return decision;
  }
  // The typed password is encrypted with the key the stored one was written with and compared as
  // text; a wrong password is reported before an account ban (type b).
  if (Encrypt(password, passwordKey) != user->password)
    decision.step = LoginStep::WrongPassword;
  else if (user->type == "b")
    decision.step = LoginStep::AccountBanned;
  else {
    decision.step = LoginStep::LoggedIn;
    decision.user = *user;
  }
  return decision;
}

RegisterResult registerUser(TMysqlClient& client, const std::string& clientIp, const std::string& name,
                            const std::string& password, uint16_t passwordKey) {
  RegisterResult result;
  bool executed = false;
  // Counts today's rows from this address: with MaxRegistrationsPerDay at 3, a fourth attempt
  // finds three rows and is refused. A count that did not run is refused the same way.
  auto today = client.Query("SELECT ID FROM users WHERE DateRegister=CURDATE() AND ip=?",
                            {QString::fromStdString(clientIp)}, executed);
  if (!executed || today->RowsCount() >= MaxRegistrationsPerDay) {
    result.step = RegisterStep::LimitReached;
    return result;
  }
  const long long inserted =
      client.Execute("INSERT INTO users (username, password, DateRegister, ip) VALUES (?, ?, CURDATE(), ?)",
                     {QString::fromStdString(name), QString::fromStdString(Encrypt(password, passwordKey)),
                      QString::fromStdString(clientIp)});
  if (inserted != 1) {
    result.error = client.LastError();
    // Refused by the unique key: the name is there in another letter case.
    const UserLookup existing = lookUpUser(client, name);
    // A byte-equal user counts as taken too, since such a row may have been inserted after the
    // login's lookup.
    result.step = existing.nameTaken || existing.user ? RegisterStep::NameTaken : RegisterStep::InsertFailed;
    return result;
  }
  // Read back because Execute returns only a count; the new row, with its ID, reaches the caller
  // in result.user.
  const UserLookup lookup = lookUpUser(client, name);
  const auto& user = lookup.user;
  if (!user) {
    result.step = RegisterStep::ReadBackFailed;
    result.error = lookup.executed ? lang(768, "The new account was not found") : client.LastError();
    return result;
  }
  result.step = RegisterStep::Registered;
  result.user = *user;
  return result;
}

bool changePassword(TMysqlClient& client, const std::string& userId, const std::string& newPassword,
                    uint16_t passwordKey) {
  return client.Execute("UPDATE users SET password=? WHERE ID=?",
                        {QString::fromStdString(Encrypt(newPassword, passwordKey)),
                         QString::fromStdString(userId)}) == 1;
}

std::optional<std::string> readContact(TMysqlClient& client, const std::string& userId) {
  bool executed = false;
  auto result = client.Query("SELECT contact FROM users WHERE ID=?", {QString::fromStdString(userId)}, executed);
  if (!executed) return std::nullopt;
  return result->FieldValue("contact");
}

bool storeContact(TMysqlClient& client, const std::string& userId, const std::string& contact) {
  return client.Execute("UPDATE users SET contact=? WHERE ID=?",
                        {QString::fromStdString(contact), QString::fromStdString(userId)}) == 1;
}

std::string sanitizeContact(const std::string& contact) {
  return removeChars(removeChars(trimBelow33(contact), "'"), ContactSpecials);
}

std::vector<UserListRow> listUsers(TMysqlClient& client, bool moderatorsOnly, bool& executed) {
  const char* sql = moderatorsOnly ? "SELECT ID,username,contact FROM users where type='m' order by ID desc"
                                   : "SELECT ID,username,contact FROM users order by ID desc";
  std::vector<UserListRow> rows;
  auto result = client.Query(sql, {}, executed);
  if (!executed) return rows;
  for (int row = 0; row < result->RowsCount(); ++row) {
    result->SetCurrentRow(row);
    rows.push_back({result->FieldValue("ID"), result->FieldValue("username"), result->FieldValue("contact")});
  }
  return rows;
}

bool userExists(TMysqlClient& client, const std::string& idText) {
  // Anything but a non-empty run of ASCII digits is refused before any query, so "12a" or "" give
  // false.
  if (idText.empty() || idText.find_first_not_of("0123456789") != std::string::npos) return false;
  bool executed = false;
  auto result = client.Query("SELECT ID FROM users WHERE ID=?", {QString::fromStdString(idText)}, executed);
  return executed && result->RowsCount() > 0;
}

std::optional<RememberedLogin> readRememberedLogin(const std::string& iniFile, uint16_t rememberKey) {
  const std::string name = vks::ini::readString(iniFile, RememberSection, "1d", "");
  const std::string password = vks::ini::readString(iniFile, RememberSection, "2d", "");
  if (name.empty() || password.empty()) return std::nullopt;
  return RememberedLogin{Decrypt(name, rememberKey), Decrypt(password, rememberKey)};
}

void rememberLogin(const std::string& iniFile, const std::string& name, const std::string& password,
                   uint16_t rememberKey) {
  // Must precede the writes so the file already has mode 0600 when the ini writer creates or
  // rewrites it; if it throws std::system_error, nothing is written.
  makeOwnerOnly(iniFile);
  vks::ini::writeString(iniFile, RememberSection, "1d", Encrypt(name, rememberKey));
  vks::ini::writeString(iniFile, RememberSection, "2d", Encrypt(password, rememberKey));
}

void forgetLogin(const std::string& iniFile) {
  vks::ini::deleteKey(iniFile, RememberSection, "1d");
  vks::ini::deleteKey(iniFile, RememberSection, "2d");
}

}  // namespace vks::online
