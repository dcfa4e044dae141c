#pragma once
// A database of its own on the test MariaDB server, loaded with db/schema.sql
// and db/grants.sql, with the programs' account under a name of its own.
// Dropped again at the end. A server that is not there fails the test.
#include <string>

#include "core/online/ModDatabase.h"
#include "core/online/MysqlClient.h"

namespace vks::test {

struct MysqlServer {
  std::string socket;
  int port = 0;
};
// The test server from VKS_TEST_MYSQL_SOCKET / VKS_TEST_MYSQL_PORT, else the
// one CTest starts for this build.
MysqlServer testMysqlServer();

class TestDatabase {
public:
  TestDatabase();
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Runs SQL as root in this database through the mariadb command-line
  // client (several statements allowed); its tab-separated output without
  // headings.
  std::string root(const std::string& sql) const { return rootIn(name_, sql); }
  std::string rootIn(const std::string& database, const std::string& sql) const;
  // The programs' account on 127.0.0.1 over TCP.
  vks::online::ConnectionFields account() const;
  // A client of the programs' account, connected.
  void connect(TMysqlClient& client) const;

  const std::string& name() const { return name_; }
  const MysqlServer& server() const { return server_; }

private:
  MysqlServer server_;
  std::string name_, user_, password_;
};

// Runs a program with text on its standard input; its standard output, or a
// thrown error naming the program and its error output.
std::string runWithInput(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, int timeoutMs = 120000);

}  // namespace vks::test
