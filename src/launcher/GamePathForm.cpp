/*
 * The dialog where the user sets the game executable's path: the constructor lays out fixed
 * widgets, wires the four buttons and calls FormCreate for translated texts and the stored path.
 * Browse fills the read-only field from a file chooser. Ok checks the file, asks, stores the path
 * in the settings file and restarts the application. Exit and Cancel close the dialog, Exit also
 * setting RestartHandled.
 */
#include "launcher/GamePathForm.h"
#include "common/Controls.h"
#include "common/GuardedConnect.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "common/Application.h"
#include "common/FileRoutines.h"
#include "common/LangLine.h"
#include "launcher/LauncherGlobals.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

QPointer<TGame_Path_Form> Game_Path_Form;
std::string PathDialogDir;

TGame_Path_Form::TGame_Path_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("Game_Path_Form");
  setWindowTitle("Game Location Settings");
  setFixedSize(520, 140);
  auto* panel = new QFrame(this);
  panel->setGeometry(4, 4, 512, 132);
  panel->setFrameShape(QFrame::StyledPanel);
  Label1 = new QLabel(panel);
  Label1->setGeometry(12, 8, 488, 36);
  Label1->setWordWrap(true);
  Edit1 = new QLineEdit(panel);
  Edit1->setGeometry(12, 50, 488, 24);
  Edit1->setReadOnly(true);
  Button1 = new QPushButton("Ok", panel);
  Button1->setGeometry(12, 88, 110, 30);
  Button2 = new QPushButton("Browse", panel);
  Button2->setGeometry(134, 88, 110, 30);
  Button3 = new QPushButton("Exit", panel);
  Button3->setGeometry(390, 88, 110, 30);
  // Exit and Cancel share one place; FormCreate shows just one of them, chosen by GameExeMissing.
  Button3->hide();
  Button4 = new QPushButton("Cancel", panel);
  Button4->setGeometry(390, 88, 110, 30);
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  vks::connectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  // Centres on the primary screen; without one the dialog keeps its default position.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  FormCreate();
}

void TGame_Path_Form::FormCreate() {
  Label1->setText(QString::fromStdString(GetLangLine(
      LangName, 100, "Enter path to your Orvex.exe file : (after changing path to exe file, VKS will auto restart ! )")));
  Button2->setText(QString::fromStdString(GetLangLine(LangName, 101, "Browse")));
  Button4->setText(QString::fromStdString(GetLangLine(LangName, 70, "Cancel")));
  Button1->setText(QString::fromStdString(GetLangLine(LangName, 103, "Ok")));
  Button3->setText(QString::fromStdString(GetLangLine(LangName, 104, "Exit")));
  Button3->setVisible(GameExeMissing);
  Button4->setVisible(!GameExeMissing);
  // Shows the stored path, or the fallback text when the setting is absent.
  ShowPath(Edit1, LauncherIni->readString("PatchSettings", "Patch", "Not found !"));
}

void TGame_Path_Form::Button1Click() {
  const std::string path = ShownPath(Edit1);
  // A path that is not an existing file is refused before anything is asked or stored.
  if (!vks::fs::fileExists(path)) {
    vks::dialogs::showMessage(GetLangLine(LangName, 4, "Orvex.exe was not found !"));
    return;
  }
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 66, "You want to restart program with new path ?"), "Zandrel"))
    return;
  // The path is written before StartSelf runs, so the new settings are in the file when the
  // application starts again.
  LauncherIni->writeString("PatchSettings", "Patch", path);
  RestartHandled = true;
  Application->Terminate();
  Application->SetTitle("OVKS (closing...)");
  Application->StartSelf();
  close();
}

void TGame_Path_Form::Button2Click() {
  vks::dialogs::FileRequest request;
  request.filter = "Orvex.exe|Orvex.exe";
  // Opens in the folder of the last accepted choice, or the current folder the first time.
  request.initialDir = OpenDialogInitialDir.empty() ? CurrentFolder() : OpenDialogInitialDir;
  request.mustExist = true;
  // Saved before the chooser runs; it becomes the next initial folder only when a file was chosen.
  PathDialogDir = CurrentFolder();
  std::string chosen = vks::dialogs::provider().chooseFile(request);
  if (chosen.empty()) return;
  ShowPath(Edit1, chosen);
  OpenDialogInitialDir = PathDialogDir;
}

void TGame_Path_Form::Button3Click() {
  RestartHandled = true;
  close();
}

void TGame_Path_Form::Button4Click() { close(); }
