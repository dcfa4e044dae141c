// The application-wide key state: presses and releases as the window
// framework's virtual-key codes, keypad digits apart from the digit keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "common/KeyboardState.h"

namespace {

// sendEvent delivers the event synchronously, so the key state can be checked as soon as the call
// returns.
void send(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent event(type, key, modifiers);
  QApplication::sendEvent(target, &event);
}

TEST(KeyboardState, FollowsPressesAndReleasesByVirtualKey) {
  vks::KeyboardState::install(QCoreApplication::instance());
  // Clears keys that earlier events left down, so a held key cannot make a check pass.
  vks::KeyboardState::clear();
  QLineEdit edit;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    int virtualKey;
    // A code that must stay up while key is down; 0 skips that check. For example, keypad 5 gives
    // 101, so 53 must stay up.
    int notVirtualKey;
  } cases[] = {
      {Qt::Key_5, Qt::NoModifier, 53, 101},       {Qt::Key_5, Qt::KeypadModifier, 101, 53},
      {Qt::Key_Return, Qt::NoModifier, 13, 0},    {Qt::Key_Enter, Qt::KeypadModifier, 13, 0},
      {Qt::Key_Backspace, Qt::NoModifier, 8, 0},  {Qt::Key_Delete, Qt::NoModifier, 46, 0},
      {Qt::Key_Left, Qt::NoModifier, 37, 0},      {Qt::Key_Down, Qt::NoModifier, 40, 0},
      {Qt::Key_A, Qt::NoModifier, 'A', 0},
  };
  // Each case releases its key before the next, so only one key is held at a time.
  for (const auto& c : cases) {
    send(&edit, QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_TRUE(vks::KeyboardState::isDown(c.virtualKey)) << c.key;
    if (c.notVirtualKey) {
      EXPECT_FALSE(vks::KeyboardState::isDown(c.notVirtualKey)) << c.key;
    }
    send(&edit, QEvent::KeyRelease, c.key, c.modifiers);
    EXPECT_FALSE(vks::KeyboardState::isDown(c.virtualKey)) << c.key;
  }
  // Two keys held together are both down; leaving the application forgets them.
  send(&edit, QEvent::KeyPress, Qt::Key_Left);
  // Key_7 without the keypad modifier maps to 55, the code of '7'. Left maps to 37, so both are
  // held at once.
  send(&edit, QEvent::KeyPress, Qt::Key_7);
  EXPECT_TRUE(vks::KeyboardState::isDown(37));
  EXPECT_TRUE(vks::KeyboardState::isDown(55));
  QEvent deactivate(QEvent::ApplicationDeactivate);
  // The deactivation goes to the application object itself, not to the edit, and it clears every
  // held key.
  QApplication::sendEvent(QCoreApplication::instance(), &deactivate);
  EXPECT_FALSE(vks::KeyboardState::isDown(37));
  EXPECT_FALSE(vks::KeyboardState::isDown(55));
}

}  // namespace
