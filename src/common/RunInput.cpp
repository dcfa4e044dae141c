#include "common/RunInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>

#include "common/GuardedConnect.h"
#include "common/KeyboardState.h"

namespace vks {

namespace {

int activeGuards = 0;

struct CancelButton {
  const RunCancelButtons* scope;
  QPointer<QWidget> button;
};
std::vector<CancelButton> cancelButtons;

struct CancelByClose {
  const RunCancelByClose* scope;
  QPointer<QWidget> window;
};
std::vector<CancelByClose> cancelByClose;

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
    case QEvent::InputMethod:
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

// The widget an event for object lands in: the object, or the widget an
// action or shortcut lives in.
QWidget* widgetOf(QObject* object) {
  for (QObject* o = object; o; o = o->parent())
    if (auto* widget = qobject_cast<QWidget*>(o)) return widget;
  return nullptr;
}

bool isCancelButton(const QWidget* widget) {
  return std::any_of(cancelButtons.begin(), cancelButtons.end(), [widget](const CancelButton& c) {
    return c.button && (c.button == widget || c.button->isAncestorOf(widget));
  });
}

bool isEscapeKey(const QEvent* event) {
  const QEvent::Type type = event->type();
  return (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) &&
         static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

// A close request or Escape for a window whose close acts as the run's Abort.
bool cancelsByClose(const QWidget* widget, const QEvent* event, bool closeRequest) {
  if (!widget || (!closeRequest && !isEscapeKey(event))) return false;
  return std::any_of(cancelByClose.begin(), cancelByClose.end(),
                     [window = widget->window()](const CancelByClose& c) { return c.window && c.window == window; });
}

}  // namespace

RunInputGuard::RunInputGuard() {
  ++activeGuards;
  QCoreApplication::instance()->installEventFilter(this);
}

RunInputGuard::~RunInputGuard() {
  // What arrived since the last round is dropped now. An exception from a
  // handler meanwhile becomes its error box, as anywhere else.
  runGuarded([] { QCoreApplication::processEvents(); });
  QCoreApplication::instance()->removeEventFilter(this);
  --activeGuards;
}

bool RunInputGuard::shownDuringRun(const QWidget* window) const {
  const auto found = shown_.constFind(window);
  return found != shown_.constEnd() && found->data() == window;
}

bool RunInputGuard::takesInput(QObject* target) const {
  const QWidget* widget = widgetOf(target);
  return widget && (shownDuringRun(widget->window()) || isCancelButton(widget));
}

bool RunInputGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Show) {
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) shown_.insert(widget, widget);
    return false;
  }
  // A close request from the window system reaches the widget as a
  // spontaneous event; a close by code does not.
  const bool closeRequest = type == QEvent::Close && event->spontaneous();
  // Input for a window-system window goes on to its widgets, which decide.
  if ((!isUserInput(type) && !closeRequest) || watched->isWindowType() || takesInput(watched) ||
      cancelsByClose(widgetOf(watched), event, closeRequest))
    return false;
  // A focus widget that takes the key keeps shortcuts from firing on it.
  event->setAccepted(type == QEvent::ShortcutOverride);
  // A key let go is up after the run, though nothing acts on its release.
  if (type == QEvent::KeyRelease) KeyboardState::noteRelease(*static_cast<QKeyEvent*>(event));
  return true;
}

RunCancelButtons::RunCancelButtons(std::initializer_list<QWidget*> buttons) {
  for (QWidget* button : buttons) cancelButtons.push_back({this, button});
}

RunCancelButtons::~RunCancelButtons() {
  std::erase_if(cancelButtons, [this](const CancelButton& c) { return c.scope == this; });
}

RunCancelByClose::RunCancelByClose(QWidget* window) { cancelByClose.push_back({this, window}); }

RunCancelByClose::~RunCancelByClose() {
  std::erase_if(cancelByClose, [this](const CancelByClose& c) { return c.scope == this; });
}

void processRunEvents() {
  QCoreApplication::processEvents(activeGuards > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

bool RunEventPacer::due() {
  if (since_.isValid() && since_.elapsed() < intervalMs_) return false;
  since_.start();
  return true;
}

}  // namespace vks
