// Input during a run that lets only paint, timer and network events run: what
// the user sends to any window of the program meanwhile is dropped, in every
// event loop the run enters, and none of it is replayed afterwards; the run's
// own boxes and its Cancel still take theirs, and a window may still close
// itself by code. Input goes through the application as the user's would
// (QTest's events through QApplication::notify, and the window system's queue).
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "common/QtDialogs.h"
#include "common/RunInput.h"
#include "support/WindowSystemInput.h"

namespace {

using vks::dialogs::Answer;
using vks::dialogs::Kind;

struct Window {
  QWidget widget;
  QPushButton* button = new QPushButton("Go", &widget);
  QPushButton* cancel = new QPushButton("Cancel", &widget);
  QAction* shortcut = new QAction(&widget);  // Ctrl+key, anywhere in the program
  Qt::Key key;
  int clicks = 0;  // button, or its shortcut
  int cancels = 0;
  explicit Window(Qt::Key shortcutKey = Qt::Key_G) : key(shortcutKey) {
    auto* layout = new QVBoxLayout(&widget);
    layout->addWidget(button);
    layout->addWidget(cancel);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | key));
    shortcut->setShortcutContext(Qt::ApplicationShortcut);
    widget.addAction(shortcut);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    QObject::connect(shortcut, &QAction::triggered, [this] { ++clicks; });
    QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancels; });
    widget.show();
  }
};

// The ways a user clicks a button.
struct Input {
  const char* name;
  std::function<void(QPushButton*)> send;
};
const Input clicks[] = {
    {"mouse click", [](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
    {"space key", [](QPushButton* b) { QTest::keyClick(b, Qt::Key_Space); }},
    {"click queued by the window system", [](QPushButton* b) { vks::test::queueClick(b); }},
};

// Every way of input the tests send to a window, the shortcut and a close request too.
void sendEverything(Window& window) {
  for (const Input& input : clicks) input.send(window.button);
  QTest::keyClick(window.button, window.key, Qt::ControlModifier);
  vks::test::queueCloseRequest(&window.widget);
}

// The event loops a run goes through: its own rounds, and a nested loop (a
// network wait).
struct Loop {
  const char* name;
  std::function<void(const std::function<void()>&)> runWith;  // runs the loop, the action from inside it
};
const Loop loops[] = {
    {"processRunEvents",
     [](const std::function<void()>& action) {
       QObject context;
       QTimer::singleShot(0, &context, action);
       vks::processRunEvents();
       vks::processRunEvents();  // what the window system queued meanwhile
     }},
    {"a nested event loop",
     [](const std::function<void()>& action) {
       QEventLoop loop;
       QTimer::singleShot(0, &loop, [&] {
         action();
         QTimer::singleShot(50, &loop, &QEventLoop::quit);
       });
       loop.exec();
     }},
};

// Runs action once the first modal box is open, from the event loop; the
// polling timer dies with context.
void whenBoxOpens(QObject* context, std::function<void(QMessageBox*)> action) {
  auto* timer = new QTimer(context);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action)] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      timer->stop();
      action(box);
    }
  });
  timer->start();
}

// A question box as the program shows it, answered by a click on its Yes.
Answer askAndClickYes(const std::function<void()>& whileOpen = [] {}) {
  QObject context;
  whenBoxOpens(&context, [&](QMessageBox* box) {
    whileOpen();
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    if (box->isVisible()) box->done(QMessageBox::No);  // the click was dropped
  });
  return QtDialogProvider().show({Kind::Question, "Go on?", "Run"});
}

TEST(RunInput, DropsInputToEveryWindowInEveryLoopAndReplaysNone) {
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.name);
    Window running(Qt::Key_R), other(Qt::Key_G);
    {
      vks::RunInputGuard guard;
      loop.runWith([&] {
        sendEverything(running);
        sendEverything(other);
      });
      vks::test::queueClick(other.button);  // after the last round of the run
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(running.clicks, 0);
    EXPECT_EQ(other.clicks, 0);
    EXPECT_TRUE(running.widget.isVisible());
    EXPECT_TRUE(other.widget.isVisible());

    // Once the run is over the windows take input again.
    QTest::mouseClick(running.button, Qt::LeftButton);
    QTest::keyClick(other.button, other.key, Qt::ControlModifier);
    EXPECT_EQ(running.clicks, 1);
    EXPECT_EQ(other.clicks, 1);
  }
}

TEST(RunInput, TheRunsCancelAndItsBoxesTakeInputAlone) {
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.name);
    Window running, other;
    vks::RunInputGuard guard;
    const vks::RunCancelButtons cancel{running.cancel};
    loop.runWith([&] {
      for (const Input& input : clicks) {
        input.send(running.cancel);
        input.send(running.button);
        input.send(other.button);
      }
    });
    EXPECT_EQ(running.cancels, 3);
    EXPECT_EQ(running.clicks + other.clicks, 0);

    EXPECT_EQ(askAndClickYes([&] { QTest::mouseClick(other.button, Qt::LeftButton); }), Answer::Yes);
    EXPECT_EQ(other.clicks, 0);
  }
}

// A window whose close acts as the run's Abort gets its close requests and
// Escape, in every loop; its other input, and every other window's close
// request and Escape, are dropped as before.
TEST(RunInput, ACloseThatAbortsReachesItsWindowAlone) {
  struct ClosingWindow : QWidget {
    int closeRequests = 0, escapes = 0;
    void closeEvent(QCloseEvent* event) override {
      ++closeRequests;
      event->ignore();  // asks to abort; closes once the run ended
    }
    void keyPressEvent(QKeyEvent* event) override { escapes += event->key() == Qt::Key_Escape; }
  };
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.name);
    Window other;
    ClosingWindow running;
    auto* button = new QPushButton("Go", &running);
    int buttonClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++buttonClicks; });
    running.show();
    {
      vks::RunInputGuard guard;
      const vks::RunCancelByClose closeAborts(&running);
      loop.runWith([&] {
        vks::test::queueCloseRequest(&running);
        QTest::keyClick(&running, Qt::Key_Escape);
        QTest::keyClick(button, Qt::Key_Escape);  // from its focus widget up
        for (const Input& input : clicks) input.send(button);
        sendEverything(other);
        QTest::keyClick(other.button, Qt::Key_Escape);
      });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(running.closeRequests, 1);
    EXPECT_EQ(running.escapes, 2);
    EXPECT_EQ(buttonClicks, 0);
    EXPECT_EQ(other.clicks, 0);
    EXPECT_TRUE(other.widget.isVisible());

    // Once the run is over its close is as any other window's.
    vks::RunInputGuard guard;
    vks::test::queueCloseRequest(&running);
    QCoreApplication::processEvents();
    EXPECT_EQ(running.closeRequests, 1);
  }
}

TEST(RunInput, NestedRunsDropUntilTheOutermostEnds) {
  Window running, other;
  const auto clickOther = [&] {
    loops[0].runWith([&] { QTest::mouseClick(other.button, Qt::LeftButton); });
  };
  {
    vks::RunInputGuard outer;
    {
      vks::RunInputGuard inner;
      const vks::RunCancelButtons cancel{running.cancel};
      EXPECT_EQ(askAndClickYes(), Answer::Yes) << "the inner run's box";
      QTest::mouseClick(running.cancel, Qt::LeftButton);
      clickOther();
    }
    clickOther();
    QTest::mouseClick(running.cancel, Qt::LeftButton);  // no longer offered
  }
  EXPECT_EQ(running.cancels, 1);
  EXPECT_EQ(other.clicks, 0);
  clickOther();
  EXPECT_EQ(other.clicks, 1);
}

TEST(RunInput, TheRunningWindowMayStillCloseItselfByCode) {
  Window running;
  vks::RunInputGuard guard;
  EXPECT_TRUE(running.widget.close());
  EXPECT_FALSE(running.widget.isVisible());
}

}  // namespace
