#pragma once
// The desktop shell: opening addresses and documents, starting programs,
// showing a file in the file manager, and the user's special folders.
//
// Every start and every opening goes through one Actions object. The
// program installs DesktopActions; tests install RecordingActions, which
// records each call instead of performing it (restarts and launches included).
#include <string>
#include <vector>

namespace vks::shell {

class Actions {
public:
  virtual ~Actions() = default;
  // Opens a web address in the default browser. maximised is a wish the
  // desktop's browser may ignore.
  virtual bool openUrl(const std::string& url, bool maximised = false) = 0;
  // Opens a file with the program the desktop associates with it; an
  // executable (a PE image or one of our programs) is started instead.
  virtual bool openDocument(const std::string& path) = 0;
  // Starts a program detached, a PE image through the Windows runner.
  virtual bool startProgram(const std::string& path, const std::vector<std::string>& args = {},
                            const std::string& workingDir = {}) = 0;
  // Shows the file selected in the desktop's file manager where the desktop
  // offers that, else opens its folder.
  virtual bool selectInFileManager(const std::string& path) = 0;
};

// The real desktop: QDesktopServices for addresses and documents, detached
// processes for programs, the FileManager1 D-Bus service for selections.
class DesktopActions : public Actions {
public:
  bool openUrl(const std::string& url, bool maximised = false) override;
  bool openDocument(const std::string& path) override;
  bool startProgram(const std::string& path, const std::vector<std::string>& args = {},
                    const std::string& workingDir = {}) override;
  bool selectInFileManager(const std::string& path) override;
};

enum class ActionKind { OpenUrl, OpenDocument, StartProgram, SelectInFileManager };

struct RecordedAction {
  ActionKind kind = ActionKind::OpenUrl;
  std::string target;                 // address or path
  std::vector<std::string> args;      // StartProgram only
  std::string workingDir;             // StartProgram only
  bool maximised = false;             // OpenUrl only
};

// Records every call and answers with `result`.
class RecordingActions : public Actions {
public:
  bool openUrl(const std::string& url, bool maximised = false) override;
  bool openDocument(const std::string& path) override;
  bool startProgram(const std::string& path, const std::vector<std::string>& args = {},
                    const std::string& workingDir = {}) override;
  bool selectInFileManager(const std::string& path) override;

  std::vector<RecordedAction> calls;
  bool result = true;

  std::vector<RecordedAction> callsOf(ActionKind kind) const;
  void clear() { calls.clear(); }
};

// The actions in use; the program installs DesktopActions at start, tests
// their own. Throws when none is installed.
Actions& actions();
void install(Actions* actions);

// Installs actions for the lifetime of a scope and puts the previous back.
class ScopedActions {
public:
  explicit ScopedActions(Actions* a);
  ~ScopedActions();
  ScopedActions(const ScopedActions&) = delete;
  ScopedActions& operator=(const ScopedActions&) = delete;

private:
  Actions* previous_;
};

// Starts this program's own file again, without arguments (a restart; the
// caller then ends the running program).
bool startOwnProgramAgain();

// The D-Bus call that selects path in the desktop's file manager, as an
// argument vector for dbus-send.
std::vector<std::string> fileManagerSelectCommand(const std::string& path);

// The user's documents folder: the "Personal" value of the current user's
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" key.
std::string documentsFolder();
// The "Local AppData" value of the same key.
std::string localAppDataFolder();

}  // namespace vks::shell
