/*
 * Runs a test function as the user nobody when this process is root. First the tree is chowned to
 * nobody. A forked child then drops its groups, gid and uid, runs the function and writes its text
 * into a pipe. The parent reads that text to the end before reaping the child. Setup failures
 * return texts starting with "child:".
 */
#include "support/OrdinaryUser.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vks::test {

namespace {

constexpr uid_t kNobody = 65534;

// A std::exception becomes text, so its message still reaches the caller.
std::string run(const std::function<std::string()>& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return std::string("threw: ") + e.what();
  }
}

}  // namespace

std::string asOrdinaryUser(const std::string& tree, const std::function<std::string()>& fn) {
  if (::geteuid() != 0) return run(fn);
  if (!tree.empty()) {
    std::error_code ec;
    // lchown changes links, not their targets, so nothing outside the tree is handed over; the
    // tree's own root is done after its entries.
    for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (::lchown(it->path().c_str(), kNobody, kNobody) != 0)
        return "child: cannot hand " + it->path().string() + " over";
    if (ec || ::lchown(tree.c_str(), kNobody, kNobody) != 0) return "child: cannot hand " + tree + " over";
  }
  int ends[2];
  if (::pipe(ends) != 0) return "child: no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "child: no fork";
  if (child == 0) {
    ::close(ends[0]);
    std::string text = "child: still root";
    // Groups go first and gid before uid, because after setuid the process can no longer change
    // them; geteuid confirms the switch took.
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::geteuid() != 0)
      text = run(fn);
    const char* p = text.data();
    for (size_t left = text.size(); left > 0;) {
      ssize_t n = ::write(ends[1], p, left);
      if (n <= 0) ::_exit(2);
      p += n;
      left -= size_t(n);
    }
    ::_exit(0);  // never back into the test runner
  }
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  // End of file comes only once the child exits, since the parent closed its write end; reading
  // before waitpid keeps a long text from blocking the child on a full pipe.
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A killed child, or one that exited 2 after a failed write, gives this text even if part of its
  // output arrived.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child: ended badly (" + std::to_string(status) + ")";
  return text;
}

}  // namespace vks::test
