/*
 * Wraps Qt SQL's MySQL driver for the online mod database. Each TMysqlClient registers its own
 * named Qt connection, and Connect configures it from the values set on the client. Query and
 * Execute both need that open connection, and on failure they leave the reason in lastError_.
 * Query copies every row into a TMysqlResult, which reads values by column name in its current row
 * without the Qt query.
 */
#include "core/online/MysqlClient.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <stdexcept>

#include "platform/texts.h"

namespace {

// Numbers the Qt connection names so each client gets its own, e.g. "vks-mysql-0" and then
// "vks-mysql-1"; Qt keeps connections by name.
std::atomic<int> connectionCounter{0};

// false: looks up the registered connection without opening it.
QSqlDatabase database(const QString& name) { return QSqlDatabase::database(name, false); }

std::string errorText(const QSqlError& error) {
  return error.text().toStdString();
}

}  // namespace

TMysqlResult::TMysqlResult(std::vector<QString> columns, std::vector<std::vector<QVariant>> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

// Column names match without regard to letter case; the first match wins, and -1 means there is no
// such column.
int TMysqlResult::columnIndex(const std::string& column) const {
  const QString name = QString::fromStdString(column);
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

std::string TMysqlResult::FieldValue(const std::string& column) const {
  const int index = columnIndex(column);
  if (index < 0 || current_ < 0 || current_ >= RowsCount()) return {};
  const QVariant& value = rows_[current_][index];
  if (value.isNull()) return {};
  // Byte arrays pass through as their raw bytes; every other type goes through its text form.
  if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().toStdString();
  return value.toString().toStdString();
}

long long TMysqlResult::FieldInteger(const std::string& column, long long def) const {
  bool ok = false;
  // Surrounding blanks are allowed: " 42 " gives 42, while "4x", an empty text or NULL give def.
  const long long value = QString::fromStdString(FieldValue(column)).trimmed().toLongLong(&ok, 10);
  return ok ? value : def;
}

TMysqlClient::TMysqlClient()
    : connectionName_(QStringLiteral("vks-mysql-%1").arg(connectionCounter.fetch_add(1))) {}

TMysqlClient::~TMysqlClient() {
  // Closes, then drops the named connection from Qt's registry; contains() covers a client that
  // never connected.
  Close();
  if (QSqlDatabase::contains(connectionName_)) QSqlDatabase::removeDatabase(connectionName_);
}

void TMysqlClient::SetPortText(const std::string& port) {
  bool ok = false;
  const int value = QString::fromStdString(port).toInt(&ok, 10);
  // e.g. "3306" is taken, while "70000", "-1" and "" throw and leave port_ unchanged.
  if (!ok || value < 0 || value > 65535) throw std::invalid_argument(vks::fillText(vks::lang(771, "'%s' is not a valid port"), {port}));
  port_ = value;
}

bool TMysqlClient::Connect() {
  // Any earlier connection is closed first, so Connect always starts over with the current values.
  Close();
  // The named connection is registered on the first Connect and reused after that.
  QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                        ? database(connectionName_)
                        : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName_);
  // An invalid handle means the QMYSQL driver could not be loaded.
  if (!db.isValid()) {
    lastError_ = vks::lang(772, "The MySQL driver of Qt SQL is not installed");
    return false;
  }
  db.setHostName(QString::fromStdString(host_));
  db.setPort(port_);
  db.setUserName(QString::fromStdString(user_));
  db.setPassword(QString::fromStdString(password_));
  db.setDatabaseName(QString::fromStdString(db_));
  // With the default time-outs this gives
  // "MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30".
  QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%3")
                        .arg(timeouts_.connect)
                        .arg(timeouts_.read)
                        .arg(timeouts_.write);
  // Changed-row counts count matched rows, so an update that stores the same
  // values still reports the row it found.
  options += QStringLiteral(";CLIENT_FOUND_ROWS");
  if (!socket_.empty()) options += QStringLiteral(";UNIX_SOCKET=") + QString::fromStdString(socket_);
  db.setConnectOptions(options);
  if (!db.open()) {
    lastError_ = errorText(db.lastError());
    // The password is cleared from the Qt connection after a failure; password_ still holds it, so
    // the next Connect sets it again.
    db.setPassword({});
    return false;
  }
  lastError_.clear();
  return true;
}

bool TMysqlClient::Connected() const {
  // Checked first so that an unregistered name is never looked up.
  if (!QSqlDatabase::contains(connectionName_)) return false;
  return database(connectionName_).isOpen();
}

void TMysqlClient::Close() {
  if (!QSqlDatabase::contains(connectionName_)) return;
  QSqlDatabase db = database(connectionName_);
  if (db.isOpen()) db.close();
}

std::unique_ptr<TMysqlResult> TMysqlClient::Query(const std::string& sql, const std::vector<QVariant>& values,
                                                  bool& executed) {
  // Every failing path returns an empty result, never null, and leaves executed false.
  executed = false;
  std::vector<QString> columns;
  std::vector<std::vector<QVariant>> rows;
  if (!Connected()) {
    lastError_ = vks::lang(739, "not connected");
    return std::make_unique<TMysqlResult>(columns, rows);
  }
  QSqlQuery query(database(connectionName_));
  // Forward-only: the rows are read once in order, so the driver need not keep them for moving
  // back.
  query.setForwardOnly(true);
  if (!query.prepare(QString::fromStdString(sql))) {
    lastError_ = errorText(query.lastError());
    return std::make_unique<TMysqlResult>(columns, rows);
  }
  // Values bind by position to the '?' placeholders; a statement without placeholders takes an
  // empty list.
  for (size_t i = 0; i < values.size(); ++i) query.bindValue(static_cast<int>(i), values[i]);
  if (!query.exec()) {
    lastError_ = errorText(query.lastError());
    return std::make_unique<TMysqlResult>(columns, rows);
  }
  executed = true;
  // Only a statement that yields rows fills columns and rows; any other leaves both empty.
  if (query.isSelect()) {
    const QSqlRecord record = query.record();
    const int count = record.count();
    for (int i = 0; i < count; ++i) columns.push_back(record.fieldName(i));
    // size() is -1 when the driver cannot tell the row count, so space is reserved only for a
    // known count.
    if (query.size() > 0) rows.reserve(static_cast<size_t>(query.size()));
    while (query.next()) {
      std::vector<QVariant> row;
      row.reserve(static_cast<size_t>(count));
      // Values are copied out so the result no longer depends on the query or the connection.
      for (int i = 0; i < count; ++i) row.push_back(query.value(i));
      rows.push_back(std::move(row));
    }
  }
  return std::make_unique<TMysqlResult>(std::move(columns), std::move(rows));
}

long long TMysqlClient::Execute(const std::string& sql, const std::vector<QVariant>& values) {
  if (!Connected()) {
    lastError_ = vks::lang(739, "not connected");
    return -1;
  }
  QSqlQuery query(database(connectionName_));
  if (!query.prepare(QString::fromStdString(sql))) {
    lastError_ = errorText(query.lastError());
    return -1;
  }
  for (size_t i = 0; i < values.size(); ++i) query.bindValue(static_cast<int>(i), values[i]);
  if (!query.exec()) {
    lastError_ = errorText(query.lastError());
    return -1;
  }
  // Because Connect sets CLIENT_FOUND_ROWS, an UPDATE counts the rows it matched; Qt's -1 for an
  // unknown count passes through.
  return query.numRowsAffected();
}
