#pragma once
// A run's progress on a progress bar, in thousandths of its total, so totals
// of any size fit the bar's int range.
#include <QProgressBar>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/RunInput.h"
#include "core/RunReport.h"

class ProgressBarReport : public vks::RunReport {
public:
  // Repaint::Now processes paint events after each step, for runs that do
  // not return to the event loop while they work; input to the program's
  // windows is dropped meanwhile.
  enum class Repaint { ByEventLoop, Now };

  explicit ProgressBarReport(QProgressBar* bar, Repaint repaint = Repaint::ByEventLoop)
      : bar_(bar), repaint_(repaint) {
    if (repaint == Repaint::Now) input_.emplace();
  }
  void begin(uint64_t total) override {
    total_ = total;
    done_ = 0;
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    bar_->show();
  }
  void step(uint64_t count) override {
    done_ += count;
    if (total_ > 0) bar_->setValue(static_cast<int>(std::min<uint64_t>(1000, done_ * 1000 / total_)));
    if (repaint_ == Repaint::Now) vks::processRunEvents();
  }
  // Work that moves no progress runs outside any event loop: paint now and then.
  void working() override { pace_(); }

private:
  QProgressBar* bar_;
  Repaint repaint_;
  std::optional<vks::RunInputGuard> input_;
  vks::RunEventPacer pace_;
  uint64_t total_ = 0, done_ = 0;
};
