// The reset of the updater's globals also puts back what the routines it
// shares with the launcher keep.
#include <gtest/gtest.h>

#include "support/ProgramGlobals.h"
#include "updater/UpdaterForm.h"

TEST(ResetUpdaterGlobals, PutsBackWhatTheSharedRoutinesKeep) { vks::test::expectResetPutsBack(ResetUpdaterGlobals); }
