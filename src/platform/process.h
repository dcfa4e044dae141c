#pragma once
// Starting and ending processes.
//
// Programs start from an argument vector, never through a shell. A file that
// is a Windows PE image (the game's Orvex.exe, for instance) starts through the
// Windows runner; every other executable starts directly.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vks::process {

// True when the file starts with an "MZ" header whose e_lfanew points at a
// "PE\0\0" signature.
bool isPeImage(const std::string& path);

// The program that runs PE images: the value set by setWindowsRunner(), else
// the environment variable VKS_WINDOWS_RUNNER, else "wine". It is one program
// (a name looked up in PATH, or a path), not a command line.
std::string windowsRunner();
// Sets the runner for this process; empty text goes back to the default.
void setWindowsRunner(const std::string& runner);

// The argument vector that starts program with args: the runner first for a
// PE image. The program's path is resolved without regard to letter case.
std::vector<std::string> commandFor(const std::string& program, const std::vector<std::string>& args);

// Starts program hidden (standard input, output and error on /dev/null), in
// workingDir when it is not empty, and waits for it to end without time-out.
// Returns its exit code, 128 + signal number when a signal ended it, or -1
// when it could not be started.
int runHiddenAndWait(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingDir = {});

// As runHiddenAndWait, with standard output and error both going into
// output, of which the last maxOutput bytes are kept. What processes started
// by program write after program ended is not waited for. whileWaiting, when
// given, is called once the program has started and then at least every 20 ms
// until it ended (a window lets its events run there).
int runHiddenCapturing(const std::string& program, const std::vector<std::string>& args, std::string& output,
                       const std::string& workingDir = {}, size_t maxOutput = 64 * 1024,
                       const std::function<void()>& whileWaiting = {});

// Starts program detached (in a session of its own, it outlives this process;
// a thread reaps it when it ends), standard handles on /dev/null; program,
// arguments and folder go to the system as their bytes. Returns once the process has started; false
// when it could not be started. pid receives its process id when given.
bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir = {}, long long* pid = nullptr);

// A process whose id exists and that has not ended (zombies count as ended).
bool isProcessAlive(int pid);

// Processes whose executable matches exeName without regard to letter case:
// the file name of /proc/<pid>/exe, the whole executable path, or the base
// name of argv[0] (so programs with Windows names such as "VKS.exe" are
// found); for processes of the Windows runner also the Windows program named
// in their command line. Includes this process when it matches. With a user
// id, only processes whose real user is that user.
std::vector<int> findProcessesByName(const std::string& exeName, std::optional<unsigned> user = std::nullopt);

// The real user id of a process (the first "Uid:" value of its status);
// nothing when the process is gone or the status cannot be read.
std::optional<unsigned> processUser(int pid);

// The program a process runs as it names it: the Windows program of a runner
// process, else argv[0], else the executable's path; empty when it is gone.
std::string processProgram(int pid);

// Ends every matching process except this one at once (SIGKILL). Returns the
// number of processes it could signal; processes that cannot be signalled are
// skipped silently.
int terminateByName(const std::string& exeName);

// How a program run with a time-out ended.
struct TimedRun {
  enum Status { NotStarted, Ended, TimedOut } status = NotStarted;
  int exitCode = -1;       // when Ended: as runHiddenAndWait gives it
  bool signalled = false;  // when Ended: a signal ended it
  std::string output;      // what it wrote to standard output, as its bytes
};

// Starts command[0] (a name looked up in PATH, or a path; never through the
// Windows runner) with the rest as its arguments, all as their bytes, standard
// input and error on /dev/null, and waits at most timeoutMs for it to end; one
// still running then is killed. Standard output is kept (its last maxOutput bytes).
TimedRun runWithTimeout(const std::vector<std::string>& command, int timeoutMs, size_t maxOutput = 1024 * 1024);

}  // namespace vks::process
