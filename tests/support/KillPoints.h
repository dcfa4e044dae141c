#pragma once
// Crash tests: runs an operation in a forked child and kills it with SIGKILL
// at many moments of its run, checking after each kill what it left.
//
// A kill counts only when it cut the work: right after the kill (before the
// round's check cleans anything up) evidence shows the work was under way and
// its target not yet whole, such as a temporary file of the writer beside its
// target that is not yet linked into place (writerTemporaryIn) or the work's
// own progress marks (SharedProgress: a mark for each step done) past the
// first and short of the last. A kill before the first change or once the
// target is in place proves nothing and is not counted.
//
//   const int cuts = killsThatCut({
//       .run = [&] { fs::copyFile(source, target); },
//       .check = [&] { EXPECT_TRUE(oldOrNew(read(target))); restoreOld(); },
//       .cut = [&](pid_t child) { return writerTemporaryIn(folder, child); },
//       .points = 24,
//   });
//   EXPECT_GT(cuts, 0) << "no kill cut the copy";
//
// The run is first timed once unkilled; then points kills spread over it
// (and a little past it). When fewer than wanted of them cut the work, up to
// points more runs are killed as soon as the evidence shows (after moments
// spread over the window in which it was seen); an in-place writer shows
// none and stays uncut. A run that ends other than cleanly (an exception ends
// it with exit 3, a failed run exits non-zero) fails the test and ends the
// rounds. The child's end is its clean exit, so a child may exec a program.
// Set VKS_KILL_TRACE to see how many rounds ran and how many cut the work.
//
// The older calls (runKilledAfter, childRunTime) only time kills between the
// run's marks: they prove no cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <new>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vks::test {

using Micros = std::chrono::microseconds;

// True when child has ended (it stays to be reaped).
inline bool childEnded(pid_t child) {
  siginfo_t info{};
  return ::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// Memory shared with the children forked after it was made.
template <typename State>
class SharedState {
public:
  SharedState() {
    void* memory = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    state_ = memory == MAP_FAILED ? nullptr : new (memory) State;
  }
  ~SharedState() {
    if (state_) ::munmap(state_, sizeof(State));
  }
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

protected:
  State* state_;
};

struct RunMarksState {
  std::atomic<bool> begun{false};
  std::atomic<bool> ended{false};
};

// Where a forked child is in its run, in memory it shares with the parent.
// Made before the fork; the child marks, the parent reads after the kill.
class RunMarks : SharedState<RunMarksState> {
public:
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
};

// Progress marks the work makes in a child, one after each change (each
// written file, each step done), counted in memory shared with the parent. A
// kill cut the work when the count is past 0 and short of what a whole run
// counts.
class SharedProgress : SharedState<std::atomic<long>> {
public:
  void mark() { ++*state_; }
  void reset() { *state_ = 0; }
  long count() const { return *state_; }
};

// True when folder holds a temporary file of an AtomicFile of process pid
// (of the file named of, when given) with data in it and not yet linked into
// place: that writer was between its first write and its rename or link. A
// temporary already linked at its name (two links) is a whole file.
inline bool writerTemporaryIn(const std::string& folder, pid_t pid, const std::string& of = {}) {
  const std::string marker = ".vks-tmp-" + std::to_string(pid) + "-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const size_t at = name.rfind(marker);
    struct stat st;
    if (at != std::string::npos && at > 0 && (of.empty() || name.compare(0, at, of) == 0) &&
        ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > 0 && st.st_nlink == 1) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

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

// A work to kill at many moments, and how to tell that a kill cut it.
struct KillWork {
  std::function<void()> run;    // the work, in a forked child; an exception fails the test
  std::function<void()> check;  // after every kill: what the kill left, then restore for the next round
  // Evidence read right after a kill (before check): true when the kill
  // found child in the middle of the work.
  std::function<bool(pid_t child)> cut = {};
  SharedProgress* progress = nullptr;  // or: the work marks its progress here
  std::function<void()> prepare = {};  // before every run, killed or not (a fresh world)
  int points = 24;                     // kills spread over the run
  KillClock clock = {};
  int wanted = 1;                      // cuts wanted: short of them, up to points more kills aim at the work
  bool ownGroup = false;               // the child leads a process group, killed as a whole
};

// How one run of a child went.
struct KillRound {
  enum Outcome { Killed, Finished, Failed } outcome = Finished;
  bool cut = false;                  // killed, and the evidence shows it cut the work
  bool killedInside = false;         // killed between the run's marks
  Micros ran{0};                     // finished: from the clock's start to its end
  Micros cutFirst{-1}, cutLast{-1};  // when the evidence was first and last seen while it ran
  long progress = 0;                 // the progress count when it ended
  int status = 0;                    // as waitpid gave it
};

namespace detail {

// Times at which the progress count changed during a run, to find when it
// was past its first mark and short of its last.
struct ProgressTrace {
  std::vector<std::pair<Micros, long>> changes;
  void see(Micros at, long count) {
    if (changes.empty() || changes.back().second != count) changes.emplace_back(at, count);
  }
  // The window in which 0 < count < total.
  void window(long total, Micros& first, Micros& last) const {
    for (size_t i = 0; i < changes.size(); ++i) {
      const long c = changes[i].second;
      if (c <= 0 || c >= total) continue;
      if (first.count() < 0 || changes[i].first < first) first = changes[i].first;
      const Micros until = i + 1 < changes.size() ? changes[i + 1].first : changes[i].first;
      last = std::max(last, until);
    }
  }
};

inline bool progressCut(const KillWork& w, long total) {
  if (!w.progress) return false;
  const long c = w.progress->count();
  return c > 0 && (total <= 0 || c < total);
}

// Ends what is left of a child's process group; its members that were left
// to this process (see GroupReaper) are reaped here.
inline void endGroup(pid_t group) {
  ::kill(-group, SIGKILL);
  for (int i = 0; i < 1000; ++i) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (::kill(-group, 0) != 0) break;
    ::usleep(1000);
  }
}

// While it lives, this process takes in the orphans of its children: a killed
// child's tools end as this process's zombies, reaped by endGroup, instead of
// waiting for an init that may never reap them.
class GroupReaper {
public:
  explicit GroupReaper(bool on) {
    if (on && ::prctl(PR_GET_CHILD_SUBREAPER, &before_) == 0 && !before_)
      changed_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }
  ~GroupReaper() {
    if (changed_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  GroupReaper(const GroupReaper&) = delete;
  GroupReaper& operator=(const GroupReaper&) = delete;

private:
  int before_ = 0;
  bool changed_ = false;
};

}  // namespace detail

// When runRound kills its child.
enum class KillAt {
  Never,     // the run goes to its end
  Delay,     // delay after the clock started
  Evidence,  // when the evidence of the work is first seen after delay
};

// Runs w.run in a forked child and SIGKILLs it as when says. progressTotal:
// what a whole run counts (0: not known yet).
inline KillRound runRound(const KillWork& w, KillAt when, Micros delay, long progressTotal = 0) {
  if (w.prepare) w.prepare();
  if (w.progress) w.progress->reset();
  RunMarks marks;
  FolderWrites writes(w.clock.writesIn);
  detail::GroupReaper reaper(w.ownGroup);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (w.ownGroup) ::setpgid(0, 0);
    marks.begin();
    try {
      w.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the run threw: %s\n", e.what());
      ::_exit(3);
    } catch (...) {
      ::_exit(3);
    }
    marks.end();
    ::_exit(0);
  }
  if (w.ownGroup) ::setpgid(child, child);
  KillRound round;
  auto reap = [&](int status) {
    round.status = status;
    round.progress = w.progress ? w.progress->count() : 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    round.outcome = KillRound::Failed;
    ADD_FAILURE() << "the run failed: "
                  << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)));
  };
  int status = 0;
  if (!marks.waitBegun(child) || !writes.waitFirst(child)) {
    ::waitpid(child, &status, 0);
    if (w.ownGroup) detail::endGroup(child);
    reap(status);
    return round;
  }
  detail::ProgressTrace trace;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + delay;
  auto sinceStart = [&] { return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start); };
  for (;;) {
    if (::waitpid(child, &status, WNOHANG) == child) {  // finished first
      round.ran = sinceStart();
      if (w.ownGroup) detail::endGroup(child);
      reap(status);
      if (w.progress) {
        trace.see(round.ran, round.progress);
        trace.window(round.progress, round.cutFirst, round.cutLast);
      }
      return round;
    }
    const Micros now = sinceStart();
    const bool seen = (w.cut && w.cut(child)) || detail::progressCut(w, progressTotal);
    if (seen && w.cut) {
      if (round.cutFirst.count() < 0) round.cutFirst = now;
      round.cutLast = now;
    }
    if (w.progress) trace.see(now, w.progress->count());
    const bool due = std::chrono::steady_clock::now() >= deadline;
    if ((when == KillAt::Delay && due) || (when == KillAt::Evidence && due && seen)) break;
    auto left = when == KillAt::Delay ? deadline - std::chrono::steady_clock::now() : Micros(250);
    std::this_thread::sleep_for(std::clamp<std::chrono::steady_clock::duration>(left, {}, Micros(250)));
  }
  if (w.ownGroup)
    ::kill(-child, SIGKILL);
  else
    ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  round.status = status;
  if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {  // ended on its own just before the kill
    reap(status);
    return round;
  }
  // The evidence first, before anything (the group's tools included) is
  // cleaned up.
  round.outcome = KillRound::Killed;
  round.progress = w.progress ? w.progress->count() : 0;
  round.killedInside = marks.inside();
  round.cut = (w.cut && w.cut(child)) || detail::progressCut(w, progressTotal);
  if (w.ownGroup) detail::endGroup(child);
  return round;
}

// Kills w.run at many moments (see the top of this file), calls w.check
// after each kill; returns how many kills cut the work.
inline int killsThatCut(const KillWork& w) {
  using testing::Test;
  const int points = std::max(w.points, 2);
  KillRound whole = runRound(w, KillAt::Never, {});
  if (whole.outcome == KillRound::Failed) return 0;
  Micros full = whole.ran;
  long total = whole.progress;
  Micros cutFirst = whole.cutFirst, cutLast = whole.cutLast;
  int cuts = 0, rounds = 0;
  // The extra kills wait for the evidence, from moments spread ever finer
  // over the window in which it was seen (or over the whole run).
  auto aimed = [&](int k) {
    double at = 0, step = 0.5;
    for (int n = k + 1; n > 0; n >>= 1, step /= 2)
      if (n & 1) at += step;
    if (cutFirst.count() >= 0) return cutFirst + Micros(Micros::rep(double((cutLast - cutFirst).count()) * at));
    return Micros(Micros::rep(double(full.count()) * at));
  };
  for (int i = 0; i < 2 * points; ++i) {
    if (i >= points && cuts >= w.wanted) break;
    const bool spread = i < points;
    const Micros delay = spread ? Micros(full.count() * i / (points - 1) * 11 / 10) : aimed(i - points);
    const KillRound round = runRound(w, spread ? KillAt::Delay : KillAt::Evidence, delay, total);
    ++rounds;
    if (round.outcome == KillRound::Failed) return cuts;
    if (round.cut) ++cuts;
    if (round.outcome == KillRound::Finished && round.ran.count() > 0) {
      full = std::min(full, round.ran);  // a warm run is quicker than the first
      total = std::max(total, round.progress);
    }
    // Where a whole run showed the work last (a killed one shows only its
    // start, taken while nothing better is known).
    if (round.cutFirst.count() >= 0 && (round.outcome == KillRound::Finished || cutFirst.count() < 0)) {
      cutFirst = round.cutFirst;
      cutLast = round.cutLast;
    }
    w.check();
    if (Test::HasFailure()) break;
  }
  if (std::getenv("VKS_KILL_TRACE"))
    std::fprintf(stderr, "kills: %d rounds, %d cut the work; a whole run %lld us\n", rounds, cuts,
                 static_cast<long long>(full.count()));
  return cuts;
}

// Older calls: they time kills only and count those between the run's marks.

// How a child's run went.
struct ChildRun {
  bool killedInside = false;  // SIGKILLed between the marks of its run
  Micros ran{0};              // when it finished unkilled: from the clock's start to its end
};

// Runs op in a forked child between the marks of its run and SIGKILLs the
// child delay after the clock started (never when killAfter is false).
inline ChildRun runChild(const std::function<void()>& op, bool killAfter, Micros delay, const KillClock& clock = {}) {
  KillWork w{.run = op, .check = {}, .clock = clock};
  const KillRound round = runRound(w, killAfter ? KillAt::Delay : KillAt::Never, delay);
  return {round.killedInside, round.outcome == KillRound::Finished ? round.ran : Micros(0)};
}

// Runs op in a forked child and SIGKILLs it delay after the clock started;
// true when the kill landed inside the run. When it finished first, finishedAfter
// (if given) receives how long it ran.
inline bool runKilledAfter(const std::function<void()>& op, Micros delay, Micros* finishedAfter = nullptr,
                           const KillClock& clock = {}) {
  const ChildRun run = runChild(op, true, delay, clock);
  if (finishedAfter) *finishedAfter = run.ran;
  return run.killedInside;
}

// How long op's run (or its writing) takes in a child, to spread the kill
// moments over it.
inline Micros childRunTime(const std::function<void()>& op, const KillClock& clock = {}) {
  return runChild(op, false, {}, clock).ran;
}

}  // namespace vks::test
