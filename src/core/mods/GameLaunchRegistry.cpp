/*
 * Implements the two shell-folder stores. LauncherShellFolders goes through the platform registry
 * under the current user. RunnerShellFolders runs the runner's "reg" tool with query, add and
 * delete, then judges its exit code and output. Every runner call passes through runReg, which
 * turns a failure to start, a time-out or a crash into GameLaunchError and leaves nonzero exit
 * codes to the caller. parseRegQuery picks the named value's type and data out of the query
 * output.
 */
#include "core/mods/GameLaunchRegistry.h"

#include <string_view>

#include "platform/process.h"
#include "platform/registry.h"

namespace vks::mods {

namespace {

// The reg tool needs the hive in the key path; the full path also makes the error messages
// readable.
std::string userKey(const std::string& key) { return "HKEY_CURRENT_USER\\" + key; }

std::string typeOfKey(const std::string& key) {
  return key == UserShellFoldersKey ? ExpandStringType : PlainStringType;
}

// Used only for error messages: the arguments are joined with spaces and not quoted.
std::string commandText(const std::vector<std::string>& args) {
  std::string text = "reg";
  for (const auto& a : args) text += " " + a;
  return text;
}

}  // namespace

RegistryValue LauncherShellFolders::read(const std::string& key, const std::string& value) {
  vks::registry::Registry reg(vks::registry::CurrentUser);
  // The returned type comes from the key, not from the type stored in the registry.
  if (!reg.openKeyReadOnly("\\" + key) || !reg.valueExists(value)) return {};
  return {true, typeOfKey(key), reg.readString(value)};
}

void LauncherShellFolders::write(const std::string& key, const std::string& value, const RegistryValue& wanted) {
  vks::registry::Registry reg(vks::registry::CurrentUser);
  // The key is opened without creating it, so a missing key makes the write return silently.
  if (!reg.openKey("\\" + key, false)) return;
  // Removing first tells a stored value from one the layer answers by itself:
  // when the layer already answers the wanted text, nothing needs storing.
  reg.deleteValue(value);
  // After the delete, a value that still reads as the wanted text needs no write. An absent wanted
  // value is done as soon as the delete has run.
  if (!wanted.present || (reg.valueExists(value) && reg.readString(value) == wanted.data)) return;
  try {
    if (wanted.type == ExpandStringType)
      reg.writeExpandString(value, wanted.data);
    else
      reg.writeString(value, wanted.data);
  } catch (const vks::registry::RegistryError& e) {
    // Turned into GameLaunchError, so that callers catch a single error type from every store.
    throw GameLaunchError(e.what());
  }
}

void LauncherShellFolders::deleteKey(const std::string& key) {
  vks::registry::Registry reg(vks::registry::CurrentUser);
  // A key that does not exist is not an error; only a failed delete of an existing key throws.
  if (reg.keyExists("\\" + key) && !reg.deleteKey("\\" + key))
    throw GameLaunchError("Cannot delete the registry key " + userKey(key));
}

std::string RunnerShellFolders::folderText(const std::string& nativeFolder) const {
  // For example, "/g/Saves" becomes "Z:\g\Saves".
  std::string text = "Z:" + nativeFolder;
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

RunnerShellFolders::Outcome RunnerShellFolders::runReg(const std::vector<std::string>& args) const {
  const std::string runner = vks::process::windowsRunner();
  // The runner gets every argument as its bytes: a folder whose name is not
  // UTF-8 reaches the game's registry as it is on disk.
  std::vector<std::string> command{runner, "reg"};
  command.insert(command.end(), args.begin(), args.end());
  const std::string what = runner + " " + commandText(args);
  // The argument vector is passed as it is, with no shell between, and the call is bounded by
  // timeoutMs_.
  const vks::process::TimedRun run = vks::process::runWithTimeout(command, timeoutMs_);
  switch (run.status) {
    case vks::process::TimedRun::NotStarted: throw GameLaunchError("Cannot start \"" + runner + "\" for: " + what);
    case vks::process::TimedRun::TimedOut:
      throw GameLaunchError("No answer within " + std::to_string(timeoutMs_) + " ms from: " + what);
    case vks::process::TimedRun::Ended: break;
  }
  // A run that ended by a signal counts as a crash. Any other exit code, zero or not, goes back to
  // the caller.
  if (run.signalled) throw GameLaunchError("Crashed: " + what);
  return {run.exitCode, run.output};
}

RegistryValue RunnerShellFolders::read(const std::string& key, const std::string& value) {
  const Outcome outcome = runReg({"query", userKey(key), "/v", value});
  // Any nonzero exit, for example when the key or the value is missing, is read as an absent
  // value.
  if (outcome.exitCode != 0) return {};
  return parseRegQuery(outcome.output, value);
}

void RunnerShellFolders::write(const std::string& key, const std::string& value, const RegistryValue& wanted) {
  if (wanted.present) {
    // Every type other than the expandable one is written as REG_SZ.
    const std::string type = wanted.type == ExpandStringType ? ExpandStringType : PlainStringType;
    // /f makes the tool overwrite an existing value without asking.
    Outcome outcome = runReg({"add", userKey(key), "/v", value, "/t", type, "/d", wanted.data, "/f"});
    if (outcome.exitCode != 0)
      throw GameLaunchError("The runner's registry refused " + value + " of " + userKey(key));
    return;
  }
  // Deleting a value that is not there fails too; only a value still there counts.
  if (runReg({"delete", userKey(key), "/v", value, "/f"}).exitCode != 0 && read(key, value).present)
    throw GameLaunchError("The runner's registry did not remove " + value + " of " + userKey(key));
}

void RunnerShellFolders::deleteKey(const std::string& key) {
  if (runReg({"delete", userKey(key), "/f"}).exitCode == 0) return;
  // A failed delete is checked with a query; only a key that still answers it is an error, so a
  // missing key passes.
  if (runReg({"query", userKey(key)}).exitCode == 0)
    throw GameLaunchError("The runner's registry did not remove " + userKey(key));
}

namespace {

// '\n' is left out because the output has already been split into lines on it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool sameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

}  // namespace

// The name is matched as an ASCII case-blind prefix and must be followed by at least one blank, so
// "Personal" does not match "PersonalX". An empty value name never matches. For example, "
// Personal    REG_SZ    C:\Docs" gives {true, "REG_SZ", "C:\Docs"}. A line with no data after the
// type gives empty data.
RegistryValue parseRegQuery(const std::string& output, const std::string& value) {
  // "    <name>    <type>    <data>", fields four blanks apart; the data are
  // taken as the bytes the tool printed.
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    if (value.empty() || !sameAsciiIgnoringCase(line.substr(at, value.size()), value)) continue;
    at += value.size();
    const size_t typeStart = at;
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == typeStart || !sameAsciiIgnoringCase(line.substr(at, 4), "REG_")) continue;
    // The type runs over letters and underscores only.
    const size_t typeEnd = line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_", at + 4);
    std::string_view type = line.substr(at, typeEnd == std::string_view::npos ? std::string_view::npos : typeEnd - at);
    std::string_view rest = typeEnd == std::string_view::npos ? std::string_view() : line.substr(typeEnd);
    // A bare "REG_" with nothing after it is no type, so the line is skipped.
    if (type.size() == 4) continue;
    // Exactly four spaces are dropped, and any further leading blanks stay part of the data.
    if (!rest.empty() && rest.substr(0, 4) != "    ") continue;
    std::string upperType;
    for (char c : type) upperType += upperAscii(c);
    return {true, upperType, std::string(rest.empty() ? rest : rest.substr(4))};
  }
  return {};
}

}  // namespace vks::mods
