/*
 * Declares a bare converter dialog type and a raw global pointer to its window.
 */
#pragma once
#include <QDialog>

class TTab_to_CSV_form : public QDialog {
public:
  explicit TTab_to_CSV_form(QWidget* owner = nullptr);
};

extern TTab_to_CSV_form* Tab_to_CSV_form;
