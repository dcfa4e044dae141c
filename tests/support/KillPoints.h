#pragma once
// Crash tests: runs an operation in a child process and kills it with SIGKILL
// at many moments of its run, checking after each kill what it left.
#include <chrono>
#include <csignal>
#include <algorithm>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vks::test {

// Runs op in a forked child and SIGKILLs it after delay; true when the
// kill came before the child finished. When it finished first, finishedAfter
// (if given) receives how long it ran.
inline bool runKilledAfter(const std::function<void()>& op, std::chrono::microseconds delay,
                           std::chrono::microseconds* finishedAfter = nullptr) {
  pid_t child = ::fork();
  if (child == 0) {
    try {
      op();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + delay;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {  // finished first
      if (finishedAfter)
        *finishedAfter = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      return false;
    }
    auto left = deadline - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(1)));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// How long op takes in a child, to spread the kill moments over its run.
inline std::chrono::microseconds childRunTime(const std::function<void()>& op) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    op();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
}

// Kills op at points moments spread evenly over its run (and a little past
// it) and calls check after each.
inline int killAtManyPoints(const std::function<void()>& op, int points, const std::function<void()>& check) {
  auto full = childRunTime(op);
  int killed = 0;
  for (int i = 0; i < points; ++i) {
    auto delay = std::chrono::microseconds(full.count() * i / (points - 1) * 11 / 10);
    std::chrono::microseconds finishedAfter{0};
    if (runKilledAfter(op, delay, &finishedAfter))
      ++killed;
    else if (finishedAfter.count() > 0 && finishedAfter < full)
      full = finishedAfter;  // a warm run is quicker than the first: keep the points inside it
    check();
  }
  return killed;
}

}  // namespace vks::test
