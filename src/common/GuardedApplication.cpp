/*
 * notify is the gate every event passes: a spontaneous Close of a top-level widget whose window
 * counts as running is swallowed before delivery, and any other event is delivered inside a try
 * that turns an escaping exception into showHandlerError.
 */
#include "common/GuardedApplication.h"

#include <QEvent>
#include <QWidget>
#include <exception>

#include "common/GuardedConnect.h"
#include "common/WindowLifetime.h"

namespace vks {

namespace {

bool isUserCloseOfRunningWindow(QObject* receiver, QEvent* event) {
  if (event->type() != QEvent::Close || !event->spontaneous() || !receiver->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(receiver);
  return widget->isWindow() && isWindowRunning(widget);
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  if (isUserCloseOfRunningWindow(receiver, event)) {
    // Ignoring the event and returning true keeps it from reaching the window at all.
    event->ignore();
    return true;
  }
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showHandlerError(e.what());
  } catch (...) {
    showHandlerError("Unexpected error");
  }
  // After the error box the event counts as not handled.
  return false;
}

}  // namespace vks
