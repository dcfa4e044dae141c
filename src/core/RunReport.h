#pragma once
// The one channel through which a long run reports: steps of progress, a
// status text, messages with their level, and a cancel flag the caller may
// set. Runs call it on the thread that started them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vks {

enum class MessageLevel { Error = 1, Warning = 2, Hint = 3 };

class RunReport {
public:
  virtual ~RunReport() = default;
  // A new stage of total steps (0: unknown); progress starts again at 0.
  virtual void begin(uint64_t total) { (void)total; }
  // count more steps done.
  virtual void step(uint64_t count = 1) { (void)count; }
  // What the run does now, for a status line.
  virtual void status(const std::string& text) { (void)text; }
  // The item being worked on now (a mod's name, a file), for a label beside
  // the progress; empty when the work on it is done.
  virtual void subject(const std::string& name) { (void)name; }
  virtual void message(MessageLevel level, const std::string& text) { (void)level; (void)text; }
  // Work goes on that moves none of this report's progress (an unpack after
  // its download): a window lets its events run, so that it paints and its
  // Cancel can be clicked.
  virtual void working() {}

  // Asks the run to stop at its next step; runs check cancelled() and end
  // early, leaving what they wrote complete.
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

private:
  std::atomic<bool> cancelled_{false};
};

// A report that keeps everything it is told: for callers that show the
// outcome at the end, and for tests.
class RecordedRunReport : public RunReport {
public:
  void begin(uint64_t total) override { total_ = total; done_ = 0; }
  void step(uint64_t count) override { done_ += count; }
  void status(const std::string& text) override { statuses_.push_back(text); }
  void subject(const std::string& name) override { subjects_.push_back(name); }
  void message(MessageLevel level, const std::string& text) override { messages_.emplace_back(level, text); }

  uint64_t total() const { return total_; }
  uint64_t done() const { return done_; }
  const std::vector<std::string>& statuses() const { return statuses_; }
  const std::vector<std::string>& subjects() const { return subjects_; }
  const std::vector<std::pair<MessageLevel, std::string>>& messages() const { return messages_; }
  int count(MessageLevel level) const {
    int n = 0;
    for (const auto& m : messages_) n += m.first == level;
    return n;
  }

private:
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  std::vector<std::string> statuses_;
  std::vector<std::string> subjects_;
  std::vector<std::pair<MessageLevel, std::string>> messages_;
};

// Passes steps and status on to another report and hands each message to a
// function (to prefix, count or route it); the outer report's cancel flag
// holds for this one too.
class ForwardedReport : public RunReport {
public:
  using MessageSink = std::function<void(MessageLevel, const std::string&)>;
  ForwardedReport(RunReport& outer, MessageSink sink) : outer_(outer), sink_(std::move(sink)) {
    if (outer_.cancelled()) cancel();
  }
  void begin(uint64_t total) override { outer_.begin(total); }
  void step(uint64_t count) override {
    outer_.step(count);
    if (outer_.cancelled()) cancel();
  }
  void status(const std::string& text) override { outer_.status(text); }
  void subject(const std::string& name) override { outer_.subject(name); }
  void message(MessageLevel level, const std::string& text) override { sink_(level, text); }

private:
  RunReport& outer_;
  MessageSink sink_;
};

}  // namespace vks
