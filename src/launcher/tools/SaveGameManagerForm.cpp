/*
 * A dialog for the two savegame options kept under [Main] in the launcher ini, "SavWorker" and
 * "ChangeSav". FormCreate fills the captions and ticks each box from its stored "On"/"Off" value.
 * Ok compares the boxes with the stored values and, when one differs and the user agrees, first
 * runs the main window's removal of installed mods under the old settings. It writes the new
 * values and SaveGamesDir only if that removal finished. Unticking the first box needs its own
 * confirmation.
 */
#include "launcher/tools/SaveGameManagerForm.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "core/mods/SavegameOptions.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"

QPointer<TSaveGame_Manager_Form> SaveGame_Manager_Form;

namespace {

// An option missing from the ini reads as "Off", so an unset option starts unticked.
std::string storedOption(const char* key) { return LauncherIni->readString("Main", key, "Off"); }

// A check box does not wrap its caption: break it into lines of at most width pixels.
QString wrapped(const QString& text, const QFontMetrics& metrics, int width) {
  // Splits on single spaces and packs words greedily into lines no wider than width; for example,
  // if "a b" fits but "a b c" does not, the result is "a b\nc".
  QString out, line;
  for (const QString& word : text.split(' ')) {
    const QString candidate = line.isEmpty() ? word : line + ' ' + word;
    // A word that alone is wider than width still gets a line of its own, because the test needs a
    // non-empty line first.
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
      out += (out.isEmpty() ? "" : "\n") + line;
      line = word;
    } else {
      line = candidate;
    }
  }
  // Empty text gives an empty result, since the single empty word leaves both out and line empty.
  return out + (out.isEmpty() ? "" : "\n") + line;
}

constexpr int CaptionWidth = 480;

}  // namespace

TSaveGame_Manager_Form::TSaveGame_Manager_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("SaveGame_Manager_Form");
  setWindowTitle("SaveGame Manager");
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setWordWrap(true);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox2 = new QCheckBox(this);
  CheckBox2->setObjectName("CheckBox2");
  Button1 = new QPushButton("Ok", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(this);
  Button2->setObjectName("Button2");

  // Long captions of some languages wrap instead of being cut.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(CheckBox1);
  layout->addWidget(CheckBox2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  layout->addLayout(buttons);
  setMinimumWidth(520);

  // clicked fires for the user's clicks only, not for setChecked.
  vks::connectHandler(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  FormCreate();
}

void TSaveGame_Manager_Form::FormCreate() {
  Label1->setText(QString::fromStdString(GetLangLine(LangName, 68,
      "There you can disable working with saves, that means that program will not hide old saves during "
      "installing / uninstalling mods")));
  CheckBox1->setText(QString::fromStdString(GetLangLine(LangName, 69, "Enable working with saves")));
  // Only this caption is wrapped by hand; Label1 wraps by itself through setWordWrap.
  CheckBox2->setText(wrapped(QString::fromStdString(GetLangLine(LangName, 72,
      "Change SaveGame path from \"My Documents\", to \"GamePath\\Saves\\\" (If Enabled, it is needed to launch the "
      "game only from starter!)")), CheckBox2->fontMetrics(), CaptionWidth));
  Button2->setText(QString::fromStdString(GetLangLine(LangName, 70, "Cancel")));
  CheckBox1->setChecked(storedOption("SavWorker") == "On");
  CheckBox2->setChecked(storedOption("ChangeSav") == "On");
}

void TSaveGame_Manager_Form::CheckBox1Click() {
  // Only unticking asks; if the user declines, the box is ticked again, and setChecked does not
  // fire clicked, so this handler is not re-entered.
  if (CheckBox1->isChecked()) return;
  if (!vks::dialogs::askYesNo(
          GetLangLine(LangName, 67, "This action is not recomended, do you want to continue ?"), "Zandrel"))
    CheckBox1->setChecked(true);
}

void TSaveGame_Manager_Form::Button1Click() {
  // Either option differing from its stored value counts as a change; with no change, Ok just
  // closes and writes nothing.
  const bool changed = vks::mods::SavegameOptionChanged(CheckBox1->isChecked(), storedOption("SavWorker")) ||
                       vks::mods::SavegameOptionChanged(CheckBox2->isChecked(), storedOption("ChangeSav"));
  if (!changed) {
    close();
    return;
  }
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 50,
          "When you change some of this settings, VKS will uninstall all installed mods. Do you really want save "
          "this settings and uninstall currently installed mods ?"), "Zandrel")) {
    // Declining closes without saving, so the stored options and the installed mods stay as they
    // were.
    close();
    return;
  }
  // The removal runs with the old settings.
  VKS_Main_Form->Button2Click();
  // The removal did not finish (it said why): moving the savegame folder now
  // would strand the savegames parked for what is left.
  if (!VKS_Main_Form->LastRemovalFinished) return;
  const bool changeSav = CheckBox2->isChecked();
  const std::string folder = vks::mods::SaveManagerFolder(changeSav, GameDir, MyDocsPath);
  // ChangeSav and SaveGamesDir are written before SavWorker; all three come only after the removal
  // has run with the old folder.
  LauncherIni->writeString("Main", "ChangeSav", changeSav ? "On" : "Off");
  SaveGamesDir = folder;
  LauncherIni->writeString("Main", "SavWorker", CheckBox1->isChecked() ? "On" : "Off");
  close();
}

void TSaveGame_Manager_Form::Button2Click() { close(); }
