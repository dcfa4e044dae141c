/*
 * Builds a bare dialog with the converter's title and a 480 by 320 size; the global pointer starts
 * null.
 */
#include "launcher/tools/Unit9.h"

TTab_to_CSV_form* Tab_to_CSV_form = nullptr;

TTab_to_CSV_form::TTab_to_CSV_form(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Orvex - Tab to CSV converter");
  resize(480, 320);
}
