#pragma once
// The TAB-to-text front end: converts one table with OrvexTAB for the user
// (ToolInteractive true), or, driven unshown by a caller outside the menus
// (ToolInteractive false), turns a table into its ini form with Pellwick. The
// integration run does not drive it: the core's string-table merge runs
// Pellwick itself.
#include <QPointer>

#include "launcher/tools/ConverterWindow.h"

class TTab_to_CSV_form : public ConverterForm {
public:
  explicit TTab_to_CSV_form(QWidget* owner = nullptr);

  void Button3Click() override;  // Convert
  void FormClose();
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TTab_to_CSV_form> Tab_to_CSV_form;
