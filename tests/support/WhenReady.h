#pragma once
// Runs an action from the event loop of a wait under way (a fetch, a modal
// box) once a condition holds, polled every few milliseconds. The poll ends
// with the test at the latest.
#include <QTimer>
#include <functional>

#include "support/TestScope.h"

namespace vks::test {

// The poll's timer is a child of context: it ends with context if it has not
// fired before.
inline void whenReady(QObject* context, std::function<bool()> ready, std::function<void()> action,
                      int intervalMs = 10) {
  auto* timer = new QTimer(context);
  timer->setInterval(intervalMs);
  QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), action = std::move(action)] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}

inline void whenReady(std::function<bool()> ready, std::function<void()> action, int intervalMs = 10) {
  whenReady(testScope(), std::move(ready), std::move(action), intervalMs);
}

}  // namespace vks::test
