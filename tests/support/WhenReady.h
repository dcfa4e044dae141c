#pragma once
// Runs an action from the event loop of a wait under way (a fetch, a modal
// box) once a condition holds, polled every few milliseconds.
#include <QTimer>
#include <functional>

namespace vks::test {

inline void whenReady(std::function<bool()> ready, std::function<void()> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), action = std::move(action)] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}

}  // namespace vks::test
