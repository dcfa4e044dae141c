#pragma once
// The two places the shell-folder values of a launch live: the launcher's own
// registry (platform/registry) and the registry the game reads through the
// Windows runner, reached with the runner's registry tool ("<runner> reg ...",
// an argument vector, never a shell, each call with a time-out).
#include <stdexcept>
#include <string>
#include <vector>

namespace vks::mods {

class GameLaunchError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Keys below HKEY_CURRENT_USER.
inline constexpr const char* ShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char* UserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
inline constexpr const char* GameUserKey = "Software\\Brakmoor\\Orvex";
inline constexpr const char* PersonalValue = "Personal";
inline constexpr const char* SavedGamesValue = "{4C5C32FF-BB9D-43B0-B5B4-2D72E54EAAA4}";

inline constexpr const char* PlainStringType = "REG_SZ";
inline constexpr const char* ExpandStringType = "REG_EXPAND_SZ";

// One value as it was: absent, or present with its type and text.
struct RegistryValue {
  bool present = false;
  std::string type;  // PlainStringType or ExpandStringType
  std::string data;
  bool operator==(const RegistryValue&) const = default;
};

class ShellFolderStore {
public:
  virtual ~ShellFolderStore() = default;
  // The store's name in the journal: "launcher" or "runner".
  virtual std::string name() const = 0;
  virtual RegistryValue read(const std::string& key, const std::string& value) = 0;
  // Makes the value what `wanted` says: written with its type, or removed.
  // Throws GameLaunchError when that fails.
  virtual void write(const std::string& key, const std::string& value, const RegistryValue& wanted) = 0;
  // Deletes key with everything below it (a missing key is fine).
  virtual void deleteKey(const std::string& key) = 0;
  // A folder of this machine as the store's readers name it.
  virtual std::string folderText(const std::string& nativeFolder) const = 0;
};

// The launcher's registry. Keys are opened without creating them: a value of
// a missing key is absent and is not written. The type of a value read here
// is taken from the key (User Shell Folders hold expandable strings).
class LauncherShellFolders : public ShellFolderStore {
public:
  std::string name() const override { return "launcher"; }
  RegistryValue read(const std::string& key, const std::string& value) override;
  void write(const std::string& key, const std::string& value, const RegistryValue& wanted) override;
  void deleteKey(const std::string& key) override;
  std::string folderText(const std::string& nativeFolder) const override { return nativeFolder; }
};

// The registry behind the Windows runner, through its "reg" tool.
class RunnerShellFolders : public ShellFolderStore {
public:
  explicit RunnerShellFolders(int timeoutMs = DefaultTimeoutMs) : timeoutMs_(timeoutMs) {}
  static constexpr int DefaultTimeoutMs = 60000;

  std::string name() const override { return "runner"; }
  RegistryValue read(const std::string& key, const std::string& value) override;
  void write(const std::string& key, const std::string& value, const RegistryValue& wanted) override;
  void deleteKey(const std::string& key) override;
  // "/a/b" -> "Z:\a\b": the runner shows the root folder as drive Z.
  std::string folderText(const std::string& nativeFolder) const override;

private:
  struct Outcome {
    int exitCode;
    std::string output;
  };
  // Runs "<runner> reg <args...>"; throws GameLaunchError when it cannot
  // start, does not end within the time-out, or crashes.
  Outcome runReg(const std::vector<std::string>& args) const;

  int timeoutMs_;
};

// The value named `value` in the output of "reg query <key> /v <value>".
RegistryValue parseRegQuery(const std::string& output, const std::string& value);

}  // namespace vks::mods
