#pragma once
#include <QDialog>

class TSaveGame_Manager_Form : public QDialog {
public:
  explicit TSaveGame_Manager_Form(QWidget* owner = nullptr);
};

extern TSaveGame_Manager_Form* SaveGame_Manager_Form;
