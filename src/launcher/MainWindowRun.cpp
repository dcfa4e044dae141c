#include "launcher/MainWindowRun.h"

#include <algorithm>
#include <QLabel>
#include <QProgressBar>

#include "common/Controls.h"
#include "launcher/VKS_Main_Form.h"

namespace {
constexpr int ProgressSteps = 1000;
constexpr qint64 PaintIntervalMs = 40;
}  // namespace

TMainWindowRun::TMainWindowRun(TVKS_Main_Form& form, bool nested) : form_(form) {
  if (form_.RunDepth > 0 && !nested) {
    refused_ = true;
    return;
  }
  outermost_ = form_.RunDepth == 0;
  ++form_.RunDepth;
  if (outermost_) form_.DisableMainControls();
  if (outermost_) input_ = std::make_unique<vks::RunInputGuard>();
  if (outermost_) form_.ProgressBar1->setValue(0);
  sincePaint_.start();
}

TMainWindowRun::~TMainWindowRun() {
  if (refused_) return;
  --form_.RunDepth;
  if (!outermost_) return;
  form_.ProgressBar1->hide();
  form_.Label4->hide();
  form_.Label5->hide();
  form_.Label6->hide();
  form_.EnableMainControls();
  form_.UpdateIntegrateButton();
}

void TMainWindowRun::begin(uint64_t total) {
  total_ = total;
  done_ = 0;
  form_.ProgressBar1->setRange(0, total ? ProgressSteps : 0);
  barValue_ = 0;
  form_.ProgressBar1->show();
  paint(true);
}

void TMainWindowRun::step(uint64_t count) {
  done_ += count;
  if (total_) barValue_ = int(std::min(done_, total_) * ProgressSteps / total_);
  paint(false);
}

void TMainWindowRun::status(const std::string& text) {
  form_.StatusBar1->setSimpleText(text);
  paint(true);
}

void TMainWindowRun::subject(const std::string& name) {
  if (name.empty()) {
    form_.Label5->hide();
    form_.Label6->hide();
  } else {
    form_.ProgressBar1->show();
    form_.Label4->show();
    form_.Label5->show();
    form_.Label6->setText(TextOfBytes(name));
    form_.Label6->adjustSize();
    form_.Label6->show();
  }
  for (QLabel* label : {form_.Label4, form_.Label5, form_.Label6}) label->repaint();
  paint(true);
}

void TMainWindowRun::message(vks::MessageLevel level, const std::string& text) { messages_.emplace_back(level, text); }

// Lets the window repaint; its clicks and keys are dropped. The bar takes
// its value at most every PaintIntervalMs: it repaints itself at once on
// each change, which costs more than copying a small patch, and a run over
// thousands of mods begins and ends a bar for each.
void TMainWindowRun::paint(bool now) {
  const bool due = sincePaint_.elapsed() >= PaintIntervalMs;
  if (!now && !due) return;
  if (due) {
    form_.ProgressBar1->setValue(barValue_);
    sincePaint_.restart();
  }
  vks::processRunEvents();
}
