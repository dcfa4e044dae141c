/*
 * Builds and runs the author centre's statements on the mods table and formats the texts stored in
 * its rows. Every write passes its changed-row count through failure, so callers only test for an
 * empty string. Moderator and author differ inside each statement: a moderator's names the owner
 * as listed, an author's always its own userId. List items from onlineItemText start with a blank,
 * which archiveBaseName and storedModName remove.
 */
#include "core/online/AuthorMods.h"

#include <QDate>
#include <QString>

#include <cmath>
#include <cstdio>

#include "core/online/AuthorAccount.h"
#include "core/online/ModDatabase.h"
#include "platform/texts.h"

namespace vks::online {

namespace {

constexpr const char* ModColumns = "SELECT ID,Name,DownLink,PictDescrLink,updated_date,Active,downloads,user_id FROM mods ";
constexpr const char* BaseNameSpecials = "\"\\/[]{}()!?@#$%^&*+|=";
constexpr const char* ModNameSpecials = "\"\\/[]{}!?@#$%^&*+|=";

QVariant text(const std::string& value) { return QString::fromStdString(value); }

// Negative means the statement did not run (the client's error, or a fixed text when that is
// empty); zero means no row matched; any positive count gives "".
std::string failure(TMysqlClient& client, long long changed) {
  if (changed < 0) return client.LastError().empty() ? lang(769, "The statement did not run") : client.LastError();
  if (changed == 0) return lang(770, "No such mod of this user");
  return {};
}

}  // namespace

std::vector<UploadedMod> loadUploadedMods(TMysqlClient& client, ModFilter filter, const std::string& userId,
                                          bool& executed) {
  std::unique_ptr<TMysqlResult> result;
  const std::string columns = ModColumns;
  switch (filter) {
    case ModFilter::MyMods:
      result = client.Query(columns + "where user_id=? order by ID desc", {text(userId)}, executed);
      break;
    case ModFilter::AllMods: result = client.Query(columns + "order by ID desc", {}, executed); break;
    case ModFilter::WaitingMods:
      result = client.Query(columns + "where Active='0' order by ID desc", {}, executed);
      break;
  }
  if (!executed) return {};
  // Rows beyond MaxUploadedMods are not returned; the lambda fills the two columns UploadedMod
  // adds to the shared ones.
  return readModRows<UploadedMod>(*result, MaxUploadedMods, [](const TMysqlResult& row, UploadedMod& mod) {
    mod.active = row.FieldInteger("Active");
    mod.userId = row.FieldInteger("user_id");
  });
}

bool modNameTaken(TMysqlClient& client, const std::string& name, bool& executed) {
  // The server's collation may return names differing in letter case; only a byte-equal Name
  // counts as taken.
  auto result = client.Query("SELECT Name FROM mods WHERE Name=?", {text(name)}, executed);
  if (!executed) return false;
  for (int row = 0; row < result->RowsCount(); ++row) {
    result->SetCurrentRow(row);
    if (result->FieldValue("Name") == name) return true;
  }
  return false;
}

std::string addMod(TMysqlClient& client, const CentreUser& user, const ModRowValues& v) {
  long long changed;
  // A moderator's row is inserted active; an author's leaves Active to the column's default.
  if (user.moderator)
    changed = client.Execute(
        "INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, user_id, fsize, Active) "
        "VALUES (?,?,?,?,?,?,1)",
        {text(v.name), text(v.downLink), text(v.pictDescrLink), text(v.updatedDate), text(user.userId), text(v.fsize)});
  else
    changed = client.Execute(
        "INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, user_id, fsize) VALUES (?,?,?,?,?,?)",
        {text(v.name), text(v.downLink), text(v.pictDescrLink), text(v.updatedDate), text(user.userId), text(v.fsize)});
  return failure(client, changed);
}

std::string updateMod(TMysqlClient& client, const CentreUser& user, long long id, long long listedOwner,
                      const ModRowValues& v, bool active, long long newOwner) {
  long long changed;
  // A moderator's update can set Active and move the row to newOwner, but only while user_id still
  // equals listedOwner; an author's resets Active to 0, matches its own userId and ignores
  // listedOwner, active and newOwner.
  if (user.moderator)
    changed = client.Execute(
        "UPDATE mods SET Name=?, DownLink=?, PictDescrLink=?, updated_date=?, Active=?, user_id=?, fsize=? "
        "WHERE ID=? AND user_id=?",
        {text(v.name), text(v.downLink), text(v.pictDescrLink), text(v.updatedDate), active ? "1" : "0",
         QVariant(newOwner), text(v.fsize), QVariant(id), QVariant(listedOwner)});
  else
    changed = client.Execute(
        "UPDATE mods SET Name=?, DownLink=?, PictDescrLink=?, updated_date=?, Active='0', fsize=? "
        "WHERE ID=? AND user_id=?",
        {text(v.name), text(v.downLink), text(v.pictDescrLink), text(v.updatedDate), text(v.fsize), QVariant(id),
         text(user.userId)});
  return failure(client, changed);
}

std::string deleteMod(TMysqlClient& client, const CentreUser& user, long long id, long long listedOwner) {
  const QVariant owner = user.moderator ? QVariant(listedOwner) : text(user.userId);
  return failure(client, client.Execute("DELETE FROM mods WHERE ID=? AND user_id=?", {QVariant(id), owner}));
}

std::string setActiveForFilter(TMysqlClient& client, ModFilter filter, const std::string& userId, bool active) {
  const QVariant value = QString(active ? "1" : "0");
  // Starts negative so a filter outside the three cases is reported through failure.
  long long changed = -1;
  switch (filter) {
    case ModFilter::MyMods:
      changed = client.Execute("UPDATE mods SET Active=? WHERE user_id=?", {value, text(userId)});
      break;
    case ModFilter::AllMods: changed = client.Execute("UPDATE mods SET Active=?", {value}); break;
    case ModFilter::WaitingMods:
      changed = client.Execute("UPDATE mods SET Active=? WHERE Active='0'", {value});
      break;
  }
  // Changing no row (nothing listed, or all already so) is not a failure.
  return changed < 0 ? failure(client, changed) : std::string();
}

std::string countTrialDownload(TMysqlClient& client, long long id) {
  return failure(client, client.Execute("UPDATE mods SET downloads=downloads+1 WHERE ID=?", {QVariant(id)}));
}

std::string todayText() {
  const QDate today = QDate::currentDate();
  return std::to_string(today.day()) + "." + std::to_string(today.month()) + "." + std::to_string(today.year());
}

std::string fsizeText(uint64_t bytes, const std::string& decimalSeparator) {
  // Whole hundredths of a MiB, halves to even, computed exactly in integers.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * 100;
  const uint64_t unit = 1048576;
  uint64_t hundredths = static_cast<uint64_t>(scaled / unit);
  const uint64_t rest = static_cast<uint64_t>(scaled % unit);
  // Halves go to even: 131072 bytes give 12.5 hundredths, kept at 12 and shown 0.12; 393216 bytes
  // give 37.5, raised to 38, shown 0.38.
  if (rest * 2 > unit || (rest * 2 == unit && hundredths % 2 == 1)) ++hundredths;
  std::string out = std::to_string(hundredths / 100);
  const uint64_t fraction = hundredths % 100;
  if (fraction != 0) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(fraction));
    std::string f = digits;
    // Only one trailing zero can exist, as fraction is not zero: 1572864 bytes give 150
    // hundredths, with separator "," the text 1,5; 2097152 bytes give 2.
    if (f.back() == '0') f.pop_back();
    out += decimalSeparator + f;
  }
  return out;
}

std::string archiveBaseName(const std::string& itemText) {
  // Removes every blank, including the leading one from onlineItemText; unlike sanitizeModName it
  // also removes parentheses.
  return removeChars(removeChars(removeChars(itemText, " "), "'"), BaseNameSpecials);
}

std::string sanitizeModName(const std::string& name) { return removeChars(trimBelow33(name), ModNameSpecials); }

std::string sanitizeLink(const std::string& link) { return removeChars(trimBelow33(link), "\""); }

std::string storedModName(const std::string& itemText) { return trimBelow33(itemText); }

}  // namespace vks::online
