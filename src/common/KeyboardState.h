#pragma once
// Key state by virtual-key code, tracked by an application-wide event filter:
// GetAsyncKeyState answers whether a key is down now or was pressed since the
// last query of that key. Keypad digits are 96-105, main keyboard digits
// 48-57, Backspace 8, Enter 13, Delete 46, arrows 37-40.
#include <QObject>

class QKeyEvent;

namespace vks {

// The virtual-key code of a key event, 0 for keys that are not tracked.
int virtualKeyOf(const QKeyEvent& event);

class KeyboardState : public QObject {
public:
  // Installs the filter on the application once; later calls return it.
  static KeyboardState& instance();

  // Bit 0x8000: down now; bit 1: pressed since the last query (cleared by it).
  short asyncKeyState(int virtualKey);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  KeyboardState();
  bool down_[256] = {};
  bool pressedSinceQuery_[256] = {};
};

inline short GetAsyncKeyState(int virtualKey) { return KeyboardState::instance().asyncKeyState(virtualKey); }

}  // namespace vks
