#include "common/Application.h"

#include <QCoreApplication>

#include "platform/instance.h"
#include "platform/shell.h"

namespace {
TApplication theApplication;
}
TApplication* Application = &theApplication;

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
  return QCoreApplication::applicationFilePath().toStdString();
}

void TApplication::StartSelf() { vks::shell::actions().startProgram(ExeName(), {}, ""); }

void TApplication::Reset() {
  terminated_ = false;
  title_.clear();
}
