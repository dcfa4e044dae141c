#pragma once
#include <QDialog>

class TPAK_Viewer_dlgLog : public QDialog {
public:
  explicit TPAK_Viewer_dlgLog(QWidget* owner = nullptr);
};

extern TPAK_Viewer_dlgLog* PAK_Viewer_dlgLog;
