#pragma once
// The application object of a GUI program: its title (published for the
// single-instance check of the next program), the terminate request that
// also holds before the message loop runs, and message pumping.
#include <string>

class TApplication {
public:
  const std::string& Title() const { return title_; }
  // Sets the title and publishes it as the caption of the application window.
  void SetTitle(const std::string& title);

  // Tells the application to end; works before and inside the message loop.
  void Terminate();
  bool Terminated() const { return terminated_; }

  void ProcessMessages();

  // The program's own file; tests point it into a prepared launcher folder.
  std::string ExeName() const;
  void SetExeName(const std::string& path) { exeName_ = path; }

  // Starts the program's own file again (through the shell seam).
  void StartSelf();

  // Clears the state between tests.
  void Reset();

private:
  std::string title_;
  std::string exeName_;
  bool terminated_ = false;
};

extern TApplication* Application;
