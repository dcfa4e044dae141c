// Input during a run that lets only paint events run: what the window system
// delivers to the running window meanwhile is dropped, other windows (a box
// the run shows) still take theirs, and the running window may still close
// itself by code.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "common/RunInput.h"
#include "support/WindowSystemInput.h"

namespace {

struct Window {
  QWidget widget;
  QPushButton* button = new QPushButton("Go", &widget);
  int clicks = 0;
  Window() {
    auto* layout = new QVBoxLayout(&widget);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    widget.show();
  }
};

TEST(RunInput, DropsInputToTheRunningWindowOnly) {
  Window running, other;
  {
    vks::RunInputGuard guard(running.button);  // any widget of the window
    vks::test::queueClick(running.button);
    vks::test::queueClick(other.button);
    vks::test::queueCloseRequest(&running.widget);
    vks::processRunEvents();
    EXPECT_EQ(other.clicks, 1);
    vks::test::queueClick(running.button);  // after the last paint of the run
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(running.clicks, 0);
  EXPECT_TRUE(running.widget.isVisible());

  // Once the run is over the window takes input again.
  vks::test::queueClick(running.button);
  QCoreApplication::processEvents();
  EXPECT_EQ(running.clicks, 1);
}

TEST(RunInput, TheRunningWindowMayStillCloseItselfByCode) {
  Window running;
  vks::RunInputGuard guard(&running.widget);
  EXPECT_TRUE(running.widget.close());
  EXPECT_FALSE(running.widget.isVisible());
}

}  // namespace
