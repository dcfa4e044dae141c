#include "platform/process.h"

#include "platform/fs.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vks::process {

namespace {

std::string g_runner;  // set from code; empty: environment or default

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The last component of a path written with either separator.
std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

uint32_t readLe32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A program given with a folder part is an existing file: resolve its letter
// case. A bare name is looked up in PATH by the system.
std::string resolveProgram(const std::string& program) {
  if (program.find('/') == std::string::npos) return program;
  return vks::fs::resolve(program);
}

class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard handles on /dev/null (output and error on outputFd when it is
  // not -1), nothing else inherited, default signals.
  bool hidden(const std::string& workingDir, int outputFd = -1) {
    if (posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return false;
    for (int target : {1, 2}) {
      if (outputFd < 0 ? posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0)
                       : posix_spawn_file_actions_adddup2(&actions_, outputFd, target))
        return false;
    }
    if (posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return false;
    if (!workingDir.empty() && posix_spawn_file_actions_addchdir_np(&actions_, workingDir.c_str()))
      return false;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }

  // The program leads a new session, as a detached program does.
  bool ownSession() {
    short flags = 0;
    return posix_spawnattr_getflags(&attr_, &flags) == 0 &&
           posix_spawnattr_setflags(&attr_, short(flags | POSIX_SPAWN_SETSID)) == 0;
  }

  // Standard error back on /dev/null after hidden() gave it an output (a
  // runner's notes there must not mix with the answer it prints).
  bool errorToNull() { return posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0; }

  pid_t spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions_, &attr_, argv.data(), environ) != 0) return -1;
    return pid;
  }

private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exitCodeOf(status);
}

// Appends what was read to output, keeping its last maxOutput bytes.
void keepTail(std::string& output, const char* data, size_t size, size_t maxOutput) {
  output.append(data, size);
  if (output.size() > 2 * maxOutput) output.erase(0, output.size() - maxOutput);
}

// Reads the pipe until the process has ended and what it wrote is read. A
// process it started may keep the pipe open: once the process itself has
// ended, only what is already in the pipe is read.
int readUntilExit(pid_t pid, int readFd, std::string& output, size_t maxOutput,
                  const std::function<void()>& whileWaiting) {
  char buffer[65536];
  int status = 0;
  bool ended = false;
  for (;;) {
    if (whileWaiting && !ended) whileWaiting();
    pollfd p{readFd, POLLIN, 0};
    const int ready = poll(&p, 1, ended ? 0 : whileWaiting ? 20 : 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t n = read(readFd, buffer, sizeof buffer);
      if (n > 0) {
        keepTail(output, buffer, size_t(n), maxOutput);
        continue;
      }
      if (n == 0 || errno != EINTR) break;
      continue;
    }
    if (ended) break;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) ended = true;
    else if (done < 0 && errno != EINTR) return -1;
  }
  if (output.size() > maxOutput) output.erase(0, output.size() - maxOutput);
  return ended ? exitCodeOf(status) : waitForExit(pid);
}

std::string readLink(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::vector<std::string> readCmdline(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

bool isRunnerExecutable(const std::string& exeBase) {
  std::string b = lower(exeBase);
  return b.rfind("wine", 0) == 0 || b == lower(baseName(windowsRunner()));
}

// The executable's path; a deleted one reads as "path (deleted)".
std::string processExe(int pid) {
  std::string exe = readLink("/proc/" + std::to_string(pid) + "/exe");
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  return exe;
}

bool processMatches(int pid, const std::string& wanted) {
  const std::string exe = processExe(pid);
  if (!exe.empty() && (lower(baseName(exe)) == wanted || lower(exe) == wanted)) return true;

  std::vector<std::string> argv = readCmdline(pid);
  if (!argv.empty() && lower(baseName(argv[0])) == wanted) return true;
  // The runner's processes name the Windows program in argv[0] once started,
  // in argv[1] while the runner itself still runs.
  if (isRunnerExecutable(baseName(exe)) && argv.size() > 1 && lower(baseName(argv[1])) == wanted) return true;
  return false;
}

}  // namespace

bool isPeImage(const std::string& path) {
  std::ifstream in(vks::fs::resolve(path), std::ios::binary);
  unsigned char dos[64];
  if (!in.read(reinterpret_cast<char*>(dos), sizeof dos)) return false;
  if (dos[0] != 'M' || dos[1] != 'Z') return false;
  uint32_t peOffset = readLe32(dos + 0x3C);
  unsigned char sig[4];
  if (!in.seekg(peOffset) || !in.read(reinterpret_cast<char*>(sig), sizeof sig)) return false;
  return std::memcmp(sig, "PE\0\0", 4) == 0;
}

std::string windowsRunner() {
  if (!g_runner.empty()) return g_runner;
  const char* env = std::getenv("VKS_WINDOWS_RUNNER");
  return env && *env ? std::string(env) : std::string("wine");
}

void setWindowsRunner(const std::string& runner) { g_runner = runner; }

std::vector<std::string> commandFor(const std::string& program, const std::vector<std::string>& args) {
  std::string resolved = resolveProgram(program);
  std::vector<std::string> command;
  if (resolved.find('/') != std::string::npos && isPeImage(resolved)) command.push_back(windowsRunner());
  command.push_back(resolved);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

int runHiddenAndWait(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingDir) {
  if (program.empty()) return -1;
  SpawnSetup setup;
  if (!setup.hidden(workingDir.empty() ? workingDir : vks::fs::resolve(workingDir))) return -1;
  pid_t pid = setup.spawn(commandFor(program, args));
  if (pid < 0) return -1;
  return waitForExit(pid);
}

int runHiddenCapturing(const std::string& program, const std::vector<std::string>& args, std::string& output,
                       const std::string& workingDir, size_t maxOutput, const std::function<void()>& whileWaiting) {
  output.clear();
  if (program.empty()) return -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  SpawnSetup setup;
  pid_t pid = -1;
  if (setup.hidden(workingDir.empty() ? workingDir : vks::fs::resolve(workingDir), fds[1]))
    pid = setup.spawn(commandFor(program, args));
  ::close(fds[1]);
  const int code = pid < 0 ? -1 : readUntilExit(pid, fds[0], output, maxOutput, whileWaiting);
  ::close(fds[0]);
  return code;
}

bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir, long long* pid) {
  if (program.empty()) return false;
  // Spawned by the bytes of its names (a folder that is not UTF-8 stays itself), in a session of its own.
  SpawnSetup setup;
  if (!setup.hidden(workingDir.empty() ? workingDir : vks::fs::resolve(workingDir)) || !setup.ownSession())
    return false;
  const pid_t started = setup.spawn(commandFor(program, args));
  if (started < 0) return false;
  // Reaped when it ends, so that it never lingers as a zombie of this program.
  std::thread([started] { waitForExit(started); }).detach();
  if (pid) *pid = started;
  return true;
}

bool isProcessAlive(int pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  // Ended and reaped meanwhile, or no /proc: kill() tells.
  if (!std::getline(in, stat)) return kill(pid, 0) == 0 || errno == EPERM;
  // The state follows the command name, which is in parentheses and may hold anything.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

std::vector<int> findProcessesByName(const std::string& exeName, std::optional<unsigned> user) {
  std::vector<int> found;
  const std::string wanted = lower(exeName);
  if (wanted.empty()) return found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (processMatches(int(pid), wanted) && (!user || processUser(int(pid)) == user)) found.push_back(int(pid));
  }
  closedir(dir);
  return found;
}

std::optional<unsigned> processUser(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    char* end = nullptr;
    const char* start = line.c_str() + 4;
    unsigned long uid = std::strtoul(start, &end, 10);
    if (end == start) return std::nullopt;
    return unsigned(uid);
  }
  return std::nullopt;
}

std::string processProgram(int pid) {
  const std::string exe = processExe(pid);
  const std::vector<std::string> argv = readCmdline(pid);
  if (isRunnerExecutable(baseName(exe)) && argv.size() > 1 && isRunnerExecutable(baseName(argv[0])))
    return argv[1];
  if (!argv.empty() && !argv[0].empty()) return argv[0];
  return exe;
}

int terminateByName(const std::string& exeName) {
  int ended = 0;
  const int self = int(getpid());
  for (int pid : findProcessesByName(exeName)) {
    if (pid == self) continue;
    if (kill(pid, SIGKILL) == 0) ++ended;
  }
  return ended;
}

TimedRun runWithTimeout(const std::vector<std::string>& command, int timeoutMs, size_t maxOutput) {
  TimedRun run;
  if (command.empty() || command[0].empty()) return run;
  std::vector<std::string> argv = command;
  argv[0] = resolveProgram(argv[0]);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  SpawnSetup setup;
  pid_t pid = -1;
  if (setup.hidden({}, fds[1]) && setup.errorToNull()) pid = setup.spawn(argv);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return run;
  }
  run.status = TimedRun::Ended;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  char buffer[65536];
  int status = 0;
  bool ended = false, drained = false;
  for (;;) {
    if (!ended) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) ended = true;
      else if (done < 0 && errno != EINTR) break;
    }
    if (ended && drained) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (ended) break;  // a process it left behind keeps writing
      run.status = TimedRun::TimedOut;
      kill(pid, SIGKILL);
      break;
    }
    const int wait = int(std::min<long long>(left.count(), 20));
    if (drained) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      continue;
    }
    // Once the program has ended, only what is already in the pipe is read.
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, ended ? 0 : wait);
    if (ready > 0) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) keepTail(run.output, buffer, size_t(n), maxOutput);
      else if (n == 0 || errno != EINTR) drained = true;
    } else if ((ready == 0 && ended) || (ready < 0 && errno != EINTR)) {
      drained = true;
    }
  }
  ::close(fds[0]);
  if (!ended) ended = waitpid(pid, &status, 0) == pid;
  if (run.output.size() > maxOutput) run.output.erase(0, run.output.size() - maxOutput);
  if (run.status == TimedRun::Ended) {
    run.signalled = ended && WIFSIGNALED(status);
    run.exitCode = ended ? exitCodeOf(status) : -1;
  }
  return run;
}

}  // namespace vks::process
