/*
 * Helpers for the converter tests. RunProgram forks and execs a program with its standard output
 * and error merged into one pipe, reading until end of file or a 60-second deadline. Tab0Builder
 * appends header and block fields through a ByteWriter, so tests can assemble tables field by
 * field, malformed ones included. TimesOf and ToFileTime read a file's times and turn them into
 * 100 ns ticks since 1601, the unit of table time stamps.
 */
#include "ConverterSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vks::test {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                      Input input) {
  int outPipe[2];
  int inPipe[2];
  if (pipe(outPipe) != 0 || pipe(inPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t pid = fork();
  // In the child, fd 0 becomes the read end of inPipe, and fds 1 and 2 become the write end of
  // outPipe. Every original pipe descriptor is then closed. A failed chdir or execv exits with
  // 127.
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(outPipe[1], 2);
    close(inPipe[0]);
    close(inPipe[1]);
    close(outPipe[0]);
    close(outPipe[1]);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must close its copy of the write end, or read would never see end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  if (input == Input::OneLine) {
    const char line[] = "\n";
    (void)!write(inPipe[1], line, 1);
  }
  // Closing the write end gives the child end of file on standard input, after the one newline in
  // the OneLine case.
  close(inPipe[1]);

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd p{outPipe[0], POLLIN, 0};
    // The 100 ms poll lets the deadline be checked while the child prints nothing. A read of 0
    // means every writer has closed.
    const int ready = poll(&p, 1, 100);
    if (ready > 0) {
      const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, size_t(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << program << " did not end";
      break;
    }
  }
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its status; death by a signal gives 128 plus the signal number, so SIGKILL
  // gives 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string ToolPath(const std::string& name) { return std::string(VKS_TOOLS_DIR) + "/" + name; }

std::string Utf16Le(std::u16string_view text, bool bom) {
  tables::ByteWriter out;
  if (bom) out.write("\xFF\xFE");
  out.writeUnits(text);
  return out.data();
}

Tab0Builder& Tab0Builder::header(uint16_t version, uint16_t format, uint64_t time, uint32_t languages) {
  out_.write("TAB0");
  out_.writeU16(version);
  out_.writeU16(format);
  out_.writeU64(time);
  out_.writeU32(languages);
  return *this;
}

Tab0Builder& Tab0Builder::block(std::u16string_view heading, const std::vector<std::u16string>& values,
                                uint16_t format, int64_t entryCount) {
  const auto f = tables::StringFormat(format);
  tables::WriteBlockMark(out_);
  tables::WriteRawTabString(out_, heading, f);
  // A negative entryCount writes values.size(). Any other count is written as given, so it can
  // disagree with the values that follow.
  out_.writeU32(entryCount < 0 ? uint32_t(values.size()) : uint32_t(entryCount));
  for (const std::u16string& v : values) tables::WriteRawTabString(out_, v, f);
  return *this;
}

Tab0Builder& Tab0Builder::raw(std::string_view bytes) {
  out_.write(bytes);
  return *this;
}

FileTimes TimesOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_mtim, info.st_atim};
}

uint64_t ToFileTime(const timespec& t) {
  // 116444736000000000 is the number of 100 ns ticks from 1601 to 1970. For example, 1700000000 s
  // and 123456700 ns give 17000000000000000 + 1234567 + that offset. Any part below 100 ns is
  // dropped.
  return uint64_t(int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + 116444736000000000LL);
}

}  // namespace vks::test
