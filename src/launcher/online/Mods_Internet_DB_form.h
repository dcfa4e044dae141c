#pragma once
// The database browser: connects to the online mod database with the
// connection text from the site (or the fallback server), lists every active
// mod newest first with the installed ones greyed, shows cached previews and
// keeps the connection alive while it is open.
#include <QDialog>
#include <QPointer>
#include <QTime>

#include <memory>
#include <string>
#include <vector>

#include "common/Controls.h"
#include "core/RunReport.h"
#include "core/online/ModDownload.h"
#include "core/online/MysqlClient.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class TRichEditURL;

class TMods_Internet_DB_form : public QDialog {
public:
  explicit TMods_Internet_DB_form(QWidget* owner = nullptr);
  ~TMods_Internet_DB_form() override;

  // True while a preview or mod download runs.
  bool Downloading() const { return busy_; }
  // True when list item k is a mod the player has (greyed, cannot be ticked).
  bool Installed(int k) const;

  void FormCreate();
  void FormShow();
  void FormClose();
  void CheckBox1Click();
  void Button1Click();
  void Button2Click();
  void Button5Click();
  void Button6Click();
  void Panel1Enter();
  void Timer1Timer();
  void Timer2Timer();
  void RichEditURL1URLClick(TRichEditURL* Sender, const std::string& URL);
  void FormDragOver();
  void Statistic1Click();
  void Moddingnews1Click();
  void CheckListBox1Click();
  void Button3Click();
  void Button4Click();
  void Acceptthisimagetomodwhichalreadyexist1Click();
  void Acceptthisdescriptiontothesameexistingmodinyourmodlist1Click();

  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  TImage* Image1;
  QTextEdit* RichEdit1;
  TRichEditURL* RichEditURL1 = nullptr;
  TCheckListBox* CheckListBox1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Button6;
  QProgressBar* ProgressBar1;
  QCheckBox* CheckBox1;
  TStatusBar* StatusBar1;
  QMenu* PopupMenu1;
  QMenu* PopupMenu2;
  QAction* Acceptthisimagetomodwhichalreadyexist1;
  QAction* Acceptthisdescriptiontothesameexistingmodinyourmodlist1;
  QTimer* Timer1;
  QTimer* Timer2;
  QMenuBar* MainMenu1;
  QAction* Statistic1;
  QAction* Moddingnews1;

  std::unique_ptr<TMysqlClient> DbClient;
  std::unique_ptr<TMysqlResult> DbResult;

protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

private:
  void createControls();
  void setCaptions();
  bool readConnectionFields();
  void fillList();
  void markInstalledMods();
  void showStatusLine(int k);
  void updateDownloadButton();
  void showCachedPreview(const std::string& cacheDir);
  void fetchPreview(int k);
  void runPreviewDownload(int k);
  void showFetchedPreview(const std::string& cacheDir);
  void reportInstall(const std::string& itemText, const vks::online::InstallResult& result);
  void restartForNewMods();
  void deleteTempFiles();
  bool askAbort();
  void abortThenClose();
  void showDownloadControls();
  void beginRun();
  void endRun();

  bool shownOnce_ = false;
  bool closed_ = false;
  // One download (preview or batch) runs at a time; while it runs the
  // controls stay disabled and closing asks to abort first.
  bool busy_ = false;
  bool closeAfterRun_ = false;
  vks::RunReport* activeRun_ = nullptr;
};

// Null once the window is gone (renewed with renewWindow, see WindowLifetime.h).
extern QPointer<TMods_Internet_DB_form> Mods_Internet_DB_form;

// The browser's list, by list position (as many entries as listed mods).
extern std::vector<long long> OnlineID;
extern std::vector<long long> OnlineDownloads;
extern std::vector<std::string> OnlineDownLink;
extern std::vector<std::string> OnlinePictDescrLink;
extern std::vector<std::string> OnlineUpdatedDate;
extern std::vector<std::string> OnlineFileSize;
extern QTime ListLoadTime;

// Connection data, only while the browser is created.
extern std::string ConnectionText;
extern std::string DbHost, DbPort, DbUser, DbPassword, DbName;

extern bool BrowserShown;
extern bool AbortRequested;
extern bool BatchDownloading;
extern bool PreviewNeeded;
extern bool QueryExecuted;
// Puts the variables above back to their values at program start.
void ResetOnlineBrowserGlobals();

// The preview cache folder of an online mod: the launcher's Temp folder and
// the mod's ID.
std::string OnlineModCacheDir(long long id);
// A picture by its extension, else by its content (a PNG named example.jpg);
// throws std::runtime_error when neither gives a picture.
QImage LoadPreviewPicture(const std::string& path);
