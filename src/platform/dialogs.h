#pragma once
// Every message box, question and file or folder picker goes through one
// provider. The program installs the Qt provider; tests install a scripted
// provider that records each request and answers from a queue.
#include <deque>
#include <string>
#include <vector>

namespace vks::dialogs {

enum class Kind {
  Plain,         // a plain message box with OK, captioned with the application title
  Confirmation,  // a confirmation-type message dialog with a single OK button
  Information,
  Warning,
  Error,         // the framework's error box for an unexpected error
  Question,      // Yes and No buttons with the question icon
};

enum class Answer { Ok, Yes, No, Cancel };

struct Message {
  Kind kind = Kind::Plain;
  std::string text;
  std::string caption;  // empty: the application title
};

struct FileRequest {
  bool save = false;
  std::string title;
  std::string initialDir;
  std::string filter;      // "Label|pattern;pattern|Label|pattern"
  std::string defaultExt;
  std::string fileName;    // preset name
  bool mustExist = false;
  bool overwritePrompt = false;  // save: ask before replacing an existing file
  bool showHidden = false;       // hidden files (dot names) are listed too
};

struct FolderRequest {
  std::string title;
  std::string initialFolder;  // empty: nothing preselected
  bool allowNewFolder = true;
};

class Provider {
public:
  virtual ~Provider() = default;
  virtual Answer show(const Message& message) = 0;
  // The chosen path, or empty when the user cancelled.
  virtual std::string chooseFile(const FileRequest& request) = 0;
  virtual std::string chooseFolder(const FolderRequest& request) = 0;
};

// The provider in use; the program installs one at start, tests their own.
Provider& provider();
void install(Provider* provider);

// Shorthands for the kinds of box the windows use.
void showMessage(const std::string& text);
void confirm(const std::string& text);
void showError(const std::string& text);
bool askYesNo(const std::string& text, const std::string& caption);

// Records every request and answers from queues; used by the tests, so that
// no test ever blocks on a modal box.
class ScriptedProvider : public Provider {
public:
  Answer show(const Message& message) override;
  std::string chooseFile(const FileRequest& request) override;
  std::string chooseFolder(const FolderRequest& request) override;

  std::vector<Message> messages;
  std::vector<FileRequest> fileRequests;
  std::vector<FolderRequest> folderRequests;
  std::deque<Answer> answers;        // for questions; empty queue answers No
  std::deque<std::string> files;     // empty queue: cancelled
  std::deque<std::string> folders;   // empty queue: cancelled

  std::vector<std::string> texts() const;
  void clear();
};

// Installs a provider for the lifetime of a scope and puts the previous back.
class ScopedProvider {
public:
  explicit ScopedProvider(Provider* p);
  ~ScopedProvider();
  ScopedProvider(const ScopedProvider&) = delete;
  ScopedProvider& operator=(const ScopedProvider&) = delete;

private:
  Provider* previous_;
};

}  // namespace vks::dialogs
