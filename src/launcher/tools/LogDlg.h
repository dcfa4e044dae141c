#pragma once
// The archive viewer's log window: the lines of the last open or extraction.
#include <QDialog>
#include <QPointer>

class QPlainTextEdit;

class TPAK_Viewer_dlgLog : public QDialog {
public:
  explicit TPAK_Viewer_dlgLog(QWidget* owner = nullptr);

  QPlainTextEdit* redLog;

protected:
  void showEvent(QShowEvent* event) override;
};

// Null once the window is gone with its owner.
extern QPointer<TPAK_Viewer_dlgLog> PAK_Viewer_dlgLog;
