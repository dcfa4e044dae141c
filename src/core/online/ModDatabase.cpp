/*
 * Finds the mod database's connection values, connects, then reads and updates mod rows. Primary
 * values come from a page text that cleanDbInfoText cuts, Decrypt opens and splitConnectionText
 * splits on semicolons; fallback values sit encrypted in OnlineSettings. connectModDatabase tries
 * the primary first and the fallback second on the same client.
 */
#include "core/online/ModDatabase.h"

#include <QString>

#include <cstdint>
#include <stdexcept>

#include "core/online/Cipher.h"

namespace vks::online {

namespace {

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isBlankOrControl(text[begin])) ++begin;
  while (end > begin && isBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string cleanDbInfoText(const std::string& pageText) {
  std::string text = trimmed(pageText);
  // The ends are trimmed, then everything from the first "<!-" on is dropped before decrypting.
  const size_t comment = text.find("<!-");
  if (comment != std::string::npos) text.erase(comment);
  return text;
}

ConnectionFields splitConnectionText(const std::string& text) {
  ConnectionFields f;
  std::string* fields[] = {&f.host, &f.port, &f.user, &f.password, &f.db};
  size_t field = 0;
  // A NUL ends the text; semicolons after the fourth are dropped, so "h;1;u;p;d;x" gives db "dx".
  for (char c : text) {
    if (c == '\0') break;
    if (c == ';') {
      if (field < 4) ++field;
      continue;
    }
    *fields[field] += c;
  }
  return f;
}

ConnectionText readConnectionText(const std::string& dbInfoText, uint16_t connectionTextKey) {
  ConnectionText result;
  const std::string cleaned = cleanDbInfoText(dbInfoText);
  const std::string text = cleaned.empty() ? std::string() : Decrypt(cleaned, connectionTextKey);
  // "disabled", or a text that decrypts to blanks, leaves the state at its default with no fields.
  if (text == "disabled" || trimmed(text).empty()) return result;
  result.state = ConnectionTextState::Fields;
  result.fields = splitConnectionText(text);
  return result;
}

ConnectionFields fallbackFields(const OnlineSettings& settings) {
  const uint16_t key = settings.fallbackConnectionKey;
  return {Decrypt(settings.fallbackHost, key), Decrypt(settings.fallbackPort, key),
          Decrypt(settings.fallbackUser, key), Decrypt(settings.fallbackPassword, key),
          Decrypt(settings.fallbackDb, key)};
}

bool applyConnectionFields(TMysqlClient& client, const ConnectionFields& fields) {
  client.SetHost(fields.host);
  client.SetUser(fields.user);
  client.SetPassword(fields.password);
  client.SetDb(fields.db);
  client.SetUnixSocket({});
  try {
    // Set last so a refused port still leaves the other values applied; only std::invalid_argument
    // is caught.
    client.SetPortText(fields.port);
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

ConnectOutcome connectModDatabase(TMysqlClient& client, const ConnectionFields& primary,
                                  const OnlineSettings& settings) {
  ConnectOutcome outcome;
  if (!primary.host.empty()) {
    // A refused port is recorded, but the connection is still tried with the client's previous
    // port.
    outcome.primaryValuesRefused = !applyConnectionFields(client, primary);
    if (client.Connect()) {
      outcome.server = ConnectedTo::Primary;
      return outcome;
    }
  }
  // A fallback port that is not a number leaves the client's port as it was.
  applyConnectionFields(client, fallbackFields(settings));
  // With an empty fallback host nothing is tried and server keeps its default.
  if (!client.Host().empty() && client.Connect()) outcome.server = ConnectedTo::Fallback;
  return outcome;
}

std::string onlineItemText(const std::string& name) {
  const QString text = QString::fromStdString(name);
  // The cut counts UTF-16 units of the name, not bytes.
  return " " + text.left(static_cast<qsizetype>(MaxListedNameLength)).toStdString();
}

void readModRow(const TMysqlResult& result, ModRow& mod) {
  mod.id = result.FieldInteger("ID");
  mod.itemText = onlineItemText(result.FieldValue("Name"));
  mod.downloads = result.FieldInteger("downloads");
  mod.downLink = result.FieldValue("DownLink");
  mod.pictDescrLink = result.FieldValue("PictDescrLink");
  mod.updatedDate = result.FieldValue("updated_date");
}

std::vector<OnlineMod> loadActiveMods(TMysqlClient& client, bool& executed) {
  auto result = client.Query(ActiveModsQuery, {}, executed);
  if (!executed) return {};
  // No row limit here, unlike the author centre's list; fsize stays text.
  return readModRows<OnlineMod>(*result, SIZE_MAX, [](const TMysqlResult& row, OnlineMod& mod) {
    mod.fileSize = row.FieldValue("fsize");
  });
}

bool increaseDownloadCount(TMysqlClient& client, long long id) {
  return client.Execute("UPDATE mods SET downloads=downloads+1 WHERE ID=?", {QVariant(id)}) == 1;
}

bool keepAlive(TMysqlClient& client) {
  bool executed = false;
  client.Query("SELECT id from users where id=1", {}, executed);
  return executed;
}

}  // namespace vks::online
