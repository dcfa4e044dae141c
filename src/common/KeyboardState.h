#pragma once
// Key state by the virtual-key codes of the window framework, tracked by one
// application-wide event filter that follows every key press and release.
// Keypad digits are 96-105, apart from the digit keys 48-57. Handlers that
// judge "the key is down at this moment" ask here, not the event's key.
#include <QObject>

class QCoreApplication;
class QKeyEvent;

namespace vks {

namespace vk {
inline constexpr int Back = 8;
inline constexpr int Return = 13;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Delete = 46;
inline constexpr int Digit0 = 48;
inline constexpr int Numpad0 = 96;
}  // namespace vk

// The virtual-key code of a key event; 0 for keys without one here.
int virtualKeyOf(const QKeyEvent& event);

class KeyboardState : public QObject {
public:
  // The one filter, installed on the running application at the first call.
  static KeyboardState& instance();
  // Installs the one filter on app (once; later calls do nothing).
  static void install(QCoreApplication* app);
  // True while the key of that code is down.
  static bool isDown(int virtualKey);
  // Forgets every key (focus left the application).
  static void clear();
  // A key let go: also one that input filtered out before this filter saw it
  // (a run drops input, and the key must not stay down after it).
  static void noteRelease(const QKeyEvent& event);

  // Bit 0x8000: down now; bit 1: pressed since the last query of that key
  // (cleared by the query).
  short asyncKeyState(int virtualKey);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

inline short GetAsyncKeyState(int virtualKey) { return KeyboardState::instance().asyncKeyState(virtualKey); }

}  // namespace vks
