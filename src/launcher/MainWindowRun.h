#pragma once
// One long run of the main window (removal, integration): the main
// controls are off from its start to its end, also when it ends with an
// exception; a second run is refused while one is going, and the window
// cannot be closed meanwhile. The run reports through it: ProgressBar1 and
// StatusBar1 move, and paint events are processed while input to the
// program's windows is dropped (see RunInput.h).
//
// A run that another run calls on purpose (the removal when the ticked mods
// are deleted) is nested: it reports like the outer one and leaves the
// controls to it.
#include <QElapsedTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/RunInput.h"
#include "core/RunReport.h"

class TVKS_Main_Form;

class TMainWindowRun : public vks::RunReport {
public:
  explicit TMainWindowRun(TVKS_Main_Form& form, bool nested = false);
  ~TMainWindowRun() override;
  TMainWindowRun(const TMainWindowRun&) = delete;
  TMainWindowRun& operator=(const TMainWindowRun&) = delete;

  // True when another run was going: this one must not start.
  bool Refused() const { return refused_; }

  void begin(uint64_t total) override;
  void step(uint64_t count = 1) override;
  void status(const std::string& text) override;
  // Label5 ("Integrating :") and Label6 with the name while a name is set.
  void subject(const std::string& name) override;
  void message(vks::MessageLevel level, const std::string& text) override;

  const std::vector<std::pair<vks::MessageLevel, std::string>>& Messages() const { return messages_; }

private:
  void paint(bool now);

  TVKS_Main_Form& form_;
  bool refused_ = false;
  bool outermost_ = false;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  int barValue_ = 0;  // ProgressBar1's value, set when the next paint is due
  QElapsedTimer sincePaint_;
  std::unique_ptr<vks::RunInputGuard> input_;  // the outermost run's
  std::vector<std::pair<vks::MessageLevel, std::string>> messages_;
};
