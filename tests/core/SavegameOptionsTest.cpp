// The savegame manager's change test and the folder it chooses.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/mods/ModRecords.h"
#include "core/mods/SavegameOptions.h"
#include "platform/fs.h"
#include "support/TempDir.h"

using namespace vks::mods;
using vks::test::TempDir;
namespace stdfs = std::filesystem;

// Only a tick with exactly "On" or no tick with exactly "Off" counts as unchanged. The stored text
// is compared with letter case and nothing else is accepted.
TEST(SavegameOptionChanged, TickAgainstStoredValue) {
  struct Case {
    bool ticked;
    const char* stored;
    bool changed;
  } cases[] = {
      {true, "On", false}, {true, "Off", true}, {false, "Off", false}, {false, "On", true},
      // Anything else counts as changed whichever way the box stands.
      {true, "on", true},  {false, "off", true}, {true, "Yes", true}, {false, "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SavegameOptionChanged(c.ticked, c.stored), c.changed) << c.ticked << " '" << c.stored << "'";
}

// With true the folder is Saves/Orvex/SaveGames/ under the game folder. Each missing level is
// created, and the path comes back with a trailing slash.
TEST(SaveManagerFolder, GameFolderCreatesEachLevel) {
  TempDir tmp;
  const std::string game = tmp / "game/";
  stdfs::create_directories(game);
  EXPECT_EQ(SaveManagerFolder(true, game, tmp / "docs/"), game + "Saves/Orvex/SaveGames/");
  EXPECT_TRUE(stdfs::is_directory(game + "Saves/Orvex/SaveGames"));
}

// With false, Saved Games beside the documents folder is chosen only if it already holds Orvex.
// Otherwise the documents folder's Orvex/SaveGames/ is used, and nothing is created in Saved
// Games.
TEST(SaveManagerFolder, SavedGamesOnlyWhenItHoldsOrvex) {
  TempDir tmp;
  const std::string docs = tmp / "user/Documents/";
  stdfs::create_directories(docs);
  stdfs::create_directories(tmp / "user/Saved Games");
  // "Saved Games" without "Orvex": the documents folder.
  EXPECT_EQ(SaveManagerFolder(false, tmp / "game/", docs), docs + "Orvex/SaveGames/");
  EXPECT_FALSE(stdfs::exists(tmp / "user/Saved Games/Orvex"));

  stdfs::create_directories(tmp / "user/Saved Games/Orvex");
  EXPECT_EQ(SaveManagerFolder(false, tmp / "game/", docs), tmp / "user/Saved Games/Orvex/SaveGames/");
  EXPECT_TRUE(stdfs::is_directory(tmp / "user/Saved Games/Orvex/SaveGames"));
}

// A file named Saves blocks the path. EInOutError is thrown, and the file keeps its content.
TEST(SaveManagerFolder, FolderThatCannotBeCreatedThrows) {
  TempDir tmp;
  const std::string game = tmp / "game/";
  tmp.write("game/Saves", "a file where the folder belongs");
  EXPECT_THROW(SaveManagerFolder(true, game, tmp / "docs/"), EInOutError);
  EXPECT_EQ(tmp.read("game/Saves"), "a file where the folder belongs");
}
