// The folder picker wrapper: what it asks the dialog layer and what it returns.
#include <gtest/gtest.h>

#include "launcher/BrowseForFolderU.h"
#include "platform/dialogs.h"
#include "support/TempDir.h"

namespace {

using vks::dialogs::ScopedProvider;
using vks::dialogs::ScriptedProvider;

// Checks that the picker's answer is returned as chosen because it names an existing folder, and
// that the title, initial folder and new-folder flag pass through unchanged.
TEST(BrowseForFolder, AsksThePickerAndReturnsTheChosenFolder) {
  vks::test::TempDir dir;
  std::string chosen = dir / "Packs";
  dir.write("Packs/a.txt", "a");
  ScriptedProvider dialogs;
  ScopedProvider use(&dialogs);
  dialogs.folders.push_back(chosen);

  EXPECT_EQ(BrowseForFolder("Select folder to compress", dir.path(), true), chosen);
  EXPECT_EQ(BrowseInitialFolder, dir.path());
  ASSERT_EQ(dialogs.folderRequests.size(), 1u);
  EXPECT_EQ(dialogs.folderRequests[0].title, "Select folder to compress");
  EXPECT_EQ(dialogs.folderRequests[0].initialFolder, dir.path());
  EXPECT_TRUE(dialogs.folderRequests[0].allowNewFolder);
}

TEST(BrowseForFolder, EmptyInitialFolderAndNoNewFolderReachThePicker) {
  ScriptedProvider dialogs;
  ScopedProvider use(&dialogs);
  BrowseInitialFolder = "stale";
  // With no scripted answer the picker counts as cancelled; the stored initial folder is still
  // replaced, here by empty text.
  EXPECT_EQ(BrowseForFolder("Pick", "", false), "");  // the picker was cancelled
  EXPECT_EQ(BrowseInitialFolder, "");
  ASSERT_EQ(dialogs.folderRequests.size(), 1u);
  EXPECT_EQ(dialogs.folderRequests[0].initialFolder, "");
  EXPECT_FALSE(dialogs.folderRequests[0].allowNewFolder);
}

TEST(BrowseForFolder, AnswerThatIsNoFolderGivesEmptyText) {
  vks::test::TempDir dir;
  ScriptedProvider dialogs;
  ScopedProvider use(&dialogs);
  // Two queued answers, a missing path and a file whose path write() returns, are used by the two
  // calls in order, and each gives empty text.
  dialogs.folders = {dir / "missing", dir.write("file.txt", "x")};
  EXPECT_EQ(BrowseForFolder("Pick", dir.path(), true), "");
  EXPECT_EQ(BrowseForFolder("Pick", dir.path(), true), "");
}

}  // namespace
