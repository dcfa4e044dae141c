/*
 * Starts and ends child processes for tests: OwnChild SIGKILLs and reaps its pid once, and
 * ProgramNamed forks a /bin/sleep started with the given name as argv[0], optionally under another
 * user, then polls the process list for it.
 */
#include "support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

namespace vks::test {

void OwnChild::end() {
  // A failed fork leaves pid_ at -1, so there is nothing to kill here.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Retries when a signal interrupts waitpid, so the killed child is reaped and not left as a
  // zombie.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

ProgramNamed::ProgramNamed(const std::string& name, std::optional<uid_t> user) : name_(name) {
  pid_ = ::fork();
  // The parent returns here on success and also when fork failed with -1.
  if (pid_ != 0) return;
  // The group is set before the user, because setgid would fail once setuid has dropped root; exit
  // 126 tells a failed switch apart from exec's 127.
  if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(126);
  ::execl("/bin/sleep", name_.c_str(), "30", static_cast<char*>(nullptr));
  ::_exit(127);
}

bool ProgramNamed::waitUntilNamed() const {
  // 1000 polls at 10 ms each give about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    const auto found = vks::process::findProcessesByName(name_);
    if (std::find(found.begin(), found.end(), int(pid_)) != found.end()) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace vks::test
