/*
 * Builds the language window: a list of the names in LangList, with the language stored in
 * LauncherIni selected. Ok or a double click takes the selected name as LangName, applies captions
 * to the main window, stores the choice and closes the window.
 */
#include "launcher/LangManagerForm.h"
#include "common/GuardedConnect.h"

#include <QListWidget>
#include <QPushButton>

#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"

QPointer<TLang_Manager_form> Lang_Manager_form;

TLang_Manager_form::TLang_Manager_form(QWidget* owner) : QDialog(owner) {
  setObjectName("Lang_Manager_form");
  setWindowTitle("Language Manager");
  setFixedSize(260, 300);
  ListBox1 = new QListWidget(this);
  ListBox1->setGeometry(10, 10, 240, 240);
  Button1 = new QPushButton("Ok", this);
  Button1->setGeometry(80, 260, 100, 30);
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
  FormCreate();
}

void TLang_Manager_form::FormCreate() {
  ListBox1->clear();
  const std::string stored = LauncherIni->readString("Main", "Language", "English");
  for (const auto& name : LangList) {
    if (name == "none") continue;
    // Each name gets a leading space, which Button1Click strips again with substr(1), so the two
    // must change together.
    ListBox1->addItem(QString::fromStdString(" " + name));
    if (name == stored) ListBox1->setCurrentRow(ListBox1->count() - 1);
  }
}

void TLang_Manager_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  vks::runGuarded(this, [this] { FormShow(); });
}

void TLang_Manager_form::FormShow() { ListBox1->setFocus(); }

void TLang_Manager_form::Button1Click() {
  if (ListBox1->count() == 0) return;
  const auto selection = ListBox1->selectedItems();
  QListWidgetItem* selected = selection.isEmpty() ? nullptr : selection.first();
  // If no item is selected, LangName becomes empty.
  LangName = selected ? selected->text().toStdString().substr(1) : std::string();
  // Captions are applied before the choice is written, and the stored value is the same LangName
  // just applied.
  VKS_Main_Form->ApplyCaptions(1, 89);
  LauncherIni->writeString("Main", "Language", LangName);
  close();
}

void TLang_Manager_form::ListBox1DblClick() { Button1Click(); }
