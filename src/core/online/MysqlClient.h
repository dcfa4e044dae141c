#pragma once
// The database connection of the online mod database, over Qt SQL's MySQL
// driver. Every statement goes through prepare() with its values bound, fixed
// statements included, so one text is always one statement and no value can
// change what a statement does.
#include <QString>
#include <QVariant>

#include <memory>
#include <string>
#include <vector>

namespace vks::online {

// Time-outs in seconds for connecting and for each read and write.
struct MysqlTimeouts {
  int connect = 10;
  int read = 30;
  int write = 30;
};

}  // namespace vks::online

// A stored result: every row of a query, read by column name.
class TMysqlResult {
public:
  TMysqlResult(std::vector<QString> columns, std::vector<std::vector<QVariant>> rows);

  int RowsCount() const { return static_cast<int>(rows_.size()); }
  // The current row, 0 at first; out of range means no row.
  void SetCurrentRow(int row) { current_ = row; }
  // The column's value in the current row as text; empty for a missing
  // column, a missing row or NULL.
  std::string FieldValue(const std::string& column) const;
  // The column's value in the current row as a decimal integer; def when it
  // is missing or not a number.
  long long FieldInteger(const std::string& column, long long def = 0) const;

private:
  int columnIndex(const std::string& column) const;

  std::vector<QString> columns_;
  std::vector<std::vector<QVariant>> rows_;
  int current_ = 0;
};

class TMysqlClient {
public:
  TMysqlClient();
  ~TMysqlClient();
  TMysqlClient(const TMysqlClient&) = delete;
  TMysqlClient& operator=(const TMysqlClient&) = delete;

  void SetHost(const std::string& host) { host_ = host; }
  void SetPort(int port) { port_ = port; }
  // The port as decimal text; throws std::invalid_argument when it is not a
  // number from 0 to 65535 (an empty text included).
  void SetPortText(const std::string& port);
  void SetUser(const std::string& user) { user_ = user; }
  void SetPassword(const std::string& password) { password_ = password; }
  void SetDb(const std::string& db) { db_ = db; }
  // A local socket instead of TCP (the named pipe of the Windows client).
  void SetUnixSocket(const std::string& socket) { socket_ = socket; }
  void SetTimeouts(vks::online::MysqlTimeouts timeouts) { timeouts_ = timeouts; }

  const std::string& Host() const { return host_; }
  int Port() const { return port_; }

  // Opens the connection with the values set; false when it fails, with the
  // reason in LastError() (never the password).
  bool Connect();
  bool Connected() const;
  void Close();

  // Runs one statement with its values bound to the '?' placeholders in
  // order. executed tells whether the server ran it. A statement that gives
  // rows returns them all; others return an empty result.
  std::unique_ptr<TMysqlResult> Query(const std::string& sql, const std::vector<QVariant>& values,
                                      bool& executed);
  // Runs one statement that gives no rows; the number of rows it changed, or
  // -1 when it did not run.
  long long Execute(const std::string& sql, const std::vector<QVariant>& values = {});

  const std::string& LastError() const { return lastError_; }

private:
  QString connectionName_;
  std::string host_;
  int port_ = 3306;
  std::string user_, password_, db_, socket_;
  vks::online::MysqlTimeouts timeouts_;
  std::string lastError_;
};
