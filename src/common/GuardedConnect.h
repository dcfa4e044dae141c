#pragma once
// Every handler of every window is connected through connectHandler: an
// exception that leaves a handler reaches the user as an error box and the
// program goes on. A caller that calls a handler directly still gets it.
#include <QObject>
#include <exception>
#include <functional>
#include <utility>

namespace vks {

// Runs a handler; an exception becomes an error box (the exception's text).
void runGuarded(const std::function<void()>& handler);

// Connects signal to handler (which may take the signal's arguments or none).
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, QObject* context, Handler handler) {
  return QObject::connect(sender, signal, context, [handler = std::move(handler)](auto&&... args) {
    runGuarded([&] {
      if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
        handler(std::forward<decltype(args)>(args)...);
      else
        handler();
    });
  });
}

}  // namespace vks
