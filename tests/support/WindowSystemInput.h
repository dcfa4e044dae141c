#pragma once
// Input as the window system delivers it: queued for the event loop, not sent
// at once like QTest's. A run that processes paint events only leaves such
// input waiting; these put it in that queue.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace vks::test {

// A left click in the middle of target, queued for its window.
inline void queueClick(QWidget* target) {
  QWidget* top = target->window();
  const QPointF local = target->mapTo(top, target->rect().center());
  const QPointF global = top->mapToGlobal(local);
  QWindow* window = top->windowHandle();
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

// A close request for target's window (the close box, Alt+F4), queued.
inline void queueCloseRequest(QWidget* target) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      target->window()->windowHandle());
}

// Text typed on the keyboard into window's focus widget, queued key by key.
inline void queueTyping(QWidget* window, const QString& text) {
  QWindow* handle = window->window()->windowHandle();
  for (const QChar c : text) {
    const int key = c.toUpper().unicode();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        handle, QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        handle, QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
  }
}

}  // namespace vks::test
