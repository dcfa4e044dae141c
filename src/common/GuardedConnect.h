#pragma once
// Every handler of every window runs guarded: an exception that leaves a
// handler reaches the user as an error box and the program goes on. A caller
// that calls a handler directly still gets it.
//
// Signals connect through connectHandler; callbacks of our own controls
// (TImage::OnClick, TRichEditURL::OnURLClick), event filters, event handlers
// and timers that call handlers go through runGuarded. While a guarded
// handler runs, its window counts as running (see WindowLifetime.h).
#include <QObject>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace vks {

// The error box of a failed handler; when even that fails, the text goes to
// the error stream.
void showHandlerError(const std::string& text) noexcept;

// Runs a handler; an exception becomes an error box (the exception's text).
void runGuarded(const std::function<void()>& handler);
// The same for a handler of owner's window, which counts as running meanwhile.
void runGuarded(QObject* owner, const std::function<void()>& handler);

// Connects signal to handler (which may take the signal's arguments or none).
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, QObject* context, Handler handler) {
  return QObject::connect(sender, signal, context, [context, handler = std::move(handler)](auto&&... args) {
    runGuarded(context, [&] {
      if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
        handler(std::forward<decltype(args)>(args)...);
      else
        handler();
    });
  });
}

}  // namespace vks
