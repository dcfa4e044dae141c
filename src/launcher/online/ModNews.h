#pragma once
#include <QDialog>
#include <QPointer>

class TModNews_Form : public QDialog {
public:
  explicit TModNews_Form(QWidget* owner = nullptr);
};

// Null once the window is gone (renewed with renewWindow, see WindowLifetime.h).
extern QPointer<TModNews_Form> ModNews_Form;
