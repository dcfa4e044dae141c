#pragma once
// The language window: any section of the language file can be chosen.
#include <QDialog>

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

extern TLang_Manager_form* Lang_Manager_form;
