#pragma once
// Crash tests: a run report that ends its own process with SIGKILL at the
// point-th report it gets (a stage begun or a step done).
#include <csignal>
#include <cstdint>

#include "core/RunReport.h"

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

}  // namespace vks::test
