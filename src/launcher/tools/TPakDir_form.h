#pragma once
#include <QDialog>

class TPakDir_form : public QDialog {
public:
  explicit TPakDir_form(QWidget* owner = nullptr);
};

extern TPakDir_form* PakDir_form;
