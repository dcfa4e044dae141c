#include "launcher/online/ModNews.h"

#include <QScreen>

QPointer<TModNews_Form> ModNews_Form;

// An empty window: no controls and no handlers of its own.
TModNews_Form::TModNews_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("ModNews_Form");
  setWindowTitle("ModNews_Form");
  resize(924, 480);
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}
