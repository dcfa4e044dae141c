#pragma once
// One launcher per desktop.
//
// Every GUI program of the suite publishes the caption of its application
// window (the application title) in a per-user runtime folder, one file per
// process named by its pid, and listens on a local socket beside it
// ("<pid>.sock"). Another program finds it by that caption and asks it,
// through the socket, to bring its main window to the front.
#include <functional>
#include <string>

namespace vks::instance {

// $XDG_RUNTIME_DIR/vks-windows/, or /tmp/vks-windows-<uid>/ when the variable
// is unset; created with mode 0700 when missing. Empty when the folder cannot
// be made or is not this user's private folder.
std::string runtimeFolder();

// Publishes (or updates) this process's application title. The first call
// starts listening for activation requests; it needs a Qt application object
// and its event loop to answer them. False when nothing could be published.
bool publishTitle(const std::string& title);

// Called in the GUI thread when another process asks this one to come to
// the front (the GUI restores its minimised main window, or raises it).
void setActivateHandler(std::function<void()> handler);

// Removes this process's entry and stops listening (at exit).
void unpublish();

// Walks the published entries of other live processes, removing the entries
// of ended ones. For the first whose caption, lower-cased, contains
// applicationTitle, lower-cased, it sends the activation request and
// returns true. False when there is none. A process that has published its
// own title only looks at entries that were there before its first one, so
// of two programs started together exactly one finds the other.
bool findRunningInstance(const std::string& applicationTitle);

}  // namespace vks::instance
