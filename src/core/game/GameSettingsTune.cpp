/*
 * Converts the game's settings file into editor fields and back. tuneSettings pairs each key with
 * its section, the parent to create that section under, and its control. readTuneFields maps
 * stored values onto fields. saveTuneFields loads one XmlSettingsDocument, writes every field into
 * it and saves once, so a failure part-way leaves the file as it was. Alongside these are the logo
 * list rewrite, a one-time backup with restore and delete-for-defaults, and a run of the game that
 * polls until its settings file stops changing size and then ends that process.
 */
#include "core/game/GameSettingsTune.h"

#include "files/AtomicFile.h"
#include "core/game/XmlSettings.h"
#include "platform/fs.h"
#include "platform/process.h"

#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace vks::game {

namespace {

using Clock = std::chrono::steady_clock;

// The values a combo box's items stand for.
const std::vector<std::string>& itemValues(TuneControl control) {
  // Item index i stands for values[i]; TwoState and Inverted hold the same strings in opposite
  // order, so item 0 means "true" for one and "false" for the other.
  static const std::vector<std::string> twoState = {"true", "false"};
  static const std::vector<std::string> inverted = {"false", "true"};
  static const std::vector<std::string> difficulty = {"0", "1", "2"};
  static const std::vector<std::string> quality = {"Off", "Low", "Medium", "High"};
  static const std::vector<std::string> none;
  switch (control) {
    case TuneControl::TwoState: return twoState;
    case TuneControl::Inverted: return inverted;
    case TuneControl::Difficulty: return difficulty;
    case TuneControl::Quality: return quality;
    case TuneControl::Text: break;
  }
  // Text has no items, so every item index is out of range for it.
  return none;
}

// Bytes up to 32 (space, tab, CR, LF and the other control bytes) count as blanks; bytes of 128
// and above do not, because of the unsigned cast.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The order Save writes the settings in (Input and Mouse are made before the last two).
const std::vector<std::string>& saveOrder() {
  // InvertY and InvertX are absent here; saveTuneFields writes them after making the Input and
  // Mouse sections.
  static const std::vector<std::string> order = {
      "Right", "Bottom", "RefreshRate", "FullScreen", "EnableTutorialSystem", "RetroQuestMessageSystem",
      "ShowSubtitles", "ShowFocusHighlights", "ShowFocusNames", "AutoSave", "Difficulty", "Quality",
      "EnableErrorMaterial", "PostProcessingEnabled", "VoiceLanguage", "SubtitleLanguage", "SpeakerMode",
      "DisableAudio"};
  return order;
}

void writeField(XmlSettingsDocument& doc, const TuneSetting& setting, const TuneField& field) {
  std::string value;
  if (setting.control == TuneControl::Text) {
    value = trim(field.text);
  } else {
    const auto& values = itemValues(setting.control);
    // A combo box with item -1 or an index past the table leaves the stored value untouched
    // instead of writing an empty string.
    if (field.item < 0 || size_t(field.item) >= values.size()) return;  // no selection
    value = values[size_t(field.item)];
  }
  // A section whose parent is missing too gets its parent below the root first.
  if (setting.parent != "options" && !doc.hasSection(setting.section)) doc.ensureSection("options", setting.parent);
  if (!doc.write(setting.parent, setting.section, setting.key, value)) {
    // The reason is added only when the parent section is missing; other refusals (a name that
    // cannot stand in the file, a line break in the value) give the bare message.
    const std::string why = doc.hasSection(setting.parent) ? "" : ": the file has no section " + setting.parent;
    throw std::runtime_error("Cannot write " + setting.section + "/" + setting.key + " (\"" + value + "\")" + why);
  }
}

bool isRegularFile(const std::string& path) {
  struct stat st{};
  // lstat does not follow a symbolic link, so a link to a file does not count as a regular file
  // here.
  return ::lstat(fs::resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

mode_t modeOf(const std::string& path, mode_t fallback) {
  struct stat st{};
  // Keeps the permission, set-id and sticky bits (07777); when stat fails, the caller's fallback
  // is returned.
  return ::stat(fs::resolve(path).c_str(), &st) == 0 ? (st.st_mode & 07777) : fallback;
}

std::string readWhole(const std::string& path) {
  if (!isRegularFile(path)) throw std::runtime_error(path + " is not a file");
  auto data = fs::readFile(path);
  if (!data) throw std::runtime_error("Cannot read " + path);
  return *data;
}

// Ends the process we started: asks first, then kills.
void endStartedProcess(int pid) {
  // The process gets SIGTERM and up to 3 seconds, checked every 20 ms, before SIGKILL.
  if (!process::isProcessAlive(pid)) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (process::isProcessAlive(pid) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (process::isProcessAlive(pid)) ::kill(pid, SIGKILL);
}

}  // namespace

// Keys are unique in this table, so tuneSetting's first match is the only match.
const std::vector<TuneSetting>& tuneSettings() {
  // Sections the game keeps directly below its root element are made there.
  static const std::vector<TuneSetting> settings = {
      {"options", "Window", "Right", TuneControl::Text},
      {"options", "Window", "Bottom", TuneControl::Text},
      {"options", "Window", "RefreshRate", TuneControl::Text},
      {"options", "Game", "EnableTutorialSystem", TuneControl::TwoState},
      {"Input", "Mouse", "InvertY", TuneControl::TwoState},
      {"options", "Game", "RetroQuestMessageSystem", TuneControl::TwoState},
      {"options", "Game", "ShowSubtitles", TuneControl::TwoState},
      {"options", "Game", "ShowFocusHighlights", TuneControl::TwoState},
      {"options", "Game", "ShowFocusNames", TuneControl::TwoState},
      {"options", "Game", "AutoSave", TuneControl::TwoState},
      {"options", "Window", "FullScreen", TuneControl::TwoState},
      {"Input", "Mouse", "InvertX", TuneControl::TwoState},
      {"options", "Render", "PostProcessingEnabled", TuneControl::TwoState},
      {"Render", "Shader", "EnableErrorMaterial", TuneControl::TwoState},
      {"options", "Audio", "DisableAudio", TuneControl::Inverted},
      {"options", "Audio", "SpeakerMode", TuneControl::Text},
      {"Game", "Language", "SubtitleLanguage", TuneControl::Text},
      {"Game", "Language", "VoiceLanguage", TuneControl::Text},
      {"options", "Game", "Difficulty", TuneControl::Difficulty},
      {"Render", "Shadows", "Quality", TuneControl::Quality},
  };
  return settings;
}

// Linear search by key; an unknown key throws std::out_of_range instead of returning a default.
const TuneSetting& tuneSetting(const std::string& key) {
  for (const TuneSetting& s : tuneSettings())
    if (s.key == key) return s;
  throw std::out_of_range("No game setting " + key);
}

void readTuneFields(const std::string& file, TuneFields& fields) {
  const XmlSettingsDocument doc = XmlSettingsDocument::load(file);
  for (const TuneSetting& setting : tuneSettings()) {
    std::string value;
    // A key missing from the file leaves its field, or the absence of a map entry, as the caller
    // had it.
    if (!doc.read(setting.section, setting.key, value)) continue;
    // operator[] creates a default field (empty text, item -1) for a key that was not in the map
    // yet.
    TuneField& field = fields[setting.key];
    if (setting.control == TuneControl::Text) {
      field.text = value;
      continue;
    }
    const auto& values = itemValues(setting.control);
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i] == value) field.item = int(i);
  }
}

std::string storedTuneValue(const std::string& file, const std::string& key) {
  const TuneSetting& setting = tuneSetting(key);
  std::string value;
  try {
    // Read errors, which arrive as std::system_error, become an empty result; a missing key also
    // gives "" because value starts empty.
    OXMLReadValue(file, setting.section, setting.key, value);
  } catch (const std::system_error&) {
    return {};
  }
  return value;
}

void saveTuneFields(const std::string& configUserXml, const TuneFields& fields) {
  XmlSettingsDocument doc = XmlSettingsDocument::load(configUserXml);
  // A key missing from fields becomes a default TuneField: empty text (written as "" for a Text
  // setting) or item -1 (skipped).
  auto fieldOf = [&fields](const std::string& key) {
    auto it = fields.find(key);
    return it == fields.end() ? TuneField{} : it->second;
  };
  for (const std::string& key : saveOrder()) writeField(doc, tuneSetting(key), fieldOf(key));
  // An empty key only makes sure the section exists: Input below options, then Mouse below Input,
  // so that the two mouse keys that follow have somewhere to go.
  if (!doc.write("options", "Input", "", "") || !doc.write("Input", "Mouse", "", ""))
    throw std::runtime_error("Cannot add the sections Input and Mouse to " + configUserXml);
  writeField(doc, tuneSetting("InvertY"), fieldOf("InvertY"));
  writeField(doc, tuneSetting("InvertX"), fieldOf("InvertX"));
  std::string error;
  // Nothing reaches the disk before this line; save skips the rewrite when the lines equal those
  // loaded.
  if (!doc.save(configUserXml, &error)) throw std::runtime_error("Cannot write " + configUserXml + ": " + error);
}

// A missing file gives -1 and an empty file gives 0, so both count as off.
bool logoVideosOn(const std::string& logoIni) { return FileSizeByName(logoIni) >= 1; }

void writeLogoVideos(const std::string& logoIni, bool on) {
  // The list is written with CR LF after each name; off writes an empty file rather than deleting
  // it.
  files::writeFileAtomically(fs::resolve(logoIni), on ? "logo_01.bik\r\nlogo_02.bik\r\nlogo_03.bik\r\n" : "");
}

long long FileSizeByName(const std::string& fileName) {
  auto entry = fs::stat(fileName);
  return entry ? static_cast<long long>(entry->size) : -1;
}

bool ensureConfigBackup(const std::string& configUserXml, const std::string& backupXml) {
  // An existing backup is never overwritten, so it keeps the first copy that was made.
  if (isRegularFile(backupXml)) return true;
  // For example, a directory or a symbolic link at the backup path.
  if (fs::exists(backupXml)) return false;  // something else stands there
  try {
    const std::string data = readWhole(configUserXml);
    // The backup takes configuser.xml's permission bits, or 0644 when these cannot be read.
    files::writeFileAtomically(fs::resolve(backupXml), data, modeOf(configUserXml, 0644));
  } catch (const std::exception&) {
    return false;
  }
  // Checked again on disk so that the result reflects the file actually present.
  return isRegularFile(backupXml);
}

void restoreConfigBackup(const std::string& backupXml, const std::string& configUserXml) {
  try {
    const std::string data = readWhole(backupXml);
    // Both files end up writable, whatever marks they carried.
    fs::setAttributes(backupXml, fs::AttrArchive);
    if (fs::fileExists(configUserXml)) fs::setAttributes(configUserXml, fs::AttrArchive);
    files::writeFileAtomically(fs::resolve(configUserXml), data);
  } catch (const std::system_error& e) {
    throw std::runtime_error("Cannot restore " + configUserXml + " from " + backupXml + ": " + e.what());
  }
}

void deleteConfigForDefaults(const std::string& configUserXml, const std::string& backupXml) {
  if (!ensureConfigBackup(configUserXml, backupXml))
    throw std::runtime_error("No backup of " + configUserXml + " could be made at " + backupXml +
                             "; the settings file was kept.");
  // The settings file is set to the archive mark, as the restore does, before it is deleted.
  fs::setAttributes(configUserXml, fs::AttrArchive);
  if (!fs::deleteFile(configUserXml)) throw std::runtime_error("Cannot delete " + configUserXml);
}

ConfigWaitResult runGameForConfig(const std::string& gameExe, const std::string& workingDir,
                                  const std::string& configUserXml, const ConfigWaitOptions& options) {
  long long pid = 0;
  // NotStarted when the executable is missing, the start fails, or no positive pid comes back.
  if (!fs::fileExists(gameExe) || !process::startDetached(gameExe, {}, workingDir, &pid) || pid <= 0)
    return ConfigWaitResult::NotStarted;
  const auto deadline = Clock::now() + options.timeout;
  // -1 stands for "no regular file yet", so the file's first appearance counts as a change.
  long long lastSize = -1;
  auto stableSince = Clock::now();
  ConfigWaitResult result = ConfigWaitResult::TimedOut;
  while (Clock::now() < deadline) {
    if (options.whileWaiting) options.whileWaiting();
    const long long size = isRegularFile(configUserXml) ? FileSizeByName(configUserXml) : -1;
    // Any change of size, including the file appearing, restarts the settle clock; with settle
    // 3000 ms and poll 100 ms, about 30 polls in a row must see the same size.
    if (size != lastSize) {
      lastSize = size;
      stableSince = Clock::now();
    } else if (size > 0 && Clock::now() - stableSince >= options.settle) {
      result = ConfigWaitResult::Written;
      break;
    }
    // Leaves early only while the file is absent; a process that exits after writing still waits
    // for the settle time or the timeout.
    if (size < 0 && !process::isProcessAlive(int(pid))) break;  // ended without writing it
    std::this_thread::sleep_for(options.poll);
  }
  // The started process is ended in every outcome, including Written and TimedOut.
  endStartedProcess(int(pid));
  return result;
}

}  // namespace vks::game
