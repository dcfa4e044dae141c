/*
 * Gives each test its own database and account on a local MariaDB server by running the mariadb
 * command-line client as root through QProcess. The constructor picks names unique to this process
 * and instance, creates the database, loads the schema, and applies the grants with the program's
 * database and account names replaced by the test ones. It then sets a random password on that
 * account, and the destructor drops both again. Every root query goes through runWithInput, which
 * feeds SQL on standard input and turns a failed start, a timeout or a non-zero exit into a thrown
 * error.
 */
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <atomic>
#include <iostream>
#include <stdexcept>

#include <unistd.h>

namespace vks::test {

namespace {

// Shared by every TestDatabase in the process; fetch_add hands out distinct numbers even when two
// instances are made at once.
std::atomic<int> databaseCounter{0};

std::string readSourceFile(const std::string& relative) {
  QFile file(QString::fromStdString(std::string(VKS_SOURCE_DIR) + "/" + relative));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + relative);
  return file.readAll().toStdString();
}

// Each search starts just past the inserted text, so a replacement that itself contains `from` is
// not rewritten again: replacing "vks_client" with "vks_client_12_0" moves on 15 characters and
// finds no further match inside it.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Starts from the build's defaults, and each environment variable that is set overrides its own
// field only, so a socket can be given without a port.
MysqlServer testMysqlServer() {
  MysqlServer server{VKS_TEST_MYSQL_SOCKET_DEFAULT, VKS_TEST_MYSQL_PORT_DEFAULT};
  if (qEnvironmentVariableIsSet("VKS_TEST_MYSQL_SOCKET"))
    server.socket = qEnvironmentVariable("VKS_TEST_MYSQL_SOCKET").toStdString();
  if (qEnvironmentVariableIsSet("VKS_TEST_MYSQL_PORT"))
    server.port = qEnvironmentVariable("VKS_TEST_MYSQL_PORT").toInt();
  return server;
}

std::string runWithInput(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, int timeoutMs) {
  QProcess process;
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  process.start(QString::fromStdString(program), list);
  if (!process.waitForStarted(10000)) throw std::runtime_error(program + " did not start");
  process.write(input.data(), static_cast<qint64>(input.size()));
  // Closing standard input gives the client end of input, so it runs the statements and exits;
  // without this it would keep waiting for more SQL until the timeout.
  process.closeWriteChannel();
  // On a timeout the child is killed and waited for before the throw, so the QProcess is not
  // destroyed while its program still runs.
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    throw std::runtime_error(program + " did not finish in time");
  }
  // A crash is a failure as well as a non-zero exit code; the thrown text carries the program's
  // error output so the failing SQL's message shows in the test log.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error(program + " failed: " + process.readAllStandardError().toStdString());
  return process.readAllStandardOutput().toStdString();
}

TestDatabase::TestDatabase() : server_(testMysqlServer()) {
  const int n = databaseCounter.fetch_add(1);
  // Process id plus counter, e.g. process 4211 making its third database gives vks_test_4211_2 and
  // vks_client_4211_2, so parallel test processes sharing one server do not collide.
  const std::string suffix = std::to_string(getpid()) + "_" + std::to_string(n);
  name_ = "vks_test_" + suffix;
  user_ = "vks_client_" + suffix;
  password_ = "pw" + std::to_string(QRandomGenerator::global()->generate64());
  // The socket file is checked before any client run, so a server that is not there fails with a
  // hint on how to start it rather than a client error.
  if (!QFile::exists(QString::fromStdString(server_.socket)))
    throw std::runtime_error("the test MariaDB server is not running (no socket " + server_.socket +
                             "); start it with scripts/mariadb.sh start DIR PORT");
  // Dropping first means a database left under the same name by an earlier run does not make
  // CREATE fail.
  rootIn("mysql", "DROP DATABASE IF EXISTS " + name_ + "; CREATE DATABASE " + name_ + ";");
  // The schema goes through its own client run with the new database as the default one, since
  // rootIn here works in the mysql database.
  runWithInput("mariadb", {"--no-defaults", "--socket=" + server_.socket, "-uroot", name_},
               readSourceFile("db/schema.sql"));
  std::string grants = readSourceFile("db/grants.sql");
  grants = replaceAll(grants, "vks_mods", name_);
  grants = replaceAll(grants, "vks_client", user_);
  // Any old account of the same name goes first, then the rewritten grants, then the random
  // password on the '%' account that account() logs in with over TCP.
  rootIn("mysql", "DROP USER IF EXISTS '" + user_ + "'@'%';" + grants + "ALTER USER '" + user_ + "'@'%' IDENTIFIED BY '" +
       password_ + "';");
}

TestDatabase::~TestDatabase() {
  // A destructor must not throw: a database left behind on the test server is
  // named on the error output.
  try {
    rootIn("mysql", "DROP DATABASE IF EXISTS " + name_ + "; DROP USER IF EXISTS '" + user_ + "'@'%';");
  } catch (const std::exception& e) {
    std::cerr << "the test database " << name_ << " could not be dropped: " << e.what() << "\n";
  }
}

std::string TestDatabase::rootIn(const std::string& database, const std::string& sql) const {
  // --batch and --skip-column-names give bare tab-separated rows, each ending in a newline, which
  // is the form the tests compare against, e.g. "0\n" for a count of zero.
  return runWithInput("mariadb", {"--no-defaults", "--socket=" + server_.socket, "-uroot", "--batch",
                                  "--skip-column-names", "--database=" + database},
                      sql);
}

vks::online::ConnectionFields TestDatabase::account() const {
  return {"127.0.0.1", std::to_string(server_.port), user_, password_, name_};
}

void TestDatabase::connect(TMysqlClient& client) const {
  // A failed ASSERT returns from this void function only, so Connect is not tried after the fields
  // fail to apply; the calling test carries on unless it checks for fatal failures.
  ASSERT_TRUE(vks::online::applyConnectionFields(client, account()));
  ASSERT_TRUE(client.Connect()) << client.LastError();
}

}  // namespace vks::test
