// The mod list, the removal of integrated mods and the start-up steps that
// list the mods, find the savegame folder and mark the installed mods.
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>

#include "common/Application.h"
#include "common/FileRoutines.h"
#include "common/LangLine.h"
#include "common/ShellOpen.h"
#include "core/mods/IntegrationRun.h"
#include "core/mods/ModList.h"
#include "core/mods/ModRecords.h"
#include "core/mods/ModRemoval.h"
#include "core/mods/SavegameParking.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/MainWindowRun.h"
#include "launcher/RichEditURL.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace fs = vks::fs;
namespace mods = vks::mods;

namespace {

// This caps the paths listed in one message. A 21st path and any later ones are replaced by a
// single line of three dots.
constexpr size_t ListedPathsShown = 20;

// A heading and the paths below it, one a line, shortened after a few.
std::string withPaths(const std::string& heading, const std::vector<std::string>& paths) {
  std::string text = heading;
  for (size_t i = 0; i < paths.size() && i < ListedPathsShown; ++i) text += "\n" + paths[i];
  if (paths.size() > ListedPathsShown) text += "\n...";
  return text;
}

// Main/SavWorker is read from vks.ini on each call. Only the exact text On turns savegame parking
// on, and a missing key gives Off.
bool savegameParkingOn() { return LauncherIni->readString("Main", "SavWorker", "Off") == "On"; }

std::string notMovedText(const std::vector<std::string>& paths) {
  return withPaths(GetLangLine(LangName, 363,
                               "These savegames were not moved (a file of the same name is already there, or the "
                               "move failed); they stay where they are:"),
                   paths);
}

// What a removal that could not do everything left behind, for the player.
std::string leftoversText(const mods::RemovalResult& result) {
  // Only the non-empty sections are joined, separated by a blank line. A result with nothing kept,
  // refused or left unmoved yields an empty string.
  std::vector<std::string> parts;
  if (!result.FilesKept.empty())
    parts.push_back(withPaths(GetLangLine(LangName, 361,
                                          "These files of the removed mods could not be deleted; they stay recorded "
                                          "and the next removal tries them again:"),
                              result.FilesKept));
  if (!result.Refused.empty())
    parts.push_back(withPaths(GetLangLine(LangName, 362,
                                          "These lines of fdm.dat do not name a patch of the launcher; their files "
                                          "were not touched:"),
                              result.Refused));
  if (!result.Parking.NotMoved.empty()) parts.push_back(notMovedText(result.Parking.NotMoved));
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "\n\n") + part;
  return text;
}

}  // namespace

void TVKS_Main_Form::StartupModScan() {
  // Unfinished installs are reported first. The error dialog does not stop the scan results from
  // being used below.
  auto scan = mods::ScanModFolders(AppDir);
  if (!scan.Unfinished.empty())
    vks::dialogs::showError(withPaths(GetLangLine(LangName, 720,
                                                  "A mod install that was cut off could not be finished; the next "
                                                  "start tries again:"),
                                      scan.Unfinished));
  // The four lists are cleared together and filled in the same order, so row i of CheckListBox1
  // matches ModPic[i], ModReadme[i] and ModDir[i]. A shownMod_ of -1 makes the next selection load
  // its files.
  shownMod_ = -1;
  ModPic.clear();
  ModReadme.clear();
  ModDir.clear();
  CheckListBox1->clear();
  for (const auto& mod : scan.Mods) {
    ModPic.push_back(mod.Pic);
    ModReadme.push_back(mod.Readme);
    ModDir.push_back(mod.Dir);
    CheckListBox1->addItem(mod.ItemText());
  }
  if (!scan.Unreadable.empty())
    vks::dialogs::provider().show(
        {vks::dialogs::Kind::Warning,
         withPaths(GetLangLine(LangName, 600, "These mod folders could not be read, so their mods are not in the list:"),
                   scan.Unreadable),
         ""});
  // With at least one mod, the first row is selected and the placeholder is not loaded. An empty
  // list shows the placeholder picture only if PlaceholderPicture returns a path.
  if (CheckListBox1->count() > 0) {
    CheckListBox1->setItemIndex(0);
    return;
  }
  std::string placeholder = mods::PlaceholderPicture(AppDir);
  if (!placeholder.empty()) Image1->setPicture(LoadPicture(placeholder));
}

void TVKS_Main_Form::StartupSaveGamesFolder() {
  // The Main/ChangeSav flag is passed as a bool, together with the game and documents folders, and
  // SaveGamesFolder picks the folder from them.
  SaveGamesDir =
      mods::SaveGamesFolder(LauncherIni->readString("Main", "ChangeSav", "Off") == "On", GameDir, MyDocsPath);
}

// Records left in the savegame folder come back to a launcher folder that
// lost them, and a parking or an integration cut off by a crash is finished.
void TVKS_Main_Form::StartupRecords() {
  // This runs after StartupSaveGamesFolder because the records and parking steps read
  // SaveGamesDir. The interrupted integration is handled before the records are brought back.
  mods::RecoverInterruptedIntegration(AppDir, GameDir);
  mods::BringBackRecords(AppDir, SaveGamesDir, GameDir);
  vks::RunReport quiet;
  // The parking recovery is told whether the file-list record exists in the launcher folder. Its
  // progress goes to a plain RunReport that has no window attached.
  mods::RecoverInterruptedParking(SaveGamesDir, fs::fileExists(AppDir + mods::FileListRecord), quiet);
}

void TVKS_Main_Form::StartupInstalledMarks() {
  std::vector<std::string> items;
  // Item texts are passed in row order, so the indices InstalledItems returns are rows of
  // CheckListBox1.
  for (int i = 0; i < CheckListBox1->count(); ++i) items.push_back(CheckListBox1->itemText(i));
  for (int index : mods::InstalledItems(items, mods::ReadRecordLines(AppDir + mods::ModListRecord)))
    CheckListBox1->setChecked(index, true);
}

void TVKS_Main_Form::CheckListBox1Click() { ShowSelectedMod(true); }

void TVKS_Main_Form::ShowSelectedMod(bool again) {
  Label8->setText(QString::fromStdString("V" + GetFileVersion(Application->ExeName())));
  Label8->adjustSize();
  if (CheckListBox1->count() == 0) return;
  UpdateIntegrateButton();
  const int i = CheckListBox1->itemIndex();
  // The method stops when nothing is selected (-1) or the row has no ModPic entry. Files load
  // again only when again is true or the row differs from shownMod_.
  if (i < 0 || size_t(i) >= ModPic.size()) return;
  if (again || i != shownMod_) ShowModFiles(i);
}

// The picture and the description of a mod of the list.
void TVKS_Main_Form::ShowModFiles(int i) {
  shownMod_ = i;
  ReadmeView->clear();
  // A missing picture falls back to the placeholder. When there is no placeholder, Image1 keeps
  // whatever it showed before.
  if (fs::fileExists(ModPic[i])) {
    Image1->setPicture(LoadPicture(fs::resolve(ModPic[i])));
  } else {
    std::string placeholder = mods::PlaceholderPicture(AppDir);
    if (!placeholder.empty()) Image1->setPicture(LoadPicture(placeholder));
  }
  if (fs::fileExists(ModReadme[i]))
    ReadmeView->LoadFromFile(fs::resolve(ModReadme[i]));
  else
    ReadmeView->setPlainText("None");
}

void TVKS_Main_Form::CheckListBox1MouseUp() { UpdateIntegrateButton(); }
void TVKS_Main_Form::CheckListBox1MouseDown() { UpdateIntegrateButton(); }

void TVKS_Main_Form::Button7Click() {
  // The description as it was read, line breaks as CR LF.
  std::string text = ReadmeView->TextAsRead();
  text = replaceSub(text, "\n", "\r\n");
  std::string url = mods::ExtractURL(text);
  // Only an address on ForumDomain is opened, through AddressToOpen. Any other address, or none,
  // opens ForumModSectionURL.
  if (url.find(ForumDomain) != std::string::npos)
    OpenAddressOrSay(LangName, mods::AddressToOpen(url), true);
  else
    OpenAddressOrSay(LangName, ForumModSectionURL, true);
}

void TVKS_Main_Form::Button2Click() {
  LastRemovalFinished = false;
  // deletingMods_ is passed to the run wrapper. It is true only while
  // Deletecurrentlyselectedmod1Click calls this method inside its own run.
  TMainWindowRun run(*this, deletingMods_);
  if (run.Refused()) return;
  Label4->show();
  Label4->repaint();
  mods::RemovalSettings settings;
  settings.AppDir = AppDir;
  settings.GameDir = GameDir;
  settings.SaveGamesDir = SaveGamesDir;
  settings.SavWorker = savegameParkingOn();
  // This passes the current IntegrationRunning flag, which Button1Click's Removing hook sets to
  // true when the removal is part of an integration.
  settings.IntegrationRunning = IntegrationRunning;
  ShowRemovalOutcome(mods::RemoveIntegratedMods(settings, run));
}

void TVKS_Main_Form::ShowRemovalOutcome(const mods::RemovalResult& result) {
  // LastRemovalFinished follows Finished(), while the message depends on Complete(). The warning
  // built by leftoversText appears whenever neither NothingInstalled nor Complete() holds.
  LastRemovalFinished = result.NothingInstalled || result.Finished();
  if (result.NothingInstalled)
    vks::dialogs::showMessage(GetLangLine(LangName, 65, "There is no any mods from the list, which is installed !"));
  else if (result.Complete())
    vks::dialogs::confirm(GetLangLine(LangName, 62, "Old mods were deleted !"));
  else
    vks::dialogs::provider().show({vks::dialogs::Kind::Warning, leftoversText(result), ""});
  // Label4 is hidden after the dialog call in every branch, ending the Processing display shown by
  // Button2Click or by the Removing hook.
  Label4->hide();
}

void TVKS_Main_Form::ShowParkingOutcome(const mods::ParkingResult& result) {
  if (!result.NotMoved.empty())
    vks::dialogs::provider().show({vks::dialogs::Kind::Warning, notMovedText(result.NotMoved), ""});
  Label4->hide();
}

void TVKS_Main_Form::Deletecurrentlyselectedmod1Click() {
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 300,
                                          "Do you want to delete checked mods from mod-list ? (VKS also will "
                                          "uninstall all mods before deleting !)"),
                              "Zandrel"))
    return;
  if (CheckListBox1->count() == 0) {
    vks::dialogs::showMessage(GetLangLine(LangName, 302, "There is no mods in mod-list !"));
    return;
  }
  {
    TMainWindowRun run(*this);
    if (run.Refused()) return;
    // The flag is set only inside the accepted run. The guard clears it on leaving the block, even
    // if Button2Click or a deletion throws.
    deletingMods_ = true;
    const auto reset = qScopeGuard([this] { deletingMods_ = false; });
    // The integrated mods are removed first, inside a nested TMainWindowRun. The mod folders below
    // are deleted after it returns, whatever the removal left behind.
    Button2Click();
    vks::RunEventPacer pace;  // a big mod folder takes a while: the window paints meanwhile
    for (int i = 0; i < CheckListBox1->count(); ++i) {
      if (!CheckListBox1->checked(i)) continue;
      QListWidgetItem* item = CheckListBox1->item(i);
      // The row is renamed by replacing its first character with = and appending (deleted); it is
      // then unticked and disabled, and its picture and readme paths become none.
      CheckListBox1->setItemText(i, "=" + CheckListBox1->itemText(i).substr(1) + "(deleted)");
      CheckListBox1->setChecked(i, false);
      item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
      ModPic[i] = "none";
      ModReadme[i] = "none";
      ::DelDir(ModDir[i], [&pace] { pace(); });
    }
  }
  vks::dialogs::showMessage(GetLangLine(LangName, 301,
                                        "Mods already deleted ! They will be deleted from mod-list after vks "
                                        "restart. Program will restart now !"));
  // The program ends and starts a new copy, so the next scan builds the list without the deleted
  // folders.
  RestartAfterDeletingMods();
}

void TVKS_Main_Form::RestartAfterDeletingMods() {
  Application->SetTitle("OVKS (closing...)");
  Application->Terminate();
  Application->StartSelf();
}

void TVKS_Main_Form::DisableMainControls() {
  for (QWidget* control : {static_cast<QWidget*>(CheckListBox1), static_cast<QWidget*>(Button1),
                           static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                           static_cast<QWidget*>(Button4), static_cast<QWidget*>(Button5),
                           static_cast<QWidget*>(Button6), static_cast<QWidget*>(Button7)})
    control->setEnabled(false);
  Exit1->setEnabled(false);
  K3Pathlocation1->setEnabled(false);
}

void TVKS_Main_Form::EnableMainControls() {
  for (QWidget* control : {static_cast<QWidget*>(CheckListBox1), static_cast<QWidget*>(Button1),
                           static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                           static_cast<QWidget*>(Button4), static_cast<QWidget*>(Button5),
                           static_cast<QWidget*>(Button6), static_cast<QWidget*>(Button7)})
    control->setEnabled(true);
  Exit1->setEnabled(true);
  K3Pathlocation1->setEnabled(true);
}

void TVKS_Main_Form::closeEvent(QCloseEvent* event) {
  // While RunDepth is above zero, the close request is ignored and the window stays open.
  if (RunDepth > 0) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}
