#pragma once
// What every test of the launcher's windows in this process starts from: the
// launcher's globals as at program start (earlier tests' windows gone), the
// registry, runtime and documents folders in the test's folder, the
// application object reset, scripted dialogs and recorded shell actions.
// For tests that link the launcher's windows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/Application.h"
#include "launcher/LauncherGlobals.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/TempDir.h"

namespace vks::test {

template <class Dialogs = vks::dialogs::ScriptedProvider, class Shell = vks::shell::RecordingActions>
class LauncherWindowTest : public ::testing::Test {
protected:
  LauncherWindowTest() : dialogScope_(&dialogs), shellScope_(&shell) {
    ResetLauncherGlobals();
    setenv("VKS_REGISTRY_DIR", (tmp / "registry").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (tmp / "docs").c_str(), 1);
    Application->Reset();
    Application->SetTitle("Orvex - Zandrel");
  }

  TempDir tmp;
  Dialogs dialogs;
  Shell shell;

private:
  vks::dialogs::ScopedProvider dialogScope_;
  vks::shell::ScopedActions shellScope_;
};

}  // namespace vks::test
