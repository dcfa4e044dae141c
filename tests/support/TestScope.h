#pragma once
// An object that lives as long as the running test: a timer or connection
// with it as its context ends with the test, so none of them fires into a
// finished test's locals when a later test runs the event loop.
#include <QObject>

namespace vks::test {

// The running test's object (deleted when the test ends).
QObject* testScope();

// Makes a new object for every test and deletes it at the test's end;
// the runner's main calls it once.
void installTestScopes();

}  // namespace vks::test
