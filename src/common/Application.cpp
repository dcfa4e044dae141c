#include "common/Application.h"

#include <QCoreApplication>
#include <unistd.h>

#include "platform/instance.h"
#include "platform/shell.h"

namespace {
TApplication theApplication;
}
TApplication* Application = &theApplication;

namespace {

// The bytes of the link to the running program: Qt's own path is text and
// loses a folder name that is not UTF-8.
std::string startedProgramFile() {
  char target[4096];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
  if (length > 0 && size_t(length) < sizeof target) {
    std::string path(target, size_t(length));
    if (!path.ends_with(" (deleted)")) return path;
  }
  return QCoreApplication::applicationFilePath().toStdString();
}

}  // namespace

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  vks::instance::publishTitle(title);
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

std::string TApplication::ExeName() const {
  if (!exeName_.empty()) return exeName_;
  // Read once, as Qt does: the name the program was started by, though an update renames the file later.
  static const std::string started = startedProgramFile();
  return started;
}

void TApplication::StartSelf() { vks::shell::actions().startProgram(ExeName(), {}, ""); }

void TApplication::Reset() {
  terminated_ = false;
  title_.clear();
}
