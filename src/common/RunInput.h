#pragma once
// User input during a long run that works in the window's own thread and
// lets only paint, timer and network events run meanwhile.
//
// Left to Qt, input that arrives during such a run waits and is replayed once
// the run is over, when the controls it was aimed at are enabled again: a
// click on a disabled button would start a second run, a close request would
// close the window. A RunInputGuard drops that input instead: while it lives,
// mouse, key, wheel, touch and tablet events and close requests from the
// window system that processRunEvents() delivers to its window are dropped (a
// close request is refused), and when it ends, what arrived since the last
// processRunEvents() is dropped too. Input to other windows (a message box
// the run shows) goes through, and the window may still close itself by code.
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vks {

class RunInputGuard : public QObject {
public:
  // window: any widget of the running window (null: nothing is guarded).
  explicit RunInputGuard(QWidget* window);
  ~RunInputGuard() override;
  RunInputGuard(const RunInputGuard&) = delete;
  RunInputGuard& operator=(const RunInputGuard&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPointer<QWidget> window_;
  bool active_;
};

// Processes pending events in the middle of a run. With a guard alive, input
// to its window is dropped; without one, user input waits, as before.
void processRunEvents();

}  // namespace vks
