#include "launcher/tools/LogDlg.h"

TPAK_Viewer_dlgLog* PAK_Viewer_dlgLog = nullptr;

TPAK_Viewer_dlgLog::TPAK_Viewer_dlgLog(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Log");
  resize(480, 320);
}
