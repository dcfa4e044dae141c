/*
 * Download statistics of the mods listed in the database browser's check list, drawn as horizontal
 * bars. FormCreate builds bars from the list's item texts together with OnlineDownloads and
 * OnlineUpdatedDate and keeps them in pages_. setChartPage and showPage copy the current page into
 * the single bar set and the category axis. The scroll bar picks the page, and the check box
 * switches between ten bars per page and all bars on one page. Panel1Enter runs at the first show
 * to lay out the controls, set the scroll range to the page count and fill in the texts.
 */
#include "launcher/online/ModStats.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFrame>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "common/QtDialogs.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "platform/dialogs.h"

QPointer<TModsStats> ModsStats;

namespace {

QString text(const std::string& s) { return vks::dialogs::toQString(s); }

const QColor Teal(0, 128, 128);

// The category axis keeps one entry per distinct text: equal labels are told
// apart by zero-width spaces that do not show.
QStringList distinctLabels(const std::vector<vks::online::StatisticsBar>& bars) {
  QStringList labels;
  for (const auto& bar : bars) {
    QString label = text(bar.label);
    while (labels.contains(label)) label += QChar(0x200B);
    labels << label;
  }
  return labels;
}

}  // namespace

TModsStats::TModsStats(QWidget* owner) : QDialog(owner) {
  setObjectName("ModsStats");
  setWindowTitle("Mods Generall Statistics");
  setWindowState(Qt::WindowMaximized);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);

  chart_ = new QChart();
  chart_->legend()->hide();
  chart_->setTitle({});
  Series1 = new QHorizontalBarSeries();
  Series1->setBarWidth(0.4);
  Series1->setLabelsVisible(true);
  Series1->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
  Series1->setLabelsFormat("@value");
  barSet_ = new QBarSet({});
  barSet_->setColor(Teal);
  barSet_->setBorderColor(Teal.darker());
  barSet_->setLabelColor(Qt::black);
  Series1->append(barSet_);
  chart_->addSeries(Series1);
  labelAxis_ = new QBarCategoryAxis();
  valueAxis_ = new QValueAxis();
  valueAxis_->setLabelFormat("%d");
  chart_->addAxis(labelAxis_, Qt::AlignRight);
  chart_->addAxis(valueAxis_, Qt::AlignBottom);
  Series1->attachAxis(labelAxis_);
  Series1->attachAxis(valueAxis_);
  Chart1 = new QChartView(chart_, Panel1);
  Chart1->setObjectName("Chart1");
  Chart1->setRenderHint(QPainter::Antialiasing);

  CheckBox1 = new QCheckBox(Panel1);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  ScrollBar1 = new QScrollBar(Qt::Horizontal, Panel1);
  ScrollBar1->setObjectName("ScrollBar1");
  ScrollBar1->resize(200, 18);
  // The range stays 1..1 until Panel1Enter sets the maximum to the page count.
  ScrollBar1->setRange(1, 1);
  ScrollBar1->setPageStep(1);
  Label1 = new QLabel(Panel1);
  Label1->setObjectName("Label1");
  Label1->setStyleSheet("color: rgb(0, 128, 0);");

  vks::connectHandler(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Scroll(); });
  vks::connectHandler(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });

  resize(1024, 700);
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  // FormCreate runs last because showPage needs the bar set and both axes built above.
  FormCreate();
}

void TModsStats::FormCreate() {
  pages_.clear();
  // Ten points per page matches the check box, which starts checked.
  pages_.setMaxPointsPerPage(10);
  std::vector<std::string> itemTexts;
  // Without the browser window there are no item texts, so the chart starts empty.
  if (Mods_Internet_DB_form)
    for (int k = 0; k < Mods_Internet_DB_form->CheckListBox1->count(); ++k)
      itemTexts.push_back(Mods_Internet_DB_form->CheckListBox1->itemText(k));
  for (const auto& bar : vks::online::statisticsBars(itemTexts, OnlineDownloads, OnlineUpdatedDate)) pages_.add(bar);
  setChartPage(1);
}

void TModsStats::FormResize() {
  const int w = width(), h = height();
  Panel1->setGeometry(0, 0, w - 10, h - 10);
  // The chart leaves 80 pixels of the panel below it for the check box, the label and the scroll
  // bar.
  Chart1->setGeometry(10, 10, Panel1->width() - 20, Panel1->height() - 80);
  CheckBox1->move(20, Chart1->height() + 10);
  CheckBox1->adjustSize();
  Label1->move(20, Chart1->height() + 30);
  Label1->adjustSize();
  // Centres the scroll bar in the panel. For example, a panel 1014 wide and a bar 200 wide give x
  // = 407.
  const double left = Panel1->width() / 2.0 - ScrollBar1->width() / 2.0;
  ScrollBar1->move(static_cast<int>(std::nearbyint(left)), Chart1->height() + 30);
}

void TModsStats::Panel1Enter() {
  FormResize();
  // Blocked so that setting the range and value does not fire ScrollBar1Scroll. Page 1 was already
  // drawn by FormCreate.
  const QSignalBlocker block(ScrollBar1);
  ScrollBar1->setMaximum(pages_.pageCount());
  ScrollBar1->setMinimum(1);
  ScrollBar1->setValue(1);
  const int count = Mods_Internet_DB_form ? Mods_Internet_DB_form->CheckListBox1->count() : 0;
  Label1->setText(text(GetLangLine(LangName, 317, "Online DB currently consists of") + " " + std::to_string(count) +
                       " " + GetLangLine(LangName, 318, "mods") + " !"));
  Label1->adjustSize();
  CheckBox1->setText(text(GetLangLine(LangName, 324, "10 records per page")));
  CheckBox1->adjustSize();
}

void TModsStats::ScrollBar1Scroll() { setChartPage(ScrollBar1->value()); }

void TModsStats::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    pages_.setMaxPointsPerPage(10);
    ScrollBar1->setEnabled(true);
    setChartPage(1);
    // The value is reset under a blocker because setChartPage(1) has already drawn page 1.
    const QSignalBlocker block(ScrollBar1);
    ScrollBar1->setValue(1);
  } else {
    // A maximum of 0 points per page shows all bars on one page, and the scroll bar is disabled
    // meanwhile.
    pages_.setMaxPointsPerPage(0);
    ScrollBar1->setEnabled(false);
    showPage();
  }
}

std::vector<vks::online::StatisticsBar> TModsStats::shownBars() const {
  std::vector<vks::online::StatisticsBar> bars;
  // Reads back from the chart itself: labels lose their zero-width spaces and the order is
  // reversed to top-down.
  const QStringList labels = labelAxis_->categories();
  for (int i = 0; i < barSet_->count() && i < labels.size(); ++i) {
    QString label = labels[i];
    label.remove(QChar(0x200B));
    bars.push_back({label.toStdString(), static_cast<long long>(barSet_->at(i))});
  }
  std::reverse(bars.begin(), bars.end());
  return bars;
}

void TModsStats::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  vks::runGuarded([this] { FormResize(); });
}

// The focus first enters the panel when the window is shown.
void TModsStats::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show runs Panel1Enter, so a later show keeps the page the user chose.
  if (panelEntered_) return;
  panelEntered_ = true;
  vks::runGuarded([this] { Panel1Enter(); });
}

void TModsStats::setChartPage(int page) {
  pages_.setPage(page);
  showPage();
}

// The chart draws its first category at the bottom: the page goes in from
// its last bar so that the first bar stands at the top.
void TModsStats::showPage() {
  auto bars = pages_.visibleBars();
  std::reverse(bars.begin(), bars.end());
  // Bars and categories are rebuilt from scratch for every page, keeping the two lists index for
  // index.
  barSet_->remove(0, barSet_->count());
  labelAxis_->clear();
  long long highest = 0;
  for (const auto& bar : bars) {
    barSet_->append(static_cast<qreal>(bar.value));
    highest = std::max(highest, bar.value);
  }
  labelAxis_->append(distinctLabels(bars));
  // The axis gets about a tenth of headroom plus 1 for the outside labels. For example, a highest
  // bar of 50 gives a range of 0..56, and an empty or all-zero page gives 0..1.
  valueAxis_->setRange(0, static_cast<qreal>(highest > 0 ? highest + highest / 10 + 1 : 1));
}
