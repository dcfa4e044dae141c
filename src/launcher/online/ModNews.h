#pragma once
#include <QDialog>

class TModNews_Form : public QDialog {
public:
  explicit TModNews_Form(QWidget* owner = nullptr);
  ~TModNews_Form() override;
};

extern TModNews_Form* ModNews_Form;
