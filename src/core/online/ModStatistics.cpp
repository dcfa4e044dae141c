/*
 * Builds the download chart's bars from three parallel lists and pages through them. BarChartPages
 * holds the bars, the page size and the current page. setPage keeps the page within 1 ..
 * pageCount(), and visibleBars cuts out that page's slice.
 */
#include "core/online/ModStatistics.h"

#include <algorithm>

namespace vks::online {

std::vector<StatisticsBar> statisticsBars(const std::vector<std::string>& itemTexts,
                                          const std::vector<long long>& downloads,
                                          const std::vector<std::string>& updatedDates) {
  std::vector<StatisticsBar> bars;
  bars.reserve(itemTexts.size());
  for (size_t k = 0; k < itemTexts.size(); ++k) {
    // Shorter date or download lists are tolerated: an item past their end gets the label "Name
    // ()" and 0 downloads.
    const std::string date = k < updatedDates.size() ? updatedDates[k] : std::string();
    bars.push_back({itemTexts[k] + " (" + date + ")", k < downloads.size() ? downloads[k] : 0});
  }
  return bars;
}

int BarChartPages::pageCount() const {
  if (maxPointsPerPage_ == 0 || bars_.empty()) return 1;
  const auto count = static_cast<long long>(bars_.size());
  // Rounds up: 25 bars at 10 per page give (25 + 9) / 10 = 3 pages.
  return static_cast<int>((count + maxPointsPerPage_ - 1) / maxPointsPerPage_);
}

void BarChartPages::setPage(int page) { page_ = std::clamp(page, 1, pageCount()); }

std::vector<StatisticsBar> BarChartPages::visibleBars() const {
  if (maxPointsPerPage_ == 0) return bars_;
  // Page 3 at 10 per page covers indices 20 up to min(size, 30), that end excluded; a page past
  // the bars gives first >= last and no bars.
  const size_t first = static_cast<size_t>(page_ - 1) * static_cast<size_t>(maxPointsPerPage_);
  const size_t last = std::min(bars_.size(), first + static_cast<size_t>(maxPointsPerPage_));
  if (first >= last) return {};
  return {bars_.begin() + static_cast<long>(first), bars_.begin() + static_cast<long>(last)};
}

}  // namespace vks::online
