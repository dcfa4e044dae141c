#pragma once
// User input during a long run that works in the GUI thread and lets only
// paint, timer and network events run meanwhile.
//
// Left to Qt, input that arrives during such a run waits and is replayed once
// the run is over, when the controls it was aimed at are enabled again: a
// click on a disabled button would start a second run, a close request would
// close the window; and whatever event loop the run enters (a network wait)
// delivers it at once, to any window of the program. A RunInputGuard drops
// that input instead: while it lives, mouse, key, wheel, touch and tablet
// events, shortcuts, context menus and close requests from the window system
// are dropped for every window of the program (a close request is refused),
// whichever event loop delivers them, and when it ends, what arrived since the
// last processRunEvents() is dropped too. The key state (KeyboardState)
// still sees a key let go meanwhile, so no key stays down after the run.
//
// Two things still take input: the windows shown while the guard lives (the
// run's message boxes and what they open), and the controls that a
// RunCancelButtons names (the run's Cancel or Abort); a RunCancelByClose
// lets a window's close request and Escape through as well. A window may still
// close itself by code. Guards nest: input passes only where every live guard
// lets it pass.
#include <QElapsedTimer>
#include <QObject>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <initializer_list>

namespace vks {

class RunInputGuard : public QObject {
public:
  RunInputGuard();
  ~RunInputGuard() override;
  RunInputGuard(const RunInputGuard&) = delete;
  RunInputGuard& operator=(const RunInputGuard&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool shownDuringRun(const QWidget* window) const;
  bool takesInput(QObject* target) const;

  QHash<const QWidget*, QPointer<QWidget>> shown_;  // windows shown since the guard began
};

// The controls of a run that take input under every guard while this lives:
// the Cancel or Abort button the run offers (and what lies inside it).
class RunCancelButtons {
public:
  explicit RunCancelButtons(std::initializer_list<QWidget*> buttons);
  ~RunCancelButtons();
  RunCancelButtons(const RunCancelButtons&) = delete;
  RunCancelButtons& operator=(const RunCancelButtons&) = delete;
};

// A window whose close request and Escape key act as the run's Abort (it
// asks, then closes once the run ended): both reach it under every guard
// while this lives; the rest of its input is dropped as for any window.
class RunCancelByClose {
public:
  explicit RunCancelByClose(QWidget* window);
  ~RunCancelByClose();
  RunCancelByClose(const RunCancelByClose&) = delete;
  RunCancelByClose& operator=(const RunCancelByClose&) = delete;
};

// Processes pending events in the middle of a run. With a guard alive, user
// input is dropped as above; without one, it waits, as before.
void processRunEvents();

// processRunEvents() at most every intervalMs, the first call at once: cheap
// enough to call once per item of a run (a row, an entry, a poll).
class RunEventPacer {
public:
  explicit RunEventPacer(int intervalMs = 30) : intervalMs_(intervalMs) {}
  void operator()() {
    if (due()) processRunEvents();
  }
  // True when the events are due now (the caller moves its progress, then
  // calls processRunEvents()); the interval starts again.
  bool due();

private:
  QElapsedTimer since_;
  int intervalMs_;
};

}  // namespace vks
