#pragma once
// A dialog with a long run of its own (an extraction, a pack). While the run
// goes on, no way of closing the dialog gets through; otherwise every way of
// closing it passes FormClose: a shown dialog ends its modal run through
// done(), a hidden one only gets the close event.
#include <QDialog>

class QCloseEvent;

namespace vks {

class RunDialog : public QDialog {
public:
  virtual void FormClose() = 0;
  bool IsRunning() const { return Running_; }

  void done(int result) override;

protected:
  explicit RunDialog(QWidget* owner) : QDialog(owner) {}
  void closeEvent(QCloseEvent* event) override;

  bool Running_ = false;  // the run still needs the dialog and what it shows
};

}  // namespace vks
