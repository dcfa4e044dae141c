#pragma once
// The text-to-TAB front end: converts one text table into a table with
// OrvexCSV.
#include <QPointer>

#include "launcher/tools/ConverterWindow.h"

class TCSV_to_TAB_Form : public ConverterForm {
public:
  explicit TCSV_to_TAB_Form(QWidget* owner = nullptr);

  void Button3Click() override;  // Convert
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TCSV_to_TAB_Form> CSV_to_TAB_Form;
