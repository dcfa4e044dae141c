#pragma once
// Runs an action from the event loop of a wait under way (a fetch, a modal
// box) once a condition holds, polled every few milliseconds.
#include <QTimer>
#include <functional>

namespace vks::test {

// The same with a timer that dies with context, if it has not fired before.
inline void whenReady(QObject* context, std::function<bool()> ready, std::function<void()> action) {
  auto* timer = new QTimer(context);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), action = std::move(action)] {
    if (!ready()) return;
    timer->stop();
    action();
  });
  timer->start();
}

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
