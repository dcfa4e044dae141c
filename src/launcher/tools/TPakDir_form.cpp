#include "launcher/tools/TPakDir_form.h"

TPakDir_form* PakDir_form = nullptr;

TPakDir_form::TPakDir_form(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Orvex - PakDir (Visual)");
  resize(480, 320);
}
