#include "platform/instance.h"

#include "platform/process.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vks::instance {

namespace {

constexpr int ConnectTimeoutMs = 2000;
const char ActivateRequest[] = "activate\n";

std::unique_ptr<QLocalServer> g_server;
std::function<void()> g_activate;
std::string g_entry;  // this process's entry file, once published

// A folder that exists, is no symbolic link, belongs to this user and is
// open to nobody else.
bool isPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string socketPath(const std::string& folder, const std::string& pid) { return folder + pid + ".sock"; }

bool allDigits(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file in one step, so that readers never see half a title.
bool writeAtomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void removeEntry(const std::string& folder, const std::string& pid) {
  std::remove((folder + pid).c_str());
  std::remove(socketPath(folder, pid).c_str());
}

void answer(QLocalSocket* socket) {
  auto received = std::make_shared<QByteArray>();
  auto readRequest = [socket, received] {
    received->append(socket->readAll());
    if (received->contains("activate")) {
      received->clear();
      if (g_activate) g_activate();
    }
  };
  QObject::connect(socket, &QLocalSocket::readyRead, socket, readRequest);
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  if (socket->bytesAvailable() > 0) readRequest();
}

bool startListening(const std::string& folder) {
  if (g_server) return true;
  if (!QCoreApplication::instance()) return false;
  const QString path = QString::fromStdString(socketPath(folder, std::to_string(getpid())));
  QLocalServer::removeServer(path);  // a leftover of an ended process with our pid
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) return false;
  QLocalServer* s = server.get();
  QObject::connect(s, &QLocalServer::newConnection, s, [s] {
    while (QLocalSocket* socket = s->nextPendingConnection()) answer(socket);
  });
  static QCoreApplication* hooked = nullptr;  // unpublish once the application quits
  QCoreApplication* app = QCoreApplication::instance();
  if (hooked != app) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { unpublish(); });
    hooked = app;
  }
  g_server = std::move(server);
  return true;
}

// Sends the activation request; false when nobody listens there.
bool requestActivation(const std::string& socket) {
  QLocalSocket client;
  client.connectToServer(QString::fromStdString(socket));
  if (!client.waitForConnected(ConnectTimeoutMs)) return false;
  client.write(ActivateRequest);
  client.waitForBytesWritten(ConnectTimeoutMs);
  client.disconnectFromServer();
  if (client.state() != QLocalSocket::UnconnectedState) client.waitForDisconnected(ConnectTimeoutMs);
  return true;
}

bool captionMatches(const std::string& caption, const QString& wantedLower) {
  return !caption.empty() && QString::fromUtf8(caption).toLower().contains(wantedLower);
}

}  // namespace

std::string runtimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? std::string(runtime) + "/vks-windows"
                                           : "/tmp/vks-windows-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!isPrivateFolder(folder)) return {};
  return folder + "/";
}

bool publishTitle(const std::string& title) {
  const std::string folder = runtimeFolder();
  if (folder.empty() || !startListening(folder)) return false;
  const std::string entry = folder + std::to_string(getpid());
  if (!writeAtomically(entry, title)) return false;
  g_entry = entry;
  return true;
}

void setActivateHandler(std::function<void()> handler) { g_activate = std::move(handler); }

void unpublish() {
  if (!g_entry.empty()) std::remove(g_entry.c_str());
  g_entry.clear();
  if (g_server) {
    g_server->close();  // removes the socket file
    g_server.reset();
  }
}

bool findRunningInstance(const std::string& applicationTitle) {
  const QString wanted = QString::fromUtf8(applicationTitle).toLower();
  if (wanted.isEmpty()) return false;
  const std::string folder = runtimeFolder();
  if (folder.empty()) return false;

  std::vector<std::string> pids;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (allDigits(e->d_name)) pids.push_back(e->d_name);
    closedir(dir);
  }
  const std::string self = std::to_string(getpid());
  for (const std::string& pid : pids) {
    if (pid == self) continue;
    if (!vks::process::isProcessAlive(std::atoi(pid.c_str()))) {
      removeEntry(folder, pid);
      continue;
    }
    if (!captionMatches(readText(folder + pid), wanted)) continue;
    if (requestActivation(socketPath(folder, pid))) return true;
    // Nobody listens: the pid now belongs to another process.
    removeEntry(folder, pid);
  }
  return false;
}

}  // namespace vks::instance
