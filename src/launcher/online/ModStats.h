#pragma once
// The download statistics of the mods the database browser lists: a
// horizontal bar chart, ten bars to a page or all on one page.
#include <QDialog>
#include <QPointer>

#include "core/online/ModStatistics.h"

class QBarCategoryAxis;
class QBarSet;
class QCheckBox;
class QChart;
class QChartView;
class QFrame;
class QHorizontalBarSeries;
class QLabel;
class QScrollBar;
class QValueAxis;

class TModsStats : public QDialog {
public:
  explicit TModsStats(QWidget* owner = nullptr);

  void FormCreate();
  void FormResize();
  void Panel1Enter();
  void ScrollBar1Scroll();
  void CheckBox1Click();

  QFrame* Panel1;
  QChartView* Chart1;
  QHorizontalBarSeries* Series1;
  QCheckBox* CheckBox1;
  QScrollBar* ScrollBar1;
  QLabel* Label1;

  // The chart's points and page, as the bars show them.
  const vks::online::BarChartPages& chartPages() const { return pages_; }
  // The bars the chart shows now: label and value, from the top down.
  std::vector<vks::online::StatisticsBar> shownBars() const;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void setChartPage(int page);
  void showPage();

  vks::online::BarChartPages pages_;
  QChart* chart_;
  QBarSet* barSet_;
  QBarCategoryAxis* labelAxis_;
  QValueAxis* valueAxis_;
  bool panelEntered_ = false;
};

// Null once the window is gone (renewed with renewWindow, see WindowLifetime.h).
extern QPointer<TModsStats> ModsStats;
