/*
 * Sets the game's shell-folder values for a launch and puts them back afterwards. launchGame first
 * restores whatever a journal from an earlier launch still holds. It then reads each store's
 * current value for both shell-folder keys and writes them atomically to the journal. Only then
 * does it delete the game's user key in every store and write the Saves folder into each one.
 * After starting the game, it waits for the game to end or for holdMs to pass, whichever comes
 * first. It then writes the old values back and deletes the journal. The journal has a header line
 * and one tab-separated line per value. parseJournal drops every line that does not name a known
 * store, key, value and state, and this drops the header too.
 */
#include "core/mods/GameLaunch.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QThread>
#include <sstream>

#include "files/AtomicFile.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace vks::mods {

namespace {

// parseJournal never checks this line: as a single field it fails the five-field test and is
// skipped.
constexpr const char* JournalHeader = "VKS save redirect";
constexpr const char* AbsentState = "absent";
// The interval between liveness checks, and also the length of one progress step.
constexpr int PollMs = 50;

const char* const RedirectedKeys[] = {ShellFoldersKey, UserShellFoldersKey};

// Values under User Shell Folders are restored and written as expandable strings, and those under
// Shell Folders as plain strings.
std::string typeOfKey(const std::string& key) {
  return key == UserShellFoldersKey ? ExpandStringType : PlainStringType;
}

// Each character is handled once, so data that already holds "%09" becomes "%2509" and unescaped
// turns it back into "%09", not into a tab.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // There must be two characters after the '%'. A '%' among the last two characters is copied as
    // it stands. Only the four upper-case codes that escaped produces are decoded.
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string code = text.substr(i + 1, 2);
      if (code == "25" || code == "09" || code == "0A" || code == "0D") {
        out += char(std::stoi(code, nullptr, 16));
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Empty fields are kept, so a line with four tabs always gives five fields. This matters because
// an absent value ends its line with a tab and an empty data field.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool isOneOf(const std::string& text, std::initializer_list<const char*> choices) {
  for (const char* c : choices)
    if (text == c) return true;
  return false;
}

std::string journalPath(const std::string& launcherDir) { return launcherDir + SaveRedirectJournalName; }

// A journal line that names a store which was not passed in throws here. restoreEntries counts it
// as that entry's failure and goes on with the other entries.
ShellFolderStore& storeNamed(const ShellFolderStores& stores, const std::string& name) {
  for (const auto& s : stores)
    if (s->name() == name) return *s;
  throw GameLaunchError("No registry named \"" + name + "\" to restore the shell folders in");
}

// Puts every value back; tries them all and reports the first failure.
void restoreEntries(const std::vector<JournalEntry>& entries, const ShellFolderStores& stores) {
  std::string firstError;
  for (const auto& e : entries) {
    try {
      storeNamed(stores, e.store).write(e.key, e.value, e.before);
    } catch (const GameLaunchError& error) {
      if (firstError.empty()) firstError = error.what();
    }
  }
  // Because this throws, any removeJournal that follows it is skipped, so the journal survives for
  // the next restore.
  if (!firstError.empty())
    throw GameLaunchError(firstError + "\nThe shell folders will be restored at the next start.");
}

void removeJournal(const std::string& launcherDir) {
  // The folder is synced so that the deletion is on disk before the caller goes on.
  vks::fs::deleteFile(journalPath(launcherDir));
  vks::files::syncFolder(launcherDir);
}

// The redirect stays while the game starts: until it ends or holdMs passed.
void waitWhileStarting(long long pid, int holdMs, RunReport& report) {
  // The number of steps is only an estimate of the polls: the default 10000 ms gives 10000 / 50 =
  // 200 steps, and the minimum is 1.
  report.begin(uint64_t(std::max(1, holdMs / PollMs)));
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < holdMs && vks::process::isProcessAlive(int(pid))) {
    QThread::msleep(PollMs);
    report.step();
  }
}

}  // namespace

ShellFolderStores defaultShellFolderStores() {
  return {std::make_shared<LauncherShellFolders>(), std::make_shared<RunnerShellFolders>()};
}

std::string redirectedValueFor(const std::string& documentsFolder) {
  // The folder beside the documents folder is checked. For example, "/home/u/Documents/" gives the
  // parent "/home/u/", and the code then tests "/home/u/Saved Games/Orvex".
  const std::string parent = vks::fs::extractFilePath(vks::fs::excludeTrailingSlash(documentsFolder));
  return vks::fs::directoryExists(parent + "Saved Games/Orvex") ? SavedGamesValue : PersonalValue;
}

std::string journalText(const std::vector<JournalEntry>& entries) {
  std::ostringstream out;
  out << JournalHeader << "\n";
  for (const auto& e : entries)
    out << e.store << '\t' << e.key << '\t' << e.value << '\t' << (e.before.present ? e.before.type : AbsentState)
        << '\t' << escaped(e.before.data) << "\n";
  return out.str();
}

std::vector<JournalEntry> parseJournal(const std::string& text) {
  std::vector<JournalEntry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto f = splitTabs(line);
    if (f.size() != 5 || !isOneOf(f[0], {"launcher", "runner"}) ||
        !isOneOf(f[1], {ShellFoldersKey, UserShellFoldersKey}) || !isOneOf(f[2], {PersonalValue, SavedGamesValue}) ||
        !isOneOf(f[3], {AbsentState, PlainStringType, ExpandStringType}))
      continue;
    JournalEntry e{f[0], f[1], f[2], {}};
    // A line in the absent state keeps the default before value, which is not present and has an
    // empty type and data; its fifth field is ignored.
    if (f[3] != AbsentState) e.before = {true, f[3], unescaped(f[4])};
    entries.push_back(e);
  }
  return entries;
}

bool restoreSaveRedirect(const std::string& launcherDir, ShellFolderStores stores) {
  vks::files::removeStaleTemporaries(launcherDir);  // of a journal write that was cut off
  const auto text = vks::fs::readFile(journalPath(launcherDir));
  // No journal means there is nothing to put back.
  if (!text) return false;
  restoreEntries(parseJournal(*text), stores);
  removeJournal(launcherDir);
  return true;
}

GameLaunchResult launchGame(const GameLaunchRequest& request, RunReport& report, ShellFolderStores stores) {
  GameLaunchResult result;
  const std::string binDir = request.gameDir + "bin/";
  if (!request.redirectSaves) {
    // Without the redirect, no store and no journal is touched.
    result.started = vks::shell::actions().startProgram(request.gameExe, {}, binDir);
    return result;
  }

  // The restore runs first so that the values read below are the user's own and not what an
  // earlier launch left redirected.
  restoreSaveRedirect(request.launcherDir, stores);  // what a cut-off launch left
  result.redirectedValue = redirectedValueFor(request.documentsFolder);
  std::vector<JournalEntry> entries;
  // The entries follow store order, and within each store the two keys. The writes below use the
  // same order.
  for (const auto& store : stores)
    for (const char* key : RedirectedKeys)
      entries.push_back({store->name(), key, result.redirectedValue, store->read(key, result.redirectedValue)});
  // Nothing changes before the old values are safe on disk.
  vks::files::writeFileAtomically(journalPath(request.launcherDir), journalText(entries));

  const std::string target = request.gameDir + "Saves";
  try {
    // GameUserKey has no journal entry, so restoring does not bring it back.
    for (const auto& store : stores) store->deleteKey(GameUserKey);
    for (const auto& store : stores)
      for (const char* key : RedirectedKeys)
        store->write(key, result.redirectedValue, {true, typeOfKey(key), store->folderText(target)});
  } catch (const GameLaunchError&) {
    // Every entry is written back, whether or not it was changed yet. The journal is deleted and
    // the error rethrown only when all of them succeed; otherwise restoreEntries' own error leaves
    // the journal in place.
    restoreEntries(entries, stores);
    removeJournal(request.launcherDir);
    throw;
  }
  result.redirected = true;

  long long pid = 0;
  // pid is used only when the start succeeded.
  result.started = vks::process::startDetached(request.gameExe, {}, binDir, &pid);
  if (result.started) waitWhileStarting(pid, request.holdMs, report);
  // The values are put back whether or not the game started. A failure throws from here and leaves
  // the journal in place.
  restoreEntries(entries, stores);
  removeJournal(request.launcherDir);
  return result;
}

}  // namespace vks::mods
