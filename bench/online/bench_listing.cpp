// Lists the active mods as the browser does (connect, query, every row into
// the list) and the same query through the mariadb command-line client; both
// over TCP to the same server. Prints the median times and their ratio.
//   bench_online_listing HOST PORT USER PASSWORD DB [RUNS]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/online/ModDatabase.h"

namespace {

// Takes the samples by value, so sorting leaves the caller's vector untouched, and returns the
// element at size/2. For an even count this is the upper of the two middle values: sorted [1, 2,
// 3, 5] gives 3. It needs at least one value, which main guarantees because runs is at least 1.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Opens a new connection on every call, so the timing covers connect, query and building the list.
// A failed connect or query ends the whole benchmark with exit code 1 instead of returning a
// count.
size_t listWithClient(const vks::online::ConnectionFields& fields) {
  TMysqlClient client;
  if (!vks::online::applyConnectionFields(client, fields) || !client.Connect()) {
    std::fprintf(stderr, "connect failed: %s\n", client.LastError().c_str());
    std::exit(1);
  }
  bool executed = false;
  // executed reports whether the query ran at all, so an empty list with executed set is a valid
  // count of zero.
  const auto mods = vks::online::loadActiveMods(client, executed);
  if (!executed) std::exit(1);
  return mods.size();
}

// The password goes through MYSQL_PWD rather than the argument list. --no-defaults keeps option
// files out of the run. --batch and --skip-column-names print one line per row with no header,
// which lets the newline count below equal the row count.
size_t listWithCommandLine(const vks::online::ConnectionFields& f) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MYSQL_PWD", QString::fromStdString(f.password));
  process.setProcessEnvironment(env);
  process.start("mariadb", {"--no-defaults", "--batch", "--skip-column-names", "--protocol=TCP",
                            "-h", QString::fromStdString(f.host), "-P", QString::fromStdString(f.port),
                            "-u", QString::fromStdString(f.user), QString::fromStdString(f.db),
                            "-e", vks::online::ActiveModsQuery});
  // Waits at most 60 seconds. A timeout or a nonzero exit code aborts the benchmark.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    std::fprintf(stderr, "mariadb failed: %s\n", process.readAllStandardError().constData());
    std::exit(1);
  }
  // Three rows print three newline-terminated lines, so this gives 3.
  return static_cast<size_t>(process.readAllStandardOutput().count('\n'));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD DB [RUNS]\n", argv[0]);
    return 2;
  }
  const vks::online::ConnectionFields fields{argv[1], argv[2], argv[3], argv[4], argv[5]};
  // A RUNS value that is zero, negative or not a number (atoi gives 0) becomes 1. Without the
  // argument, 15 runs are made.
  const int runs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 15;
  std::vector<double> ours, reference;
  size_t rowsOurs = 0, rowsReference = 0;
  // Both methods run once in every round, so slow drift affects them alike. Only the row counts
  // from the last round are compared.
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    rowsOurs = listWithClient(fields);
    // nsecsElapsed divided by 1e6 gives milliseconds.
    ours.push_back(timer.nsecsElapsed() / 1e6);
    timer.restart();
    rowsReference = listWithCommandLine(fields);
    reference.push_back(timer.nsecsElapsed() / 1e6);
  }
  if (rowsOurs != rowsReference) {
    std::fprintf(stderr, "row counts differ: %zu and %zu\n", rowsOurs, rowsReference);
    return 1;
  }
  const double a = median(ours), b = median(reference);
  std::printf("listing %zu active mods, median of %d runs\n", rowsOurs, runs);
  std::printf("  TMysqlClient (connect + query + list): %8.1f ms\n", a);
  std::printf("  mariadb command-line client:           %8.1f ms\n", b);
  std::printf("  ratio: %.2f (goal: at most 3)\n", a / b);
  // Exit code 3 marks a missed goal, apart from 1 for failures and 2 for usage. For example, 30 ms
  // against 12 ms gives a ratio of 2.5 and exit code 0.
  return a / b <= 3.0 ? 0 : 3;
}
