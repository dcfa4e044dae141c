#include "launcher/tools/PAK_ViewerUnit.h"

TPAK_Viewer_Form* PAK_Viewer_Form = nullptr;

TPAK_Viewer_Form::TPAK_Viewer_Form(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Orvex - PAK Viewer");
  resize(480, 320);
}
