/*
 * Builds the cheat and hot-key panel and fills it as soon as it is constructed. FormCreate first
 * locates configuser.xml; when that file is unusable it shows the reason and stops, so Opened()
 * stays false. Otherwise it sets the captions, re-applies the debug-key state, fills the type
 * filter and calls Panel1Enter. Panel1Enter rebuilds both lists and the row vectors cheatRows_ and
 * hotKeyRows_ from the three sources. The click handlers index those vectors by list row, so each
 * list must always be refilled together with its vector.
 */
#include "launcher/tools/Cheat_Pannel_form.h"

#include <algorithm>

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "common/Controls.h"
#include "common/FileRoutines.h"
#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "core/game/DebugKeys.h"
#include "core/game/GameConfigDir.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

QPointer<TCheat_Pannel_form> Cheat_Pannel_form;

namespace {

// Texts of the lists' files are shown as the mod list shows names: UTF-8, or
// else one letter per byte, never U+FFFD.
QString shownText(const std::string& stored) {
  // Stored CRLF line ends become single newlines before the text goes into a read-only memo.
  return TextOfBytes(vks::game::cheatDescriptionText(stored)).replace("\r\n", "\n");
}

// Row k of the box shows rows[k], which is the mapping ListBox1Click and ListBox2Click rely on
// when they turn a list row into an index.
void fillListBox(QListWidget* box, const std::vector<vks::game::CheatRow>& rows) {
  box->clear();
  QStringList texts;
  texts.reserve(int(rows.size()));
  for (const auto& row : rows) texts << TextOfBytes(row.text);
  box->addItems(texts);
}

}  // namespace

TCheat_Pannel_form::TCheat_Pannel_form(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Cheat_Pannel_form");
  setWindowTitle("Cheat's Panel");
  setFixedSize(780, 520);
  Panel1 = vks::makeControl<QFrame>(this, "Panel1", {4, 4, 772, 512});
  Panel1->setFrameShape(QFrame::StyledPanel);
  CheckBox1 = new QCheckBox("Enable game debug-keys", Panel1);
  CheckBox1->setGeometry(12, 8, 370, 24);
  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setGeometry(390, 8, 370, 24);
  Label2 = new QLabel(Panel1);
  Label2->setGeometry(12, 40, 370, 20);
  ListBox1 = vks::makeControl<QListWidget>(Panel1, "ListBox1", {12, 62, 370, 220});
  Label3 = new QLabel(Panel1);
  Label3->setGeometry(390, 40, 370, 20);
  ListBox2 = vks::makeControl<QListWidget>(Panel1, "ListBox2", {390, 62, 370, 220});
  Label4 = new QLabel(Panel1);
  Label4->setGeometry(12, 290, 370, 20);
  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setReadOnly(true);
  Memo1->setGeometry(12, 312, 370, 140);
  Memo2 = new QPlainTextEdit(Panel1);
  Memo2->setReadOnly(true);
  Memo2->setGeometry(390, 312, 370, 140);
  // Sized to its text, so the lime background shows only behind a note.
  Label1 = vks::makeControl<QLabel>(Panel1, "Label1", {12, 466, 0, 24});
  Label1->setAutoFillBackground(true);
  Label1->setStyleSheet("background-color: lime;");
  Button1 = new QPushButton("Close", Panel1);
  Button1->setGeometry(640, 462, 120, 32);
  vks::connectHandler(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  // Both clicks and row changes call the same handler, so moving with the keys and clicking the
  // current row again both act on the row.
  vks::connectHandler(ComboBox1, &QComboBox::currentTextChanged, this, [this] { ComboBox1Change(); });
  vks::connectHandler(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  vks::connectHandler(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
  vks::connectHandler(ListBox2, &QListWidget::itemClicked, this, [this] { ListBox2Click(); });
  vks::connectHandler(ListBox2, &QListWidget::currentRowChanged, this, [this] { ListBox2Click(); });
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Opened() reports FormCreate's result; opened_ keeps its false default unless FormCreate
  // returns true.
  vks::runGuarded(this, [this] { opened_ = FormCreate(); });
}

vks::game::CheatListSources TCheat_Pannel_form::sources() const {
  return {AppDir + "FanMods/", AppDir + "VKS_BASECheats_List.ini", AppDir + "VKS_BASEHotKeys_List.ini"};
}

bool TCheat_Pannel_form::FormCreate() {
  configUserXml_ = vks::game::configUserXml(vks::game::GameConfigDir());
  // NoFileReason gives an empty text when the file is usable; any other text stops the opening
  // before a single control is filled.
  if (const std::string why = NoFileReason(configUserXml_); !why.empty()) {
    vks::dialogs::showMessage(configUserXml_ + " - Not found ! (" + why + ")");
    return false;
  }
  CheckBox1->setText(QString::fromStdString(GetLangLine(LangName, 40, "Enable game debug-keys")));
  Label2->setText(QString::fromStdString(GetLangLine(LangName, 41, "Select needed cheat to copy it to clipboard :")));
  Label3->setText(QString::fromStdString(GetLangLine(LangName, 42, "Select Hot-Key to read about it :")));
  Label4->setText(QString::fromStdString(GetLangLine(LangName, 43, "Description :")));
  if (VKS_Main_Form) Button1->setText(VKS_Main_Form->Button6->text());

  if (vks::game::debugKeysEnabled(configUserXml_)) {
    CheckBox1->setChecked(true);
    CheckBox1Click();  // writes the bindings again
  }
  {
    // Without the blocker, every clear and add would emit currentTextChanged and rerun
    // Panel1Enter; this way the lists are filled once, at the end of FormCreate.
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItem(QString::fromStdString(vks::game::CheatFilterAll));
    for (const std::string& item : vks::game::cheatTypeItems(sources()))
      ComboBox1->addItem(TextOfBytes(item), QByteArray::fromStdString(item));
    ComboBox1->setCurrentIndex(0);
  }
  Panel1Enter();
  return true;
}

void TCheat_Pannel_form::Panel1Enter() {
  // filling_ stays set while the boxes are cleared and refilled, so row-change signals raised by
  // clear() cannot reach the click handlers while the row vectors are being replaced.
  filling_ = true;
  const auto src = sources();
  hotKeyRows_ = vks::game::fillHotKeyRows(src);
  fillListBox(ListBox2, hotKeyRows_);
  Memo2->clear();
  const std::string chosen = chosenType();
  // All types are listed only when the first item is selected with its text unchanged; typing over
  // it filters by the typed text instead.
  const bool allTypes = ComboBox1->currentIndex() == 0 && chosen == vks::game::CheatFilterAll;
  // The empty check keeps substr(1) from being called on an empty string, which would throw
  // std::out_of_range.
  cheatRows_ = vks::game::fillCheatRows(src, allTypes, chosen.empty() ? chosen : chosen.substr(1));
  fillListBox(ListBox1, cheatRows_);
  Memo1->clear();
  filling_ = false;
}

// The filter's type as its list file has it while an item is shown, else as typed.
std::string TCheat_Pannel_form::chosenType() const {
  const int index = ComboBox1->currentIndex();
  // The item's stored bytes are used only while its shown text is unchanged. For example,
  // selecting item 2 and then typing one letter makes the texts differ, so the typed text is
  // returned.
  if (index > 0 && ComboBox1->itemText(index) == ComboBox1->currentText())
    return ComboBox1->itemData(index).toByteArray().toStdString();
  return ComboBox1->currentText().toStdString();
}

void TCheat_Pannel_form::ComboBox1Change() { Panel1Enter(); }

void TCheat_Pannel_form::ListBox1Click() {
  const int row = ListBox1->currentRow();
  // The row can be -1 when nothing is selected, or lie beyond the vector during a refill; both
  // cases are ignored.
  if (filling_ || row < 0 || size_t(row) >= cheatRows_.size()) return;
  const auto& cheat = cheatRows_[size_t(row)];
  // Rows that are separators or have no value leave the memo, the clipboard and the note as they
  // were.
  if (cheat.value().empty() || cheat.separator()) return;
  Memo1->setPlainText(shownText(cheat.description));
  QGuiApplication::clipboard()->setText(TextOfBytes(cheat.value()));
  // The note quotes the text read back from the clipboard, so it shows what was actually placed
  // there.
  Label1->setText("\"" + QGuiApplication::clipboard()->text() +
                  QString::fromStdString(GetLangLine(LangName, 39, "\" copied into clipboard !")));
  // The note's width is capped so it stops short of the Close button. For example, with Button1 at
  // x 640 and Label1 at x 12, the cap is 640 − 24 = 616, so the label ends at 628 and leaves a 12
  // px gap.
  Label1->resize(std::min(Label1->sizeHint().width(), Button1->x() - 2 * Label1->x()), Label1->height());
}

void TCheat_Pannel_form::ListBox2Click() {
  const int row = ListBox2->currentRow();
  if (filling_ || row < 0 || size_t(row) >= hotKeyRows_.size()) return;
  const auto& hotKey = hotKeyRows_[size_t(row)];
  if (hotKey.value().empty() || hotKey.separator()) return;
  Memo2->setPlainText(shownText(hotKey.description));
}

void TCheat_Pannel_form::CheckBox1Click() {
  const bool on = CheckBox1->isChecked();
  std::string why;
  // When the file cannot be changed, the tick goes back to its previous state and the error names
  // the file and the reason.
  if (!vks::game::switchDebugKeys(configUserXml_, on, &why)) {
    const QSignalBlocker block(CheckBox1);
    CheckBox1->setChecked(!on);
    vks::dialogs::showError(
        replaceSub(GetLangLine(LangName, 440, "The debug keys could not be changed in %s:"), "%s", configUserXml_) +
        " " + why);
  }
}

void TCheat_Pannel_form::Button1Click() { close(); }

void TCheat_Pannel_form::FormClose() {
  if (VKS_Main_Form) VKS_Main_Form->Button9->setEnabled(true);
}

void TCheat_Pannel_form::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // FormClose runs only when the close was accepted, so the main form's Button9 is enabled again
  // only when the panel really closes.
  if (event->isAccepted()) vks::runGuarded(this, [this] { FormClose(); });
}
