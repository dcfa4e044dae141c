#pragma once
// Crash tests: runs an operation in a child process and kills it with SIGKILL
// at many moments of its run, checking after each kill what it left. A kill
// counts only when it landed inside the run: after the child marked the run
// begun and before it marked it ended.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <new>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vks::test {

// True when child has ended (it stays to be reaped).
inline bool childEnded(pid_t child) {
  siginfo_t info{};
  return ::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// Where a forked child is in its run, in memory it shares with the parent.
// Made before the fork; the child marks, the parent reads after the kill.
class RunMarks {
public:
  RunMarks() {
    void* memory = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    state_ = memory == MAP_FAILED ? nullptr : new (memory) State;
  }
  ~RunMarks() {
    if (state_) ::munmap(state_, sizeof(State));
  }
  RunMarks(const RunMarks&) = delete;
  RunMarks& operator=(const RunMarks&) = delete;

  void reset() {
    state_->begun = false;
    state_->ended = false;
  }
  // A child that runs again marks each run anew.
  void begin() {
    state_->ended = false;
    state_->begun = true;
  }
  void end() { state_->ended = true; }
  bool begun() const { return state_->begun; }
  bool inside() const { return state_->begun && !state_->ended; }

  // Waits until child marked the run begun; false when it ended before
  // (it stays to be reaped).
  bool waitBegun(pid_t child) const {
    while (!begun()) {
      if (childEnded(child)) return begun();
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
  }

private:
  struct State {
    std::atomic<bool> begun{false};
    std::atomic<bool> ended{false};
  };
  State* state_;
};

// Where the clock of a kill starts: when the run begins, or, for a run that
// spends most of its time before it writes, when it first creates or changes
// a file in the folder writesIn.
struct KillClock {
  std::string writesIn;
};

// Sees the first file created or changed in a folder (inotify).
class FolderWrites {
public:
  explicit FolderWrites(const std::string& folder) {
    if (folder.empty()) return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY);
  }
  ~FolderWrites() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWrites(const FolderWrites&) = delete;
  FolderWrites& operator=(const FolderWrites&) = delete;

  // Waits until something was written there (at once when no folder is
  // watched); false when child ended first.
  bool waitFirst(pid_t child) const {
    if (fd_ < 0) return true;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 1) > 0) return true;
      if (childEnded(child)) return ::poll(&p, 1, 0) > 0;
    }
  }

private:
  int fd_ = -1;
};

// How a child's run went.
struct ChildRun {
  bool killedInside = false;         // SIGKILLed between the marks of its run
  std::chrono::microseconds ran{0};  // when it finished unkilled: from the clock's start to its end
};

// Runs op in a forked child between the marks of its run and SIGKILLs the
// child delay after the clock started (never when killAfter is false).
inline ChildRun runChild(const std::function<void()>& op, bool killAfter, std::chrono::microseconds delay,
                         const KillClock& clock = {}) {
  RunMarks marks;
  FolderWrites writes(clock.writesIn);
  pid_t child = ::fork();
  if (child == 0) {
    marks.begin();
    try {
      op();
    } catch (...) {
      ::_exit(3);
    }
    marks.end();
    ::_exit(0);
  }
  ChildRun result;
  int status = 0;
  if (!marks.waitBegun(child) || !writes.waitFirst(child)) {
    ::waitpid(child, &status, 0);
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + delay;
  while (!killAfter || std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {  // finished first
      result.ran = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      return result;
    }
    auto left = deadline - std::chrono::steady_clock::now();
    if (!killAfter) left = std::chrono::milliseconds(1);
    std::this_thread::sleep_for(std::clamp<std::chrono::steady_clock::duration>(left, {}, std::chrono::milliseconds(1)));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  result.killedInside = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && marks.inside();
  return result;
}

// Runs op in a forked child and SIGKILLs it delay after the clock started;
// true when the kill landed inside the run. When it finished first, finishedAfter
// (if given) receives how long it ran.
inline bool runKilledAfter(const std::function<void()>& op, std::chrono::microseconds delay,
                           std::chrono::microseconds* finishedAfter = nullptr, const KillClock& clock = {}) {
  const ChildRun run = runChild(op, true, delay, clock);
  if (finishedAfter) *finishedAfter = run.ran;
  return run.killedInside;
}

// How long op's run (or its writing) takes in a child, to spread the kill
// moments over it.
inline std::chrono::microseconds childRunTime(const std::function<void()>& op, const KillClock& clock = {}) {
  return runChild(op, false, {}, clock).ran;
}

// Kills op at points moments spread evenly over its run (or its writing, as
// the clock says, and a little past it) and calls check after each; returns
// how many kills landed inside the run.
inline int killAtManyPoints(const std::function<void()>& op, int points, const std::function<void()>& check,
                            const KillClock& clock = {}) {
  auto full = childRunTime(op, clock);
  int inside = 0;
  for (int i = 0; i < points; ++i) {
    auto delay = std::chrono::microseconds(full.count() * i / (points - 1) * 11 / 10);
    std::chrono::microseconds finishedAfter{0};
    if (runKilledAfter(op, delay, &finishedAfter, clock))
      ++inside;
    else if (finishedAfter.count() > 0 && finishedAfter < full)
      full = finishedAfter;  // a warm run is quicker than the first: keep the points inside it
    check();
  }
  return inside;
}

}  // namespace vks::test
