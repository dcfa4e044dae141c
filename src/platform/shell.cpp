/*
 * Carries out the shell actions through one global Actions pointer and reads the user's special
 * folders. DesktopActions hands addresses and documents to QDesktopServices, starts programs
 * through the process layer, and selects items by running dbus-send, falling back to opening the
 * containing folder. RecordingActions only records. actions(), install and ScopedActions all share
 * the one pointer, which must be set before any action or restart is asked for.
 */
#include "platform/shell.h"

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace vks::shell {

namespace {

Actions* g_actions = nullptr;

// Opened read-only, so looking up a folder never creates the key.
const char ShellFoldersKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A file we start rather than open: a PE image, or an ELF program we may run.
bool isProgram(const std::string& path) {
  if (vks::process::isPeImage(path)) return true;
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // All four bytes must have been read, and an ELF file without execute permission for this user
  // is handed to the desktop instead.
  return in && std::string(magic, 4) == "\x7F" "ELF" && access(path.c_str(), X_OK) == 0;
}

std::string shellFolder(const std::string& name) {
  vks::registry::Registry reg(vks::registry::CurrentUser);
  if (reg.openKeyReadOnly(ShellFoldersKey)) {
    std::string value = reg.readString(name);
    if (!value.empty()) return value;
  }
  // An empty or missing value falls back to XDG; any name other than "Personal" gets the data
  // folder.
  return name == "Personal" ? vks::registry::xdgDocumentsFolder() : vks::registry::xdgDataFolder();
}

// The file address of a path made from its bytes: a name that is not UTF-8
// keeps its bytes, percent-encoded.
QUrl fileUrl(const std::string& path) {
  return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

}  // namespace

// ----------------------------------------------------------- the desktop --

bool DesktopActions::openUrl(const std::string& url, bool /*maximised*/) {
  QUrl u(QString::fromStdString(url), QUrl::TolerantMode);
  // An empty address is refused explicitly, as is one QUrl cannot parse; maximised plays no part
  // here.
  if (!u.isValid() || url.empty()) return false;
  return QDesktopServices::openUrl(u);
}

bool DesktopActions::openDocument(const std::string& path) {
  const std::string resolved = vks::fs::resolve(path);
  if (!vks::fs::exists(resolved)) return false;
  // An executable file is started with no arguments in its own folder; a folder or any other file
  // goes to the desktop's handler.
  if (vks::fs::fileExists(resolved) && isProgram(resolved))
    return startProgram(resolved, {}, vks::fs::extractFilePath(resolved));
  return QDesktopServices::openUrl(fileUrl(resolved));
}

bool DesktopActions::startProgram(const std::string& path, const std::vector<std::string>& args,
                                  const std::string& workingDir) {
  return vks::process::startDetached(path, args, workingDir);
}

bool DesktopActions::selectInFileManager(const std::string& path) {
  const std::string resolved = vks::fs::resolve(path);
  if (!vks::fs::exists(resolved)) return false;
  // The first item is the program and the rest are its arguments; a zero result counts as the item
  // shown.
  std::vector<std::string> command = fileManagerSelectCommand(resolved);
  const std::string program = command.front();
  command.erase(command.begin());
  if (vks::process::runHiddenAndWait(program, command) == 0) return true;
  // The trailing slash is dropped first so that a folder's path yields its parent, the folder that
  // contains the item.
  const std::string folder = vks::fs::extractFilePath(vks::fs::excludeTrailingSlash(resolved));
  return QDesktopServices::openUrl(fileUrl(folder));
}

std::vector<std::string> fileManagerSelectCommand(const std::string& path) {
  std::string uri = fileUrl(path).toString(QUrl::FullyEncoded).toStdString();
  // dbus-send splits array items at commas.
  std::string escaped;
  for (char c : uri) escaped += c == ',' ? std::string("%2C") : std::string(1, c);
  return {"dbus-send",
          "--session",
          "--print-reply",
          "--reply-timeout=3000",
          "--dest=org.freedesktop.FileManager1",
          "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1.ShowItems",
          "array:string:" + escaped,
          "string:"};
}

// ------------------------------------------------------------- recording --

bool RecordingActions::openUrl(const std::string& url, bool maximised) {
  // Each recording method sets only its kind's fields, leaves the rest at their defaults, and
  // answers with result.
  RecordedAction a;
  a.kind = ActionKind::OpenUrl;
  a.target = url;
  a.maximised = maximised;
  calls.push_back(a);
  return result;
}

bool RecordingActions::openDocument(const std::string& path) {
  RecordedAction a;
  a.kind = ActionKind::OpenDocument;
  a.target = path;
  calls.push_back(a);
  return result;
}

bool RecordingActions::startProgram(const std::string& path, const std::vector<std::string>& args,
                                    const std::string& workingDir) {
  RecordedAction a;
  a.kind = ActionKind::StartProgram;
  a.target = path;
  a.args = args;
  a.workingDir = workingDir;
  calls.push_back(a);
  return result;
}

bool RecordingActions::selectInFileManager(const std::string& path) {
  RecordedAction a;
  a.kind = ActionKind::SelectInFileManager;
  a.target = path;
  calls.push_back(a);
  return result;
}

std::vector<RecordedAction> RecordingActions::callsOf(ActionKind kind) const {
  std::vector<RecordedAction> out;
  for (const auto& c : calls)
    if (c.kind == kind) out.push_back(c);
  return out;
}

// ------------------------------------------------------------ installing --

Actions& actions() {
  if (!g_actions) throw std::logic_error("no shell actions installed");
  return *g_actions;
}

void install(Actions* a) { g_actions = a; }

// The pointer in place is saved before being replaced, so nested scopes restore each earlier one
// as they end.
ScopedActions::ScopedActions(Actions* a) : previous_(g_actions) { g_actions = a; }
ScopedActions::~ScopedActions() { g_actions = previous_; }

bool startOwnProgramAgain() {
  // By the bytes of the running program's file: Qt's path is text and loses a
  // folder name that is not UTF-8.
  char target[4096];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
  // readlink adds no terminating zero, so the returned length builds the string; a result that
  // fills the buffer may be truncated and is discarded.
  std::string program = length > 0 && size_t(length) < sizeof target ? std::string(target, size_t(length)) : "";
  // The kernel appends " (deleted)" once the file is gone; Qt's path is used then, and when
  // readlink fails.
  if (program.empty() || program.ends_with(" (deleted)"))
    program = QCoreApplication::applicationFilePath().toStdString();
  return actions().startProgram(program);
}

// -------------------------------------------------------- special folders --

std::string documentsFolder() { return shellFolder("Personal"); }
std::string localAppDataFolder() { return shellFolder("Local AppData"); }

}  // namespace vks::shell
