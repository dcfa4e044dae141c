/*
 * Counts, per window, the guarded handlers on the stack, and frees windows only when idle, meaning
 * neither running nor visible. releaseWindow deletes an idle window at once; otherwise it sets a
 * property mark and adds a hide filter, and the mark is acted on when the window hides or its last
 * handler leaves. enterHandler and leaveHandler must pair up for the same window.
 */
#include "common/WindowLifetime.h"

#include <QEvent>
#include <unordered_map>

namespace vks {

namespace {

const char ReleaseMark[] = "vksReleaseWhenIdle";

// Guarded handlers on the stack, per window.
std::unordered_map<const QObject*, int>& runningHandlers() {
  static std::unordered_map<const QObject*, int> running;
  return running;
}

bool markedForRelease(const QWidget* window) { return window->property(ReleaseMark).toBool(); }

void releaseIfIdle(QWidget* window) {
  if (window && markedForRelease(window) && !isWindowBusy(window)) {
    // The mark is cleared first, so a later hide or handler exit finds it unset and schedules no
    // second deleteLater.
    window->setProperty(ReleaseMark, false);
    window->deleteLater();
  }
}

// Frees a released window once it is hidden.
class ReleaseOnHide : public QObject {
public:
  explicit ReleaseOnHide(QWidget* window) : QObject(window) { window->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) releaseIfIdle(static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

const QObject* handlerWindowOf(const QObject* owner) {
  // A widget's top-level window keys the handler count; any other object keys itself.
  if (const auto* widget = qobject_cast<const QWidget*>(owner)) return widget->window();
  return owner;
}

bool isWindowRunning(const QObject* window) {
  auto it = runningHandlers().find(window);
  return it != runningHandlers().end() && it->second > 0;
}

bool isWindowBusy(const QWidget* window) { return isWindowRunning(window) || window->isVisible(); }

void releaseWindow(QWidget* window) {
  if (!window) return;
  if (!isWindowBusy(window)) {
    delete window;
    return;
  }
  window->setProperty(ReleaseMark, true);
  new ReleaseOnHide(window);
}

namespace detail {

void enterHandler(const QObject* window) { ++runningHandlers()[window]; }

void leaveHandler(const QObject* window, QWidget* widgetOrNull) {
  auto it = runningHandlers().find(window);
  if (it != runningHandlers().end() && --it->second <= 0) runningHandlers().erase(it);
  releaseIfIdle(widgetOrNull);
}

}  // namespace detail

}  // namespace vks
