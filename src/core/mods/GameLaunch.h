#pragma once
// Starting the game: with the savegame redirect the current user's shell
// folders name the game's "Saves" folder while the game starts, in the
// launcher's registry and in the one the game reads through the Windows
// runner. The values they held are written to a journal before anything
// changes and put back from it afterwards, or at the next start of the
// launcher when a launch was cut off.
#include <memory>
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/mods/GameLaunchRegistry.h"

namespace vks::mods {

// The journal's file name in the launcher folder.
inline constexpr const char* SaveRedirectJournalName = "SaveRedirect.journal";

struct GameLaunchRequest {
  std::string gameExe;          // [PatchSettings] Patch
  std::string gameDir;          // the game's root folder, trailing '/'
  std::string documentsFolder;  // the user's documents folder
  std::string launcherDir;      // holds the journal, trailing '/'
  bool redirectSaves = false;   // [Main] ChangeSav is "On"
  // How long the redirect stays while the game runs (it reads its savegame
  // folder while it starts); a game that ends sooner ends the wait.
  int holdMs = 10000;
};

struct GameLaunchResult {
  bool started = false;     // a game process was started
  bool redirected = false;  // the shell folders named the game's folder meanwhile
  std::string redirectedValue;  // Personal or the Saved Games id
};

// One value that a launch redirects, with what it held before.
struct JournalEntry {
  std::string store;  // "launcher" or "runner"
  std::string key;    // ShellFoldersKey or UserShellFoldersKey
  std::string value;  // PersonalValue or SavedGamesValue
  RegistryValue before;
};

// The stores a launch touches, in the order they are changed. Tests may
// pass their own; the default is the launcher's registry and the runner's.
using ShellFolderStores = std::vector<std::shared_ptr<ShellFolderStore>>;
ShellFolderStores defaultShellFolderStores();

// Which value the redirect uses: the Saved Games id when the folder
// "Saved Games/Orvex" exists beside the documents folder, else Personal.
std::string redirectedValueFor(const std::string& documentsFolder);

// Starts the game with its bin/ folder as working folder. Throws
// GameLaunchError when the redirect cannot be made (the game is not started
// then and every value changed so far is back) or cannot be undone (the
// journal stays for the next start). A game that cannot be started is not an
// error: result.started is false.
GameLaunchResult launchGame(const GameLaunchRequest& request, RunReport& report,
                            ShellFolderStores stores = defaultShellFolderStores());

// Puts back what a cut-off launch left redirected, from the journal in
// launcherDir, and removes the journal. False when there was no journal.
// Throws GameLaunchError when a value cannot be put back (the journal stays).
bool restoreSaveRedirect(const std::string& launcherDir, ShellFolderStores stores = defaultShellFolderStores());

// The journal's text and back; reading skips lines that name anything but
// the redirected values.
std::string journalText(const std::vector<JournalEntry>& entries);
std::vector<JournalEntry> parseJournal(const std::string& text);

}  // namespace vks::mods
