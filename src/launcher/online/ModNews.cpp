#include "launcher/online/ModNews.h"

TModNews_Form* ModNews_Form = nullptr;

TModNews_Form::TModNews_Form(QWidget* owner) : QDialog(owner) {
  setWindowTitle("News");
  resize(480, 320);
}
