#pragma once
// A stand-in for the Windows runner (set it through VKS_WINDOWS_RUNNER): a
// small program that logs every call with its arguments and working folder,
// keeps a registry of its own for "reg query|add|delete", and, called with
// anything else (the game), keeps a copy of that registry as the game saw it.
// It can SIGKILL the process that called it at its n-th call, before or
// after doing what the call asks.
#include <string>
#include <vector>

namespace vks::test {

struct StandInRunner {
  std::string dir;      // trailing '/'
  std::string program;  // the runner to set

  // Every call's arguments, the working folder appended as "cwd=<folder>".
  std::vector<std::vector<std::string>> calls() const;
  // Only the calls of the registry tool, without the working folder.
  std::vector<std::vector<std::string>> regCalls() const;
  // "<absent>" or "<type>:<data>" of a value (key with "HKEY_CURRENT_USER\").
  std::string value(const std::string& key, const std::string& name) const;
  // The same, in the copy taken when the game started ("<no game>" if none did).
  std::string valueSeenByGame(const std::string& key, const std::string& name) const;
  void set(const std::string& key, const std::string& name, const std::string& type, const std::string& data) const;
  // The whole registry as text, for comparisons.
  std::string registryText() const;
  // At call `call` (counted from 1) the runner kills its caller, before or after the call's work.
  void killParentAt(int call, bool before) const;
  // The launcher's current-user hive file as it was when the game started.
  std::string launcherHiveSeenByGame() const;
  // The game sleeps this long before it ends.
  void setGameRunsMs(int ms) const;
  // Forgets the calls (and the call count).
  void clearLog() const;
};

// Writes the stand-in into dir (created when missing).
StandInRunner makeStandInRunner(const std::string& dir);

}  // namespace vks::test
