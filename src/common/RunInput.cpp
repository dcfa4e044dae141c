#include "common/RunInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QWindow>

namespace vks {

namespace {

int activeGuards = 0;
int pumping = 0;  // processRunEvents() or a guard's last round is delivering events

// Delivers what is pending; the guards' filters drop input meanwhile.
void pump() {
  ++pumping;
  const auto count = qScopeGuard([] { --pumping; });
  QCoreApplication::processEvents();
}

bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
      return true;
    default:
      return false;
  }
}

// Whether an event for object reaches the top-level widget top: a widget of
// it, its window-system window, or an action or shortcut that lives in it.
bool aimsAt(QObject* object, const QWidget* top) {
  for (QObject* o = object; o; o = o->parent()) {
    if (auto* widget = qobject_cast<QWidget*>(o)) return widget->window() == top;
    if (auto* window = qobject_cast<QWindow*>(o)) return window == top->windowHandle();
  }
  return false;
}

}  // namespace

RunInputGuard::RunInputGuard(QWidget* window) : window_(window ? window->window() : nullptr), active_(!window_.isNull()) {
  if (!active_) return;
  ++activeGuards;
  QCoreApplication::instance()->installEventFilter(this);
}

RunInputGuard::~RunInputGuard() {
  if (!active_) return;
  try {
    pump();
  } catch (...) {
  }
  QCoreApplication::instance()->removeEventFilter(this);
  --activeGuards;
}

bool RunInputGuard::eventFilter(QObject* watched, QEvent* event) {
  const bool input = isUserInput(event->type());
  const bool closeRequest = event->type() == QEvent::Close && event->spontaneous();
  if (pumping == 0 || (!input && !closeRequest) || !window_ || !aimsAt(watched, window_)) return false;
  // A focus widget that takes the key keeps shortcuts from firing on it.
  event->setAccepted(event->type() == QEvent::ShortcutOverride);
  return true;
}

void processRunEvents() {
  if (activeGuards > 0)
    pump();
  else
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace vks
