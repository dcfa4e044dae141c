/*
 * Builds a small converter dialog whose object name, caption, input label and file filter come
 * from a ConverterKind. BuildConverterWindow creates the controls and a layout that keeps the
 * window fixed to the size its texts need, centred on the primary screen. The constructor connects
 * Browse and Convert and then sets the captions from the language lines. The free functions shared
 * by converters let the user pick an existing input file, bring a visible converter window back
 * from minimised, and report a conversion by its output path.
 */
#include "launcher/tools/ConverterWindow.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/Controls.h"
#include "common/FileRoutines.h"
#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/tools/ToolStart.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

namespace {

struct ConverterWindowParts {
  QFrame* panel;
  QLabel* label1;
  QLabel* label2;
  QLineEdit* edit1;
  QPushButton* button1;
  QPushButton* button3;
};

// Builds the panel with its labels, edit field and buttons on window.
ConverterWindowParts BuildConverterWindow(QDialog* window, const char* objectName, const char* caption) {
  window->setObjectName(objectName);
  window->setWindowTitle(caption);
  // Value-initialised, so every pointer is null until it is created below.
  ConverterWindowParts p{};
  p.panel = new QFrame(window);
  p.panel->setObjectName("Panel1");
  p.panel->setFrameShape(QFrame::StyledPanel);
  p.label1 = new QLabel(p.panel);
  p.label1->setObjectName("Label1");
  p.edit1 = new QLineEdit(p.panel);
  p.edit1->setObjectName("Edit1");
  p.edit1->setMinimumWidth(330);
  p.button1 = new QPushButton(p.panel);
  p.button1->setObjectName("Button1");
  // With auto-default off, Browse does not take Enter when it has focus, so Enter stays with the
  // default Convert button.
  p.button1->setAutoDefault(false);
  p.button1->setMinimumWidth(90);
  p.label2 = new QLabel(p.panel);
  p.label2->setObjectName("Label2");
  p.button3 = new QPushButton(p.panel);
  p.button3->setObjectName("Button3");
  p.button3->setDefault(true);  // Enter in the field converts
  p.button3->setMinimumWidth(140);

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(p.edit1, 1);
  fileRow->addWidget(p.button1);
  auto* convertRow = new QHBoxLayout;
  convertRow->addStretch();
  convertRow->addWidget(p.button3);
  convertRow->addStretch();
  auto* inside = new QVBoxLayout(p.panel);
  inside->setContentsMargins(12, 8, 12, 8);
  inside->addWidget(p.label1);
  inside->addLayout(fileRow);
  inside->addWidget(p.label2);
  inside->addLayout(convertRow);
  auto* outside = new QVBoxLayout(window);
  outside->setContentsMargins(4, 4, 4, 4);
  outside->addWidget(p.panel);
  // As wide as its texts need (translations differ), never resized by hand.
  outside->setSizeConstraint(QLayout::SetFixedSize);
  // The size is settled before centring, so the computed centre matches the final window.
  window->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->geometry().center() - window->rect().center());
  return p;
}

}  // namespace

ConverterForm::ConverterForm(QWidget* owner, const ConverterKind& kind) : QDialog(owner), kind_(kind) {
  const ConverterWindowParts parts = BuildConverterWindow(this, kind.objectName, kind.caption);
  Panel1 = parts.panel;
  Label1 = parts.label1;
  Label2 = parts.label2;
  Edit1 = parts.edit1;
  Button1 = parts.button1;
  Button3 = parts.button3;
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  FormCreate();
}

void ConverterForm::FormCreate() {
  Button1->setText(QString::fromStdString(GetLangLine(LangName, 101, "Browse")));
  Button3->setText(QString::fromStdString(GetLangLine(LangName, 54, "Convert")));
  Label2->setText(
      QString::fromStdString(GetLangLine(LangName, 58, "Destination file will be located in the same directory")));
  Label1->setText(QString::fromStdString(GetLangLine(LangName, kind_.inputLabel)));
}

void ConverterForm::Button1Click() { ChooseConverterInput(Edit1, kind_.inputFilter); }

void ChooseConverterInput(QLineEdit* edit, const std::string& filter) {
  vks::dialogs::FileRequest request;
  request.filter = filter;
  // The chooser starts in the current folder and accepts only existing files; a cancel returns an
  // empty path, which leaves the edit field unchanged.
  request.initialDir = CurrentFolder();
  request.mustExist = true;
  const std::string chosen = vks::dialogs::provider().chooseFile(request);
  if (!chosen.empty()) ShowPath(edit, chosen);
}

void BringConverterWindowBack(QDialog* window) {
  if (!window->isVisible()) return;
  // Only the minimised bit is cleared; other state bits such as maximised are kept. A hidden
  // window is left hidden.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
}

void ReportConversion(const std::string& result, const std::string& expected) {
  // An empty result path means the expected file was not written.
  if (result.empty()) {
    std::string text = replaceSub(GetLangLine(LangName, 410, "Conversion failed: %s was not written."), "%s", expected);
    const std::string toolSaid = LastOutputLine(ToolProcessInfo.output);
    // The tool's last output line, when there is one, is appended on a new line to explain the
    // failure.
    if (!toolSaid.empty()) text += "\r\n" + toolSaid;
    vks::dialogs::showMessage(text);
    return;
  }
  vks::dialogs::showMessage(GetLangLine(LangName, 52, "Convertation completed !"));
  // On success the new file is selected in the file manager after the message is dismissed.
  vks::shell::actions().selectInFileManager(result);
}
