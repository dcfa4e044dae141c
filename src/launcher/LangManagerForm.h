#pragma once
// The language window: any section of the language file can be chosen.
#include <QDialog>
#include <QPointer>

class QListWidget;
class QPushButton;

class TLang_Manager_form : public QDialog {
public:
  explicit TLang_Manager_form(QWidget* owner);

  void FormCreate();
  void FormShow();
  void Button1Click();
  void ListBox1DblClick();

  QListWidget* ListBox1;
  QPushButton* Button1;

protected:
  void showEvent(QShowEvent* event) override;
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TLang_Manager_form> Lang_Manager_form;
