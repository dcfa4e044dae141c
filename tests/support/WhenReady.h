#pragma once
// Runs an action from the event loop of a wait under way (a fetch, a modal
// box) once a condition holds, polled every few milliseconds. The poll ends
// with the test at the latest.
#include <QTimer>
#include <functional>

#include "support/TestScope.h"

namespace vks::test {

inline void whenReady(std::function<bool()> ready, std::function<void()> action, int intervalMs = 10) {
  auto* timer = new QTimer(testScope());
  timer->setInterval(intervalMs);
  QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), action = std::move(action)] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}

}  // namespace vks::test
