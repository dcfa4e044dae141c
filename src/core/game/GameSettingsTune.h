#pragma once
// The game settings editor's logic: which settings it shows, how a value read
// from the game's XML files becomes a field, how fields are written back (one
// atomic rewrite of configuser.xml per save), the logo list, the one-time
// backup, restoring it, deleting the settings for the game's defaults, and
// running the game once so that it writes its settings file.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vks::game {

// How a setting is shown: a text field, or a combo box whose items stand for
// the values listed.
enum class TuneControl {
  Text,        // the text as read, saved trimmed
  TwoState,    // "true" item 0, "false" item 1
  Inverted,    // "false" item 0, "true" item 1
  Difficulty,  // "0", "1", "2"
  Quality,     // "Off", "Low", "Medium", "High"
};

struct TuneSetting {
  std::string parent;  // used when the section must be made
  std::string section;
  std::string key;
  TuneControl control;
};

// Every setting, in the order the window reads them.
const std::vector<TuneSetting>& tuneSettings();
const TuneSetting& tuneSetting(const std::string& key);

// A field's state: text for text fields, the selected item (-1: none) for combo boxes.
struct TuneField {
  std::string text;
  int item = -1;
};
using TuneFields = std::map<std::string, TuneField>;  // by key

// One reading pass: every setting the file holds changes its field by the
// setting's rule (an unknown value leaves a combo box as it was). Throws
// std::system_error when the file cannot be read.
void readTuneFields(const std::string& file, TuneFields& fields);

// The stored value of a key (section from the table), or "" when the file
// lacks the key or cannot be read.
std::string storedTuneValue(const std::string& file, const std::string& key);

// Writes every field into configuser.xml in the save order (combo boxes
// without a selection are skipped), with one atomic rewrite. Throws
// std::runtime_error, leaving the file as it was, when it cannot be read or a
// setting cannot be written.
void saveTuneFields(const std::string& configUserXml, const TuneFields& fields);

// Logo videos: on when logo.ini holds at least one byte.
bool logoVideosOn(const std::string& logoIni);
// Rewrites logo.ini atomically: the three videos, or empty. Throws std::system_error.
void writeLogoVideos(const std::string& logoIni, bool on);

// Size of a file in bytes, -1 when there is none.
long long FileSizeByName(const std::string& fileName);

// Copies configuser.xml to the backup unless a backup file exists. Returns
// whether a backup file exists afterwards.
bool ensureConfigBackup(const std::string& configUserXml, const std::string& backupXml);

// Puts the backup in place of configuser.xml through a temporary file and a
// rename; both files are left writable with the archive mark only. Throws std::runtime_error (configuser.xml untouched) on failure.
void restoreConfigBackup(const std::string& backupXml, const std::string& configUserXml);

// Deletes configuser.xml so that the game writes its defaults, but only when a
// backup of it exists or can be made now. Throws std::runtime_error otherwise.
void deleteConfigForDefaults(const std::string& configUserXml, const std::string& backupXml);

// Running the game once so that it writes configuser.xml: start it, wait for
// the file to exist and its size to stay the same for `settle`, at most
// `timeout`, then end the process that was started (and only that one).
struct ConfigWaitOptions {
  std::chrono::milliseconds timeout{120000};
  std::chrono::milliseconds settle{3000};
  std::chrono::milliseconds poll{100};
  std::function<void()> whileWaiting;  // called at every poll (keeps a window painting)
};

enum class ConfigWaitResult { Written, TimedOut, NotStarted };

ConfigWaitResult runGameForConfig(const std::string& gameExe, const std::string& workingDir,
                                  const std::string& configUserXml, const ConfigWaitOptions& options = {});

}  // namespace vks::game
