/*
 * Two file-wide bit sets indexed by virtual key hold the keyboard state: keysDown for keys now
 * held, pressedSinceQuery for keys pressed since asyncKeyState last asked. An application-wide
 * event filter, installed by the first instance call once an application exists, fills both sets.
 * Before that, instance returns a detached object whose queries read the same, still empty, sets.
 */
#include "common/KeyboardState.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <bitset>

namespace vks {

namespace {

std::bitset<256> keysDown;
std::bitset<256> pressedSinceQuery;
KeyboardState* installed = nullptr;

}  // namespace

// Digits map to the numpad or the main row by the keypad modifier, so Key_7 with it gives
// vk::Numpad0 + 7; letters give 'A' to 'Z' whatever the case; 0 means no code, and callers skip
// it.
int virtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return (event.modifiers() & Qt::KeypadModifier) ? vk::Numpad0 + (key - Qt::Key_0) : vk::Digit0 + (key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  switch (key) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    default: return 0;
  }
}

void KeyboardState::install(QCoreApplication* app) {
  // A second call, or a call without an application, does nothing; the filter is parented to the
  // application.
  if (installed || !app) return;
  installed = new KeyboardState;
  installed->setParent(app);
  app->installEventFilter(installed);
}

KeyboardState& KeyboardState::instance() {
  install(QCoreApplication::instance());
  static KeyboardState detached;  // no application yet: answers "not down"
  return installed ? *installed : detached;
}

bool KeyboardState::isDown(int virtualKey) {
  return virtualKey > 0 && virtualKey < 256 && keysDown.test(size_t(virtualKey));
}

void KeyboardState::clear() {
  keysDown.reset();
  pressedSinceQuery.reset();
}

void KeyboardState::noteRelease(const QKeyEvent& event) {
  const int code = virtualKeyOf(event);
  // An auto-repeat release is ignored, so a key stays down while it repeats.
  if (code > 0 && !event.isAutoRepeat()) keysDown.reset(size_t(code));
}

short KeyboardState::asyncKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  // High bit while held, low bit when pressed since the last query; reading clears only that key's
  // low bit, so a press and release then two queries return 1, then 0.
  short state = isDown(virtualKey) ? short(0x8000) : short(0);
  if (pressedSinceQuery.test(size_t(virtualKey))) state |= 1;
  pressedSinceQuery.reset(size_t(virtualKey));
  return state;
}

bool KeyboardState::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
      const int code = virtualKeyOf(*static_cast<QKeyEvent*>(event));
      if (code > 0) {
        keysDown.set(size_t(code));
        // ShortcutOverride also marks a key down, but only a real KeyPress counts as a new press.
        if (event->type() == QEvent::KeyPress) pressedSinceQuery.set(size_t(code));
      }
      break;
    }
    case QEvent::KeyRelease: noteRelease(*static_cast<QKeyEvent*>(event)); break;
    // No release is seen while another application is active, so every key is taken as up.
    case QEvent::ApplicationDeactivate: keysDown.reset(); break;
    default: break;
  }
  // The filter only watches; every event is delivered as usual.
  return QObject::eventFilter(watched, event);
}

}  // namespace vks
