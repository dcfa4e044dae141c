// Paging of the download statistics chart.
#include <gtest/gtest.h>

#include "core/online/ModStatistics.h"

using namespace vks::online;

namespace {

// Bar i has value i, so a page's values show which slice of the list it holds.
BarChartPages chartOf(int count) {
  BarChartPages chart;
  for (int i = 0; i < count; ++i) chart.add({" Mod " + std::to_string(i), i});
  return chart;
}

}  // namespace

TEST(StatisticsChart, PagesOfTenBars) {
  // Pages are bars divided by perPage, rounded up and at least one. A perPage of 0 puts every bar
  // on one page, so 25 bars at 0 per page give one page of 25.
  const struct { int bars, perPage, pages, lastPageBars; } cases[] = {
      {25, 10, 3, 5}, {30, 10, 3, 10}, {1, 10, 1, 1}, {0, 10, 1, 0}, {25, 0, 1, 25}, {0, 0, 1, 0}, {11, 10, 2, 1}};
  for (const auto& c : cases) {
    BarChartPages chart = chartOf(c.bars);
    chart.setMaxPointsPerPage(c.perPage);
    EXPECT_EQ(chart.pageCount(), c.pages) << c.bars << "/" << c.perPage;
    chart.setPage(c.pages);
    EXPECT_EQ(chart.visibleBars().size(), static_cast<size_t>(c.lastPageBars)) << c.bars << "/" << c.perPage;
  }
}

TEST(StatisticsChart, PageIsClampedAndShowsItsBarsInOrder) {
  BarChartPages chart = chartOf(25);
  // Beyond the last page it clamps to page 3. With the default of ten per page, page 3 starts at
  // bar 20.
  chart.setPage(9);
  EXPECT_EQ(chart.page(), 3);
  EXPECT_EQ(chart.visibleBars().front().label, " Mod 20");
  // Below 1 it clamps to 1.
  chart.setPage(0);
  EXPECT_EQ(chart.page(), 1);
  chart.setPage(2);
  const auto bars = chart.visibleBars();
  ASSERT_EQ(bars.size(), 10u);
  EXPECT_EQ(bars.front().value, 10);
  EXPECT_EQ(bars.back().value, 19);
  // All bars on one page: page 1 again.
  chart.setMaxPointsPerPage(0);
  EXPECT_EQ(chart.page(), 1);
  EXPECT_EQ(chart.visibleBars().size(), 25u);
}

TEST(StatisticsChart, OneBarPerListItemWithDateInLabel) {
  // Duplicate names still give one bar each. Each label is the name followed by its date in
  // brackets.
  const auto bars = statisticsBars({" Same", " Same", " Other"}, {5, 7, 0}, {"1.2.2010", "1.2.2010", "3.4.2011"});
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].label, " Same (1.2.2010)");
  EXPECT_EQ(bars[1].label, bars[0].label);
  EXPECT_EQ(bars[1].value, 7);
  EXPECT_EQ(bars[2].label, " Other (3.4.2011)");
}
