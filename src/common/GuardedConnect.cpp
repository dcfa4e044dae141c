/*
 * Both runGuarded overloads end in showHandlerError; the owner overload brackets the handler with
 * enterHandler and leaveHandler.
 */
#include "common/GuardedConnect.h"

#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <string>

#include "common/WindowLifetime.h"
#include "platform/dialogs.h"

namespace vks {

void showHandlerError(const std::string& text) noexcept {
  try {
    dialogs::showError(text);
  } catch (...) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void runGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    showHandlerError(e.what());
  } catch (...) {
    showHandlerError("Unexpected error");
  }
}

void runGuarded(QObject* owner, const std::function<void()>& handler) {
  const QObject* window = handlerWindowOf(owner);
  // QPointer turns null if the handler destroys the widget, so leaveHandler then gets nullptr
  // beside the old address.
  QPointer<QWidget> widget = qobject_cast<QWidget*>(const_cast<QObject*>(window));
  detail::enterHandler(window);
  runGuarded(handler);
  detail::leaveHandler(window, widget.data());
}

}  // namespace vks
