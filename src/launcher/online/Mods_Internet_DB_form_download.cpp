// The browser's downloads: a mod's preview into its cache, the download and
// install of the ticked mods, Abort, and the restart offer. The work is done
// by vks::online (ModDownload); the handlers here move the controls.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>

#include "common/Application.h"
#include "common/LangLine.h"
#include "common/QtDialogs.h"
#include "common/RunInput.h"
#include "core/online/ModDatabase.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/RichEditURL.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/WebAccess.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "launcher/online/ProgressBarReport.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

namespace {

const char* DownloadErrorText =
    "Can not download file, probably there is some problem with the server or so... Contact with program developer !";
// Id 182 also asks the restart question; this is its shorter status-bar default.
const char* RestartStatusDefault =
    "Mods downloding already finished ! You must restart the program to add them into your modlist !";

std::string pleaseWait(const std::string& what) { return what + " " + GetLangLine(LangName, 306, "Please wait..."); }

// The download's agent name: the program file's name and the time of day.
vks::web::FetchOptions downloadOptions() {
  vks::web::FetchOptions options;
  std::string program = Application ? vks::fs::extractFileName(Application->ExeName()) : std::string();
  if (program.empty()) program = "VKS.exe";
  options.agent = program + "-" + QTime::currentTime().toString("HH:mm:ss").toStdString();
  options.headers = HttpHeaders;
  return options;
}

// GetUrlSize with its status texts in the browser's status bar once the
// browser has been shown.
uint64_t checkedUrlSize(TStatusBar* statusBar, const std::string& url) {
  if (BrowserShown) statusBar->setSimpleText(pleaseWait(GetLangLine(LangName, 311, "Checking URLs.")));
  const uint64_t size = GetUrlSize(url);
  if (BrowserShown) statusBar->setSimpleText(GetLangLine(LangName, 6, "Ready"));
  return size;
}

// Input to the program's windows during a download is dropped, except Abort
// and the browser's close box and Escape, which ask to abort.
struct RunInput {
  explicit RunInput(TMods_Internet_DB_form* browser) : abort{browser->Button4}, closeAborts(browser) {}
  vks::RunInputGuard guard;
  vks::RunCancelButtons abort;
  vks::RunCancelByClose closeAborts;
};

}  // namespace

// Disables everything a second run could start from; the window stays
// responsive for Abort.
void TMods_Internet_DB_form::beginRun() {
  busy_ = true;
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button3, Button5, Button6, CheckListBox1})
    w->setEnabled(false);
}

// Controls come back whatever the run ended with; a close asked for during
// the run happens now.
void TMods_Internet_DB_form::endRun() {
  busy_ = false;
  activeRun_ = nullptr;
  BatchDownloading = false;
  ProgressBar1->setValue(0);
  for (QWidget* w : std::initializer_list<QWidget*>{ProgressBar1, Label4, Label5, Button4}) w->hide();
  Button4->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button5, Button6, CheckListBox1})
    w->setEnabled(true);
  updateDownloadButton();
  if (BrowserShown) StatusBar1->setSimpleText(GetLangLine(LangName, 6, "Ready"));
  if (closeAfterRun_) QTimer::singleShot(0, this, [this] { close(); });
}

void TMods_Internet_DB_form::showDownloadControls() {
  if (BrowserShown) StatusBar1->setSimpleText(pleaseWait(GetLangLine(LangName, 312, "Downloading files.")));
  Label4->show();
  Label5->show();
  Button4->setVisible(BatchDownloading);
  Button4->setEnabled(BatchDownloading);
}

// A preview that is not cached: fetched, unpacked into the cache and shown,
// then the status line.
void TMods_Internet_DB_form::fetchPreview(int k) {
  runPreviewDownload(k);
  showStatusLine(k);
}

void TMods_Internet_DB_form::runPreviewDownload(int k) {
  beginRun();
  const auto run = qScopeGuard([this] { endRun(); });
  const RunInput input(this);
  ProgressBarReport report(ProgressBar1);
  activeRun_ = &report;
  AbortRequested = false;
  auto sizeOf = [this, k](const std::string& url) {
    Timer2->start();
    const uint64_t size = checkedUrlSize(StatusBar1, url);
    Timer2->stop();
    if (size > 0) {
      Label5->setText(CheckListBox1->item(k)->text() + " (Prev)");
      Timer2->start();
      showDownloadControls();
    }
    return size;
  };
  const std::string cacheDir = OnlineModCacheDir(OnlineID[k]);
  const vks::online::PreviewResult result = vks::online::fetchPreview(
      {cacheDir, OnlineID[k], OnlinePictDescrLink[k], OnlineUpdatedDate[k]}, sizeOf, downloadOptions(), &report);
  Timer2->stop();
  switch (result.step) {
    case vks::online::PreviewStep::LinkBroken:
      vks::dialogs::showMessage(
          GetLangLine(LangName, 177, "Link is broken ! Can not download readme and description file !"));
      break;
    case vks::online::PreviewStep::NotDownloaded:
      if (result.download == vks::online::DownloadVerdict::Failed) vks::dialogs::showMessage(DownloadErrorText);
      break;
    case vks::online::PreviewStep::UnpackFailed:
      vks::dialogs::showError(result.error);
      break;
    case vks::online::PreviewStep::NothingToShow:
      vks::dialogs::showMessage(GetLangLine(LangName, 176, "There is no readme or image file !"));
      break;
    case vks::online::PreviewStep::Fetched:
      showFetchedPreview(cacheDir);
      break;
  }
}

// A fresh preview: the descriptions, and the picture or the first placeholder.
void TMods_Internet_DB_form::showFetchedPreview(const std::string& cacheDir) {
  for (const char* name : {"/Readme.rtf", "/Readme.txt"})
    if (vks::fs::fileExists(cacheDir + name)) RichEditURL1->LoadFromFile(vks::fs::resolve(cacheDir + name));
  std::string picture = cacheDir + "/example.jpg";
  if (!vks::fs::fileExists(picture)) {
    picture.clear();
    for (const char* placeholder : {"none.png", "none.gif", "none.jpg"})
      if (picture.empty() && vks::fs::fileExists(AppDir + placeholder)) picture = AppDir + placeholder;
  }
  if (!picture.empty()) Image1->setPicture(LoadPreviewPicture(picture));
}

void TMods_Internet_DB_form::Button3Click() {
  if (busy_) return;
  std::vector<vks::online::OnlineModLink> ticked;
  for (int k = 0; k < CheckListBox1->count() && k < static_cast<int>(OnlineID.size()); ++k)
    if (CheckListBox1->checked(k)) ticked.push_back({OnlineID[k], CheckListBox1->itemText(k), OnlineDownLink[k]});
  vks::online::BatchResult batch;
  {
    beginRun();
    const auto run = qScopeGuard([this] { endRun(); });
    const RunInput input(this);
    AbortRequested = false;
    BatchDownloading = true;
    ProgressBarReport report(ProgressBar1);
    activeRun_ = &report;
    vks::online::InstallHooks hooks;
    hooks.starting = [this](const vks::online::OnlineModLink& mod) {
      Label5->setText(QString::fromStdString(mod.itemText));
      showDownloadControls();
    };
    hooks.extracting = [this] {
      StatusBar1->setSimpleText(pleaseWait(GetLangLine(LangName, 308, "Extracting zip archives.")));
    };
    hooks.extracted = [this] { StatusBar1->setSimpleText(GetLangLine(LangName, 6, "Ready")); };
    hooks.finished = [this](const vks::online::OnlineModLink& mod, const vks::online::InstallResult& result) {
      reportInstall(mod.itemText, result);
    };
    auto sizeOf = [this](const std::string& url) { return checkedUrlSize(StatusBar1, url); };
    batch = vks::online::installOnlineMods(ticked, AppDir, sizeOf, downloadOptions(), DbClient.get(), report, hooks);
  }
  if (batch.offerRestart() && !closeAfterRun_ &&
      vks::dialogs::askYesNo(GetLangLine(LangName, 182,
                                         "Mods downloding already finished ! You must restart the program to add them "
                                         "into your modlist ! Do you want to do that now ?"),
                             "Zandrel"))
    restartForNewMods();
}

void TMods_Internet_DB_form::reportInstall(const std::string& itemText, const vks::online::InstallResult& result) {
  using vks::online::InstallStep;
  switch (result.step) {
    case InstallStep::LinkBroken:
      vks::dialogs::showMessage(GetLangLine(LangName, 180, "Cant download -") + " \"" + itemText + "\" " +
                                GetLangLine(LangName, 181, "mod. Download Link is broken !"));
      break;
    case InstallStep::NotDownloaded:
      if (result.download == vks::online::DownloadVerdict::Failed) vks::dialogs::showMessage(DownloadErrorText);
      break;
    case InstallStep::UnpackFailed:
      vks::dialogs::showError("\"" + itemText + "\": " + result.error);
      break;
    case InstallStep::Installed:
      DbResult.reset();
      QueryExecuted = result.counted;
      break;
  }
}

void TMods_Internet_DB_form::restartForNewMods() {
  Button2Click();
  StatusBar1->setSimpleText(GetLangLine(LangName, 182, RestartStatusDefault));
  deleteTempFiles();
  Application->Terminate();
  // The new launcher must not find this one by its title.
  Application->SetTitle("OVKS (closing...)");
  Application->StartSelf();
  close();
}

// Asks whether to cancel the running download; true when it was cancelled.
bool TMods_Internet_DB_form::askAbort() {
  if (!busy_ || !activeRun_) return false;
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 178,
                                          "Do you want to cancel downloading ? In the next time downloading will starts "
                                          "from begining !"),
                              "Zandrel"))
    return false;
  if (!activeRun_) return false;  // the run ended while the question was open
  AbortRequested = true;
  BatchDownloading = false;
  activeRun_->cancel();
  vks::dialogs::showMessage(GetLangLine(LangName, 179,
                                        "Downloading was canceled by user ! (All mods what was downloaded before canel - "
                                        "added to mods list seccusfully !)"));
  return true;
}

void TMods_Internet_DB_form::Button4Click() {
  Button4->setEnabled(false);
  if (!askAbort() && busy_) Button4->setEnabled(true);
}

// Escape or the close box during a download: abort first, close once the run ended.
void TMods_Internet_DB_form::abortThenClose() {
  if (closeAfterRun_) return;
  if (askAbort()) closeAfterRun_ = true;
}
