#pragma once
// The browser's side of the online mod database: the connection text from
// the site, connecting with a fallback server, the list of active mods, the
// download counter and the keep-alive query.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/online/MysqlClient.h"
#include "core/online/OnlineSettings.h"

namespace vks::online {

// The five fields of a deciphered connection text "host;port;user;password;db".
struct ConnectionFields {
  std::string host, port, user, password, db;
};

enum class ConnectionTextState {
  Fields,    // the text was deciphered and split
  Disabled,  // the site says the database is off ("disabled" or nothing)
};

struct ConnectionText {
  ConnectionTextState state = ConnectionTextState::Disabled;
  ConnectionFields fields;
};

// Trims a page answer (blanks and control characters at both ends) and cuts
// it at its first "<!-" (an appended comment).
std::string cleanDbInfoText(const std::string& pageText);
// Splits a deciphered text at ';' up to its first zero character: host, port,
// user, password; every later character but ';' goes to the database name.
ConnectionFields splitConnectionText(const std::string& text);
// Deciphers the site's answer (already trimmed) with the connection key.
ConnectionText readConnectionText(const std::string& dbInfoText, uint16_t connectionTextKey);

// The fallback server's values, deciphered.
ConnectionFields fallbackFields(const OnlineSettings& settings);

enum class ConnectedTo { Nothing, Primary, Fallback };

struct ConnectOutcome {
  ConnectedTo server = ConnectedTo::Nothing;
  // The site's values could not all be set (a port that is not a number).
  bool primaryValuesRefused = false;
};

// Sets the client to fields; false when the port is not a number (the
// client keeps its port, the other values are set).
bool applyConnectionFields(TMysqlClient& client, const ConnectionFields& fields);
// Connects with the site's fields, then with the fallback server. Without a
// host in the site's fields the fallback server is the only one tried.
ConnectOutcome connectModDatabase(TMysqlClient& client, const ConnectionFields& primary,
                                  const OnlineSettings& settings);

// The columns of a mods row that the browser and the author centre both list.
struct ModRow {
  long long id = 0;
  std::string itemText;  // " " + Name, the name cut to its first 255 characters
  long long downloads = 0;
  std::string downLink, pictDescrLink, updatedDate;
};

// One active mod as the browser lists it.
struct OnlineMod : ModRow {
  std::string fileSize;
};

inline constexpr size_t MaxListedNameLength = 255;

// ID, Name, downloads, DownLink, PictDescrLink and updated_date of the current row.
void readModRow(const TMysqlResult& result, ModRow& mod);

// The first limit rows of result as Mod, each with the columns of ModRow and
// those readOwn reads.
template <class Mod, class ReadOwn>
std::vector<Mod> readModRows(TMysqlResult& result, size_t limit, ReadOwn readOwn) {
  std::vector<Mod> mods;
  const int count = static_cast<int>(std::min(static_cast<size_t>(result.RowsCount()), limit));
  mods.reserve(static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) {
    result.SetCurrentRow(row);
    Mod mod;
    readModRow(result, mod);
    readOwn(result, mod);
    mods.push_back(std::move(mod));
  }
  return mods;
}
inline constexpr const char* ActiveModsQuery =
    "SELECT ID,Name,DownLink,PictDescrLink,updated_date,downloads,fsize FROM mods "
    "where Active=1 order by ID desc";

// Every active mod, newest first; executed tells whether the query ran.
std::vector<OnlineMod> loadActiveMods(TMysqlClient& client, bool& executed);
// The list item text of a mod name: a blank and the name's first 255 characters
// (characters, not bytes, of UTF-8 text).
std::string onlineItemText(const std::string& name);
// Counts one download of mod id on the server; true when the statement ran
// and found the row.
bool increaseDownloadCount(TMysqlClient& client, long long id);
// The browser's keep-alive query; true when it ran.
bool keepAlive(TMysqlClient& client);

}  // namespace vks::online
