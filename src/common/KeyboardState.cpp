#include "common/KeyboardState.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vks {

int virtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return (event.modifiers() & Qt::KeypadModifier ? 96 : 48) + (key - Qt::Key_0);
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return: return 13;
    case Qt::Key_Enter: return 13;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: return 0;
  }
}

KeyboardState::KeyboardState() = default;

KeyboardState& KeyboardState::instance() {
  static KeyboardState state;
  static QCoreApplication* filtered = nullptr;
  if (QCoreApplication* app = QCoreApplication::instance(); app && app != filtered) {
    app->installEventFilter(&state);
    filtered = app;
  }
  return state;
}

short KeyboardState::asyncKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  short state = down_[virtualKey] ? short(0x8000) : short(0);
  if (pressedSinceQuery_[virtualKey]) state |= 1;
  pressedSinceQuery_[virtualKey] = false;
  return state;
}

bool KeyboardState::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A press that propagates to parent widgets passes here again; that only sets the same flags.
    if (const int vk = virtualKeyOf(*key); vk > 0) {
      if (event->type() == QEvent::KeyPress) {
        down_[vk] = true;
        pressedSinceQuery_[vk] = true;
      } else {
        down_[vk] = false;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vks
