#pragma once
#include <QDialog>

class TPAK_Viewer_Form : public QDialog {
public:
  explicit TPAK_Viewer_Form(QWidget* owner = nullptr);
};

extern TPAK_Viewer_Form* PAK_Viewer_Form;
