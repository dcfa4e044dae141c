#pragma once
// Drives a modal window from a test: the action runs once the window of type
// T is the active modal widget (polled from the event loop until the test ends).
#include <QApplication>
#include <functional>

#include "support/WhenReady.h"

namespace vks::test {

template <class T>
void whenModal(std::function<void(T*)> action) {
  auto modal = [] { return dynamic_cast<T*>(QApplication::activeModalWidget()); };
  whenReady([modal] { return modal() != nullptr; }, [modal, action] { action(modal()); }, 5);
}

}  // namespace vks::test
