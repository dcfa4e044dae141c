/*
 * Runs a merge tool from the launcher's Tools folder as a hidden child process with a time limit,
 * turns its outcome into a message, deletes files and folders, and packs a merged folder under the
 * next free patch name. runMergeTool waits on a pidfd when it can and otherwise polls with growing
 * pauses, killing the tool at the deadline. packNextPatch packs into a staging folder beside the
 * patch folder, then lets PlaceStagedFiles record and move the archive, and removes the staging
 * folder whatever the outcome.
 */
#include "core/mods/MergeTools.h"

#include "core/mods/PatchNames.h"
#include "core/pak/PakWriter.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "platform/treewalk.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace vks::mods {

namespace {

// A normal end gives the tool's own code; a signal gives 128 plus its number, so SIGKILL (9) gives
// 137; anything else gives -1.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// stdin, stdout and stderr all go to /dev/null, so the tool shows nothing; posix_spawnp searches
// PATH for command[0]; -1 means the spawn failed.
pid_t spawnHidden(const std::vector<std::string>& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits until the process has ended (true) or the deadline has passed
// (false), without polling; false at once where the system cannot tell.
bool awaitExit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // Where pidfd_open is missing or fails, this returns false at once and runMergeTool falls back
  // to its polling loop.
  const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) return false;
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{pidFd, POLLIN, 0};
    // The timeout is capped at 2^30 ms to fit poll's int; EINTR loops and recomputes the time
    // left.
    const int ready = ::poll(&watch, 1, int(std::min<long long>(left.count(), 1 << 30)));
    if (ready > 0) {
      ended = true;
      break;
    }
    if (ready < 0 && errno != EINTR) break;
  }
  ::close(pidFd);
  return ended;
}

}  // namespace

ToolRun runMergeTool(const std::string& appDir, const std::string& tool, const std::string& file,
                     int timeoutSeconds) {
  ToolRun run;
  const std::string program = fs::includeTrailingSlash(appDir) + "Tools/" + tool;
  // A missing tool or a failed spawn leaves started false, which describeToolFailure reports as
  // not started.
  if (!fs::fileExists(program)) return run;
  pid_t pid = spawnHidden(process::commandFor(program, {file}));
  if (pid < 0) return run;
  run.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  if (awaitExit(pid, deadline)) {
    int status = 0;
    pid_t done;
    // The pidfd said the process ended, so this blocking waitpid only reaps it, retried on EINTR.
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done == pid) run.exitCode = exitCodeOf(status);
    return run;
  }
  // Reached when no pidfd was available or the deadline passed; pauses go 1, 2, 4 … 32 ms and then
  // stay at 50 ms.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.exitCode = exitCodeOf(status);
      return run;
    }
    // Any other waitpid error ends the run with neither an exit code nor timedOut set.
    if (done < 0 && errno != EINTR) return run;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.timedOut = true;
      return run;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

std::string describeToolFailure(const std::string& tool, const std::string& file, const ToolRun& run) {
  // Checked in order: success gives an empty text, then not started, then timed out, then the exit
  // code.
  if (run.succeeded()) return {};
  if (!run.started) return fillText(lang(792, "%s could not be started (%s)"), {tool, file});
  if (run.timedOut) return fillText(lang(793, "%s did not finish in time and was stopped (%s)"), {tool, file});
  return fillText(lang(794, "%s ended with exit code %s (%s)"), {tool, std::to_string(run.exitCode), file});
}

bool deletePlainFile(const std::string& path) {
  std::error_code ec;
  const std::string resolved = fs::resolve(path);
  const auto status = std::filesystem::symlink_status(resolved, ec);
  // A path that is absent or whose status cannot be read counts as already deleted.
  if (ec || !std::filesystem::exists(status)) return true;
  // A link goes itself; its target keeps its mode and attributes.
  if (std::filesystem::is_symlink(status)) return std::filesystem::remove(resolved, ec) && !ec;
  fs::setAttributes(path, fs::AttrArchive);
  return fs::deleteFile(path);
}

bool deleteFolder(const std::string& path) {
  std::error_code ec;
  const std::string folder = fs::excludeTrailingSlash(fs::resolve(path));
  // An absent folder counts as removed.
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return true;
  return fs::removeTree(folder);
}

std::string packNextPatch(const std::string& base, const std::string& patchFolder, const std::string& folder,
                          TModRecordWriter& records, RunReport& report,
                          const std::function<std::string(const std::string&, const std::string&)>& statusText) {
  // Exhausted means every candidate name is taken; an empty return tells the caller nothing was
  // packed.
  PatchNameResult next = FindNextPatchName(base + ".pa", patchFolder);
  if (next.Exhausted) {
    report.message(MessageLevel::Error, fillText(lang(795, "No free patch name for %s in %s"), {base, patchFolder}));
    return {};
  }
  const std::string patch = patchFolder + next.NextPatchName;
  report.status(statusText(next.PatchBaseName, next.NextPatchName));
  // Packed complete beside the patch folder first, recorded, then moved
  // into place; another program may take the name meanwhile: its file stays.
  const std::string staged = StagedPathOf(patch);
  const std::string staging = fs::extractFilePath(staged);
  try {
    if (!fs::directoryExists(staging) && !fs::createDirectory(staging))
      throw std::system_error(errno, std::generic_category(), fillText(lang(782, "Cannot create the folder %s"), {staging}));
    deletePlainFile(staged);  // left by a run that was cut off
    // The packer's own messages go to a throwaway report; only a thrown failure reaches the
    // caller's report.
    vks::RunReport quiet;
    vks::pak::PakWriter::PackFolder(vks::fs::resolve(folder), staged, quiet, 0, vks::pak::PakWriter::VolumePlacement::New);
  } catch (const std::exception& e) {
    report.message(MessageLevel::Error, fillText(lang(796, "Cannot pack %s: %s"), {patch, e.what()}));
    // The staging folder goes on failure too, so nothing partial stays beside the patch folder.
    deleteFolder(staging);
    return {};
  }
  // One path is placed, so element 0 tells whether it moved; the callback reports the errno text
  // of a failed move.
  const bool placed = PlaceStagedFiles(records, {patch}, [&](size_t, int error) {
    report.message(MessageLevel::Error, fillText(lang(796, "Cannot pack %s: %s"), {patch, std::strerror(error)}));
  })[0];
  deleteFolder(staging);
  return placed ? patch : std::string();
}

}  // namespace vks::mods
