#pragma once
// The application object of the GUI programs. Two guards for every event:
// an exception that escapes an event handler anyway becomes an error box
// instead of ending the program, and a window with a handler running (a long
// run, a modal window it opened) refuses a close request from the user.
#include <QApplication>

namespace vks {

class GuardedApplication : public QApplication {
public:
  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vks
