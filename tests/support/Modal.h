#pragma once
// Drives a modal window from a test: the action runs once the window of type
// T is the active modal widget (polled from the event loop).
#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace vks::test {

template <class T>
void whenModal(std::function<void(T*)> action) {
  auto timer = std::make_shared<QTimer>();
  timer->setInterval(5);
  QObject::connect(timer.get(), &QTimer::timeout, [timer, action] {
    if (auto* window = dynamic_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      action(window);
    }
  });
  timer->start();
  // Keep the timer alive until it has fired its action.
  static std::vector<std::shared_ptr<QTimer>> keep;
  keep.push_back(timer);
}

}  // namespace vks::test
