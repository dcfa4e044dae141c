#pragma once
// Crash tests: a run report that ends its own process with SIGKILL at the
// point-th report it gets (a stage begun or a step done), a loop that kills a
// run at each of its reports in turn, and a report that marks each step done
// as progress for the parent of a killed child.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/RunReport.h"
#include "support/KillPoints.h"

namespace vks::test {

class KillingReport : public vks::RunReport {
public:
  explicit KillingReport(int point) : point_(point) {}
  void begin(uint64_t) override { reached(); }
  void step(uint64_t) override { reached(); }

private:
  void reached() {
    if (++seen_ == point_) ::raise(SIGKILL);
  }
  int point_;
  int seen_ = 0;
};

// A run to kill at each of its reports in turn.
struct ReportKills {
  std::function<void()> prepare;                          // a fresh world before each run
  std::function<void(vks::RunReport& report)> run;        // in a forked child; an exception fails the test
  std::function<void(const std::string& where)> check;    // after each run, killed or not
  int limit = 2000;                                       // reports at most
};

// Runs w.run in a child killed at its first report, then at its second, and
// so on until a run ends unkilled (or a check fails); returns how many runs
// were killed.
inline int killAtEachReport(const ReportKills& w) {
  int killed = 0;
  for (int point = 1; point <= w.limit; ++point) {
    w.prepare();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        KillingReport report(point);
        w.run(report);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "the run threw: %s\n", e.what());
        ::_exit(3);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!wasKilled && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      ADD_FAILURE() << "the run failed at report " << point << ": status " << status;
      return killed;
    }
    killed += wasKilled;
    w.check(wasKilled ? "killed at report " + std::to_string(point) : "unkilled");
    if (!wasKilled || ::testing::Test::HasFailure()) break;
  }
  return killed;
}

// Marks every step done of a run in progress shared with the parent (see
// killsThatCut). A stage begun has changed nothing yet and is not marked.
// With a hold, the run rests that long after each step, so that kills spread
// over it land between every two steps, however quick the work between them.
class ProgressReport : public vks::RunReport {
public:
  explicit ProgressReport(SharedProgress& progress, Micros hold = Micros(0)) : progress_(progress), hold_(hold) {}
  void step(uint64_t) override {
    progress_.mark();
    if (hold_.count() > 0) std::this_thread::sleep_for(hold_);
  }

private:
  SharedProgress& progress_;
  Micros hold_;
};

}  // namespace vks::test
