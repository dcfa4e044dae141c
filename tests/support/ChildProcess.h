#pragma once
// Child processes of a test that end with it.
#include <optional>
#include <string>
#include <sys/types.h>

namespace vks::test {

// A child of the test: SIGKILLed and reaped by end(), or when this goes.
class OwnChild {
public:
  explicit OwnChild(pid_t pid = -1) : pid_(pid) {}
  OwnChild(const OwnChild&) = delete;
  OwnChild& operator=(const OwnChild&) = delete;
  ~OwnChild() { end(); }

  pid_t pid() const { return pid_; }
  void end();

protected:
  pid_t pid_;
};

// /bin/sleep started under another name (a program named like the game), as
// the user given (this one's when none).
class ProgramNamed : public OwnChild {
public:
  explicit ProgramNamed(const std::string& name, std::optional<uid_t> user = std::nullopt);

  // Whether the process list names it under that name, within ten seconds.
  bool waitUntilNamed() const;

private:
  std::string name_;
};

}  // namespace vks::test
