#pragma once
// A small registry with the operations the programs use, stored as REGEDIT4
// text files, one per hive ("HKEY_LOCAL_MACHINE.reg", "HKEY_CURRENT_USER.reg"),
// in the folder named by VKS_REGISTRY_DIR, else $XDG_CONFIG_HOME/vks/registry
// (~/.config/vks/registry).
//
// Key paths are split at '\' and compare without regard to letter case; they
// are otherwise kept as written ("\SOFTWARE\Wow6432Node\..." is just a key).
// Value names compare without case too. Every call reads the hive file
// afresh; every change rewrites it at once (temporary file and rename).
//
// The current user's "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell
// Folders" key always answers "Personal" (the XDG documents folder) and
// "Local AppData" (the XDG data folder) unless the hive holds its own values.
#include <stdexcept>
#include <string>
#include <vector>

namespace vks::registry {

enum Hive { LocalMachine, CurrentUser };

// Raised when a value cannot be written (hive not writable, key opened read-only).
class RegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
std::string hiveName(Hive hive);
// The folder that holds the hive files (no trailing '/').
std::string registryDir();
// The file of one hive, for tests and fixture builders.
std::string hiveFile(Hive hive);

// The text a hive file is saved as after the layer has read text (what a
// round trip through the registry makes of a file another program wrote).
std::string savedHiveText(const std::string& text, Hive hive);

// The folders the Shell Folders key answers with when the hive lacks them.
// Documents: $XDG_DOCUMENTS_DIR, else its entry in user-dirs.dirs, else ~/Documents.
std::string xdgDocumentsFolder();
// Local application data: $XDG_DATA_HOME, else ~/.local/share.
std::string xdgDataFolder();

// The registry object of the window framework: a root key, an optional
// current key and value access on the current key (the root when none is open).
// A path starting with '\' is taken from the root; any other path is relative
// to the current key.
class Registry {
public:
  explicit Registry(Hive root = CurrentUser) : root_(root) {}

  // Opens a key; creates it (and what is missing above it) when canCreate.
  // False when the key is missing and may not be created, or cannot be saved.
  bool openKey(const std::string& path, bool canCreate);
  // Opens an existing key for reading; writes through it throw.
  bool openKeyReadOnly(const std::string& path);
  void closeKey();
  // The open key's path without a leading '\'.
  const std::string& currentPath() const { return current_; }

  bool keyExists(const std::string& path) const;
  // Deletes the key with every key below it. False when it does not exist
  // or the hive cannot be saved.
  bool deleteKey(const std::string& path);

  bool valueExists(const std::string& name) const;
  // The text of a string or expandable-string value (not expanded); empty
  // when the value is missing or holds another type. "" names the default value.
  std::string readString(const std::string& name) const;
  // Throws RegistryError when the value cannot be written.
  void writeString(const std::string& name, const std::string& value);
  void writeExpandString(const std::string& name, const std::string& value);
  bool deleteValue(const std::string& name);
  std::vector<std::string> getValueNames() const;

private:
  std::string fullPath(const std::string& path) const;
  void writeValue(const std::string& name, const std::string& value, bool expand);

  Hive root_;
  bool open_ = false;
  bool readOnly_ = false;
  std::string current_;
};

}  // namespace vks::registry
