#pragma once
// Crash tests: a run report that ends its own process with SIGKILL at the
// point-th report it gets (a stage begun or a step done), and one that marks
// each report as progress for the parent of a killed child.
#include <csignal>
#include <cstdint>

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

// Marks every stage begun and step done of a run in progress shared with
// the parent (see killsThatCut).
class ProgressReport : public vks::RunReport {
public:
  explicit ProgressReport(SharedProgress& progress) : progress_(progress) {}
  void begin(uint64_t) override { progress_.mark(); }
  void step(uint64_t) override { progress_.mark(); }

private:
  SharedProgress& progress_;
};

}  // namespace vks::test
