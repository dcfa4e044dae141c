/*
 * Builds the archive viewer's log window: a read-only, non-wrapping text area that fills the
 * dialog in the window colour. The dialog is centred on the main window each time it is shown.
 */
#include "launcher/tools/LogDlg.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"

QPointer<TPAK_Viewer_dlgLog> PAK_Viewer_dlgLog;

TPAK_Viewer_dlgLog::TPAK_Viewer_dlgLog(QWidget* owner) : QDialog(owner) {
  setObjectName("PAK_Viewer_dlgLog");
  setWindowTitle("Log");
  setMinimumSize(320, 240);
  resize(560, 320);
  redLog = new QPlainTextEdit(this);
  redLog->setObjectName("redLog");
  redLog->setReadOnly(true);
  redLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  redLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  redLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette palette = redLog->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  redLog->setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(redLog);
}

// Centred on the main window each time it is shown.
void TPAK_Viewer_dlgLog::showEvent(QShowEvent* event) {
  if (VKS_Main_Form) {
    QRect main = VKS_Main_Form->frameGeometry();
    // Moving by the difference of the two centres puts them together. For example, main centre
    // (500,400) with a 560×320 dialog, whose rect centre is (279,159), gives top left (221,241).
    move(main.center() - rect().center());
  }
  QDialog::showEvent(event);
}
