/*
 * Closing by done() or by a close event calls FormClose, except while a run is going.
 */
#include "common/RunDialog.h"

#include <QCloseEvent>

#include "common/GuardedConnect.h"

namespace vks {

void RunDialog::done(int result) {
  if (Running_) return;
  runGuarded(this, [this] { FormClose(); });
  QDialog::done(result);
}

void RunDialog::closeEvent(QCloseEvent* event) {
  if (Running_) {
    event->ignore();
    return;
  }
  // A shown dialog reaches FormClose through done() instead, as QDialog::closeEvent rejects it.
  if (!isVisible()) runGuarded(this, [this] { FormClose(); });
  QDialog::closeEvent(event);
}

}  // namespace vks
