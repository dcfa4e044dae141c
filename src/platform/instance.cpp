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
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <sys/file.h>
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
// Pids whose entries were there when this process first published its own.
// Only they count as running before it: two programs that start together
// both publish before they look, and only the later one must give way.
std::set<std::string> g_earlier;
constexpr int PublishLockTimeoutMs = 2000;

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

std::vector<std::string> publishedPids(const std::string& folder) {
  std::vector<std::string> pids;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (allDigits(e->d_name)) pids.push_back(e->d_name);
    closedir(dir);
  }
  return pids;
}

// Holds the folder's lock file while programs publish their first entry, so
// that they publish one after another. Gives up after a short wait.
class PublishLock {
public:
  explicit PublishLock(const std::string& folder) {
    fd_ = ::open((folder + "publish.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    for (int waited = 0; flock(fd_, LOCK_EX | LOCK_NB) != 0; waited += 10) {
      if (errno != EWOULDBLOCK || waited >= PublishLockTimeoutMs) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      usleep(10000);
    }
  }
  ~PublishLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;

private:
  int fd_ = -1;
};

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
  const std::string self = std::to_string(getpid());
  const std::string entry = folder + self;
  if (!g_entry.empty()) return writeAtomically(entry, title);

  PublishLock lock(folder);
  std::set<std::string> earlier;
  for (const std::string& pid : publishedPids(folder))
    if (pid != self) earlier.insert(pid);
  if (!writeAtomically(entry, title)) return false;
  g_entry = entry;
  g_earlier = std::move(earlier);
  return true;
}

void setActivateHandler(std::function<void()> handler) { g_activate = std::move(handler); }

void unpublish() {
  if (!g_entry.empty()) std::remove(g_entry.c_str());
  g_entry.clear();
  g_earlier.clear();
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

  const bool published = !g_entry.empty();
  const std::string self = std::to_string(getpid());
  for (const std::string& pid : publishedPids(folder)) {
    if (pid == self) continue;
    if (!vks::process::isProcessAlive(std::atoi(pid.c_str()))) {
      removeEntry(folder, pid);
      continue;
    }
    if (published && !g_earlier.count(pid)) continue;  // published after us: it gives way
    if (!captionMatches(readText(folder + pid), wanted)) continue;
    if (requestActivation(socketPath(folder, pid))) return true;
    // Nobody listens: the pid now belongs to another process.
    removeEntry(folder, pid);
  }
  return false;
}

}  // namespace vks::instance
