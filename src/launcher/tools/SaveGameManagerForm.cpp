#include "launcher/tools/SaveGameManagerForm.h"

TSaveGame_Manager_Form* SaveGame_Manager_Form = nullptr;

TSaveGame_Manager_Form::TSaveGame_Manager_Form(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Savegame Manager");
  resize(480, 320);
}
