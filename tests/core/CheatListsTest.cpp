/*
 * Checks how cheat and hot key rows are assembled from per-mod files under FanMods and the two
 * base lists. CheatFolder lays out one fixed set of inputs in a temporary folder, with switches to
 * leave out the mod cheats or the base hot key list. Each test passes its sources to the fill
 * functions and compares the row texts. Those texts are names with a leading space, plus a
 * separator row between mod and base entries.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/GameToolsFixtures.h"
#include "core/game/CheatLists.h"
#include "support/TempDir.h"

using namespace vks::game;
using namespace vks::test;

namespace {

// FanMods with two mods (a cheat of type Magic, one without a type, a hot
// key) and the two base lists.
struct CheatFolder {
  TempDir dir;
  // Points at the FanMods folder and the two base list files inside dir; the constructor sets it
  // before writing any file.
  CheatListSources sources;

  // modCheats false leaves out only the three mod cheat files; the mod hot key and the loose cheat
  // are still written. baseHotKeys false leaves the base hot key list missing.
  CheatFolder(bool modCheats = true, bool baseHotKeys = true) {
    sources = {dir / "FanMods/", dir / "VKS_BASECheats_List.ini", dir / "VKS_BASEHotKeys_List.ini"};
    if (modCheats) {
      dir.write("FanMods/ModA/fire.chx", crlfText("[Cheat]\nName=mod_fire\nType=Magic\nDescription=Burns#NL#all\n"));
      dir.write("FanMods/ModB/plain.CHX", crlfText("[Cheat]\nName=mod_plain\nDescription=No type\n"));
      // Has no Name, so it gives no row, yet its Type still adds "Ghost" to the type items.
      dir.write("FanMods/ModB/noname.chx", crlfText("[Cheat]\nType=Ghost\n"));
    }
    dir.write("FanMods/ModB/run.hotkey", crlfText("[HotKey]\nName=R\nDescription=Run\n"));
    // Lies directly in FanMods, outside any mod folder, and appears in no expected row.
    dir.write("FanMods/loose.chx", crlfText("[Cheat]\nName=not_in_a_mod_folder\nType=Magic\n"));
    dir.write("VKS_BASECheats_List.ini",
              crlfText("[c1]\nName=cheat_god\nType=Player\nDescription=God\n"
                       "[c2]\nName=cheat_gold\nType=items\nDescription=Gold\n"
                       "[c3]\nName=\nType=Empty\n"
                       "[c4]\nName=cheat_fire\nType=magic\nDescription=Base fire\n"));
    if (baseHotKeys) dir.write("VKS_BASEHotKeys_List.ini", crlfText("[k1]\nName=F5\nDescription=Quick save\n"));
  }
};

// Reduces rows to their shown text, such as " mod_fire", so a whole list compares in one
// EXPECT_EQ.
std::vector<std::string> texts(const std::vector<CheatRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.text);
  return out;
}

}  // namespace

TEST(CheatLists, FiltersAndSeparators) {
  struct Case {
    const char* name;
    bool modCheats;
    bool all;
    const char* type;
    std::vector<std::string> rows;
  } cases[] = {
      {"all types: mods, separator, base", true, true, "",
       {" mod_fire", " mod_plain", CheatSeparatorRow, " cheat_god", " cheat_gold", " cheat_fire"}},
      {"no mod cheats: no separator", false, true, "", {" cheat_god", " cheat_gold", " cheat_fire"}},
      {"type only in the base list: no separator", true, false, "Player", {" cheat_god"}},
      {"type only among mods: separator removed from the end", true, false, "Magic", {" mod_fire"}},
      {"types compare with case", true, false, "magic", {" cheat_fire"}},
      {"notype is never an item but matches typeless cheats", true, false, "notype", {" mod_plain"}},
      {"text that is no item lists nothing", true, false, "Nonsense", {}},
  };
  // A fresh folder for each case, so no case sees another's files.
  for (const Case& c : cases) {
    CheatFolder folder(c.modCheats);
    EXPECT_EQ(texts(fillCheatRows(folder.sources, c.all, c.type)), c.rows) << c.name;
  }
}

TEST(CheatLists, HotKeysKeepTheirSeparatorWhenTheBaseListIsMissing) {
  CheatFolder withBase;
  EXPECT_EQ(texts(fillHotKeyRows(withBase.sources)), (std::vector<std::string>{" R", CheatSeparatorRow, " F5"}));
  CheatFolder withoutBase(true, false);
  EXPECT_EQ(texts(fillHotKeyRows(withoutBase.sources)), (std::vector<std::string>{" R", CheatSeparatorRow}));
  // With no mod hot key left, the separator goes too and only the base key remains.
  std::filesystem::remove_all(withBase.dir / "FanMods");
  EXPECT_EQ(texts(fillHotKeyRows(withBase.sources)), (std::vector<std::string>{" F5"}));
}

TEST(CheatLists, RowsCarryValuesAndDescriptions) {
  CheatFolder folder;
  auto rows = fillCheatRows(folder.sources, true, "");
  EXPECT_EQ(rows[0].value(), "mod_fire");
  EXPECT_EQ(cheatDescriptionText(rows[0].description), "Burns\r\nall");
  // Index 2 follows the two mod rows, mod_fire and mod_plain, in the all-types list.
  EXPECT_TRUE(rows[2].separator());
  EXPECT_EQ(rows[2].description, "");
  EXPECT_EQ(rows[2].value(), "++++++++++++++++++++");
}

TEST(CheatLists, TypeItemsSortedWithoutCaseDuplicates) {
  CheatFolder folder;
  EXPECT_EQ(cheatTypeItems(folder.sources), (std::vector<std::string>{" Empty", " Ghost", " items", " Magic", " Player"}))
      << "magic of the base list is a duplicate of the mod's Magic; cheats without a type add none, "
         "entries without a name still add theirs";
}

TEST(CheatLists, LinkedFoldersAreNotFollowedAndRowsAreNotCapped) {
  CheatFolder folder(false);
  TempDir outside;
  outside.write("Evil/evil.chx", crlfText("[Cheat]\nName=outside\n"));
  // The linked folder holds a cheat named "outside", which must not become a row.
  std::filesystem::create_directory_symlink(outside / "Evil", folder.dir / "FanMods/Linked");
  std::string base;
  for (int i = 0; i < 1500; ++i)
    base += "[c" + std::to_string(i) + "]\nName=cheat_" + std::to_string(i) + "\nType=T\n";
  folder.dir.write("VKS_BASECheats_List.ini", crlfText(base));
  auto rows = fillCheatRows(folder.sources, true, "");
  // Only the 1500 base entries, none dropped; there is no separator because no mod cheat is
  // listed.
  ASSERT_EQ(rows.size(), 1500u);
  EXPECT_EQ(rows.back().text, " cheat_1499");
}
