#pragma once
// Window lifetimes. A window is running while one of its guarded handlers
// runs (a long run, or a modal window it opened): it refuses to be closed by
// the user meanwhile, and it is never freed from under its run.
//
// Windows that a menu item or a handler creates anew are held in a QPointer
// global, which turns null when the window goes; renewWindow frees the
// previous instance at once when it is idle, else as soon as it is hidden and
// no handler of it runs any more.
#include <QPointer>
#include <QWidget>

namespace vks {

// The window whose handlers owner's handlers are (owner's top-level window).
const QObject* handlerWindowOf(const QObject* owner);
// True while a guarded handler of window runs.
bool isWindowRunning(const QObject* window);
// Running, or shown.
bool isWindowBusy(const QWidget* window);

// Frees window now when it is idle, else once it is idle.
void releaseWindow(QWidget* window);

// Puts a new instance (made by make) into global, releasing the previous one.
template <class T, class Make>
T* renewWindow(QPointer<T>& global, Make make) {
  if (T* previous = global.data()) {
    global = nullptr;
    releaseWindow(previous);
  }
  global = make();
  return global.data();
}

namespace detail {
// Bookkeeping of runGuarded.
void enterHandler(const QObject* window);
void leaveHandler(const QObject* window, QWidget* widgetOrNull);
}  // namespace detail

}  // namespace vks
