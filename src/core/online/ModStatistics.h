#pragma once
// The download statistics: one bar per listed mod, shown a page of bars at a
// time in the manner of a chart with a maximum number of points per page.
#include <string>
#include <vector>

namespace vks::online {

struct StatisticsBar {
  std::string label;  // item text + " (" + updated date + ")"
  long long value = 0;
};

// One bar per list item, in list order; the three lists run in parallel.
std::vector<StatisticsBar> statisticsBars(const std::vector<std::string>& itemTexts,
                                          const std::vector<long long>& downloads,
                                          const std::vector<std::string>& updatedDates);

class BarChartPages {
public:
  void clear() { bars_.clear(); page_ = 1; }
  void add(StatisticsBar bar) { bars_.push_back(std::move(bar)); }

  // 0 puts every bar on one page.
  void setMaxPointsPerPage(int count) { maxPointsPerPage_ = count < 0 ? 0 : count; setPage(page_); }
  // 1 with no limit or no bars; else the bars divided by the limit, rounded up.
  int pageCount() const;
  // Clamped to 1 .. pageCount().
  void setPage(int page);
  int page() const { return page_; }
  // The bars of the current page, in order.
  std::vector<StatisticsBar> visibleBars() const;

private:
  std::vector<StatisticsBar> bars_;
  int maxPointsPerPage_ = 10;
  int page_ = 1;
};

}  // namespace vks::online
