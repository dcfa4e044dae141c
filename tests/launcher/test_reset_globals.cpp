// The reset of the launcher's globals also puts back what the routines it
// shares with the updater keep: a start in the same process begins as a
// fresh program does.
#include <gtest/gtest.h>

#include "launcher/LauncherGlobals.h"
#include "support/ProgramGlobals.h"

TEST(ResetLauncherGlobals, PutsBackWhatTheSharedRoutinesKeep) { vks::test::expectResetPutsBack(ResetLauncherGlobals); }
