#pragma once
// The launcher's main window.
#include <QMainWindow>
#include <string>

#include "common/Controls.h"
#include "launcher/LauncherGlobals.h"

class QAction;
class QLineEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QFrame;
namespace vks::mods {
struct ParkingResult;
struct RemovalResult;
}  // namespace vks::mods

class TVKS_Main_Form : public QMainWindow {
public:
  // Runs FormCreate, the whole start-up sequence.
  explicit TVKS_Main_Form(QWidget* parent = nullptr);

  // Published helpers that the other windows call through VKS_Main_Form.
  std::string GetLangLine(const std::string& section, int id, const std::string& def) const;
  std::string replaceSub(const std::string& s, const std::string& oldPattern, const std::string& newPattern) const;
  // Next free patch archive name of FileName's base in Folder (blank: the
  // game's Data folder): sets NextPatchName and PatchBaseName.
  void checkp0x(const std::string& FileName, const std::string& Folder);
  std::string GetInetPage(const std::string& URL) const;

  // Caption set: rows firstRow..34 of the table; exitId is the id of the
  // second "Close" row (98 for the English menu item, 89 elsewhere).
  void ApplyCaptions(int firstRow, int exitId);
  void UpdateIntegrateButton();
  // The controls a long run switches off and on again (TMainWindowRun does both).
  void DisableMainControls();
  void EnableMainControls();
  // Runs under way (TMainWindowRun); the window does not close while one goes.
  int RunDepth = 0;

  // Handlers.
  void FormCreate();
  void FormShow();
  void CheckListBox1Click();
  void CheckListBox1MouseUp();
  void CheckListBox1MouseDown();
  void Button1Click();  // "Prepare game"
  void Button2Click();
  // The last Button2Click removed everything recorded (or nothing was).
  bool LastRemovalFinished = false;
  void Button7Click();
  void Deletecurrentlyselectedmod1Click();
  // After a removal (Button2Click's or the integration run's): notes
  // LastRemovalFinished, tells the outcome and hides Label4.
  void ShowRemovalOutcome(const vks::mods::RemovalResult& result);
  // After the integration run's savegame parking: names the savegames not
  // moved and hides Label4.
  void ShowParkingOutcome(const vks::mods::ParkingResult& result);
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void QuitfromVKSafterlaunchingofgamefromStarter1Click();
  void Exit1Click();
  void English1Click();
  void Russian1Click();
  void Deutch1Click();
  void Ukrainian1Click();
  void Languages1Click();
  void InternetMoDsDB1Click();
  void K3Pathlocation1Click();
  void Askontheforum1Click();
  void Image2Click();
  void Image3Click();
  void Label7Click();
  void RichEdit1URLClick(const std::string& url);
  void Updatenow1Click();
  void Checkforupdatesonstartup1Click();
  // Tool windows of the tools menu.
  void K3Pak1Click();
  void K3PakDirVisual1Click();
  void OrvexTabtoCSVconverter1Click();
  void OrvexCSVtoTABconverter1Click();
  void Button9Click();
  void IniEditing1Click();
  void CustomFontInstaller1Click();
  void SaveManager1Click();
  void Selectotherskin1Click();
  void Generatedetailedreport1Click();
  // Something is dragged over the window: the status bar repaints; no drop.
  void FormDragOver();

  // Designed components.
  QFrame* Panel1;
  QFrame* Panel2;
  TImage* Image1;  // mod picture
  TImage* Image2;  // logos
  TImage* Image3;
  TImage* Image4;  // built-in background picture
  TImage* Image5;  // skin picture
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;  // launcher version
  TCheckListBox* CheckListBox1;
  QTextEdit* RichEdit11;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* Button7;
  QPushButton* Button9;
  QProgressBar* ProgressBar1;
  TStatusBar* StatusBar1;

  QMenuBar* MainMenu1;
  QAction* English1;
  QAction* Russian1;
  QAction* Deutch1;
  QAction* Ukrainian1;
  QMenu* Tools1;
  QAction* K3Pak1;
  QAction* K3PakDirVisual1;
  QAction* OrvexTabtoCSVconverter1;
  QAction* OrvexCSVtoTABconverter1;
  QAction* CustomFontInstaller1;
  QAction* IniEditing1;
  QMenu* Options1;
  QAction* K3Pathlocation1;
  QAction* Selectotherskin1;
  QAction* SaveManager1;
  QMenu* Checkforupdates1;
  QAction* Checkforupdatesonstartup1;
  QAction* Updatenow1;
  QMenu* Other1;
  QAction* QuitfromVKSafterlaunchingofgamefromStarter1;
  QAction* Languages1;
  QAction* InternetMoDsDB1;
  QMenu* Help1;
  QAction* Askontheforum1;
  QAction* Generatedetailedreport1;
  QAction* Exit1;
  QMenu* PopupMenu1;
  QAction* Deletecurrentlyselectedmod1;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateComponents();
  void CreateMenus();
  void ConnectHandlers();
  void SwitchLanguage(const std::string& name, int exitId);

  // Start-up steps; false means the program ends and no further step runs.
  bool StartupSingleInstance();
  void StartupReadmeView();
  void StartupFolders();
  void StartupRestoreSaveRedirect();
  bool StartupWriteTest();
  bool StartupSettingsFiles();
  void StartupLanguage();
  bool StartupTools();
  void StartupModFolder();
  void StartupBackground();
  bool StartupGameLocation();
  void StartupModScan();
  void StartupSaveGamesFolder();
  void StartupRecords();
  void StartupInstalledMarks();
  void StartupQuitAfterLaunchMark();
  void StartupSkinLayout();
  bool StartupUpdateCheck();
  // Finishes or undoes a cut-off update; one that can not be finished is reported.
  void StartupUpdateRecovery();
  // Starts vks_updater.exe and ends the launcher; false when it is missing.
  bool HandOffToUpdater();
  void RestartAfterGamePathWindow();
  void RestartAfterDeletingMods();

  bool deletingMods_ = false;  // Deletecurrentlyselectedmod1Click calls the removal

  // Shows the selected mod's picture and description; unless again, only
  // when they are not shown yet.
  void ShowSelectedMod(bool again);
  void ShowModFiles(int index);
  int shownMod_ = -1;  // the mod whose files are shown
};
