/*
 * The updater's window logic, and the globals it shares with the rest of the program. Construction
 * runs FormCreate. FormCreate checks for a second instance and for write access, opens the
 * settings, finishes or undoes a cut-off update, then finds the launcher, reads its version and
 * asks the update site for an offer. After the first show, Panel1Enter starts an accepted update.
 * Button1Click downloads through Waiting, a network wait that Abort and Exit cancel by its
 * RunReport, and then VerifyAndApply checks the signature and applies the package. Button2Click
 * rolls back and searches again. busy_ and wait_ keep handlers from overlapping and hold back
 * closing.
 */
#include "updater/UpdaterForm.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "platform/texts.h"
#include "common/Application.h"
#include "common/FileRoutines.h"
#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "common/ProgramGlobals.h"
#include "common/QtTranslations.h"
#include "common/RunInput.h"
#include "common/ShellOpen.h"
#include "common/UpdateRecovery.h"
#include "core/RunReport.h"
#include "core/web/LauncherSearch.h"
#include "core/web/PackageSignature.h"
#include "core/web/SiteHosts.h"
#include "core/web/SiteProtocol.h"
#include "core/web/UpdateApply.h"
#include "core/web/WebFetch.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace fs = vks::fs;

TForm1* Form1 = nullptr;
std::shared_ptr<vks::ini::IniFile> LauncherIni;
std::shared_ptr<vks::ini::IniFile> LangIni;
std::shared_ptr<vks::ini::IniFile> UpdaterIni;
std::string LangName;
std::string HttpHeaders;
std::vector<std::string> UpdateHosts;
std::string BaseURL;
std::string LauncherPath;
std::string CurrentVersion;
std::string CurrentVersionNumber;
std::string QueryURL;
std::string QueryAnswer;
std::string NewVersion;
std::string NewVersionNumber;
std::string PackageURL;
// UpdateAccepted is set by the yes/no offer in FormCreate. In the no-update case it is set
// together with AutoStartDone, so Panel1Enter never starts anything and Button1 stays disabled.
bool UpdateAccepted = false;
bool AutoStartDone = false;
// Set by Abort and by Exit during a wait. ProgressReport::step polls it, and Button1Click and
// EndUpdate read it afterwards.
bool AbortDownload = false;
// Set by QueryUpdateServer even when the answer is not valid. Button2Click asks the server only
// while this is false.
bool ServerQueried = false;

void ResetUpdaterGlobals() {
  Form1 = nullptr;
  LauncherIni.reset();
  LangIni.reset();
  UpdaterIni.reset();
  LangName.clear();
  HttpHeaders.clear();
  UpdateHosts.clear();
  BaseURL.clear();
  LauncherPath.clear();
  CurrentVersion.clear();
  CurrentVersionNumber.clear();
  QueryURL.clear();
  QueryAnswer.clear();
  NewVersion.clear();
  NewVersionNumber.clear();
  PackageURL.clear();
  UpdateAccepted = AutoStartDone = AbortDownload = ServerQueried = false;
  ResetProgramGlobals();
}

namespace {

const char* Caption = "VKS Updater";
// 2ull << 30 is 2,147,483,648 bytes (2 GiB), the largest package downloadToFile may write.
constexpr uint64_t MaxPackageBytes = 2ull << 30;
// Caps the fetched ".minisig" body at 4096 bytes.
constexpr uint64_t MaxSignatureBytes = 4096;
// How long VerifyAndApply waits for the launcher to end before it gives up.
constexpr int LauncherExitTimeoutMs = 10000;

// Agent names as the launcher sends them: "VKS" for pages, "GetUrlSize" for
// size queries; only the package download names the updater's file.
vks::web::FetchOptions updaterOptions(const std::string& agent) {
  vks::web::FetchOptions options;
  options.agent = agent;
  // Every request carries HttpHeaders, which FormCreate sets before the first fetch.
  options.headers = HttpHeaders;
  return options;
}
vks::web::FetchOptions pageOptions() { return updaterOptions("VKS"); }
vks::web::FetchOptions sizeQueryOptions() { return updaterOptions("GetUrlSize"); }
// The download names the updater's own executable file as its agent.
vks::web::FetchOptions downloadOptions() { return updaterOptions(fs::extractFileName(Application->ExeName())); }

// Moves the progress bar (in KiB, so that packages above 2 GiB fit) and
// lets the window paint and the abort button work.
class ProgressReport : public vks::RunReport {
public:
  // Paint::Now lets paint events run after the steps, for work that does
  // not return to the event loop (the apply); a download runs in one.
  enum class Paint { ByEventLoop, Now };
  explicit ProgressReport(QProgressBar* bar, Paint paint = Paint::ByEventLoop) : bar_(bar), paint_(paint) {}
  // The bar counts KiB because QProgressBar takes int. A 3 GiB package is 3,221,225,472 bytes,
  // which is above the int limit, but it is 3,145,728 KiB, which fits.
  void begin(uint64_t total) override {
    done_ = 0;
    bar_->setMaximum(static_cast<int>(total / 1024));
    bar_->setValue(0);
  }
  // done_ adds up the step counts since begin. A set AbortDownload cancels the report at the next
  // step, so Abort takes effect between chunks.
  void step(uint64_t count) override {
    done_ += count;
    bar_->setValue(static_cast<int>(done_ / 1024));
    if (AbortDownload) cancel();
    if (paint_ == Paint::Now) pace_();
  }

private:
  QProgressBar* bar_;
  Paint paint_;
  vks::RunEventPacer pace_;
  uint64_t done_ = 0;
};

std::string downloadCanceledText() {
  return GetLangLine(LangName, 287, "Downloading process was canceled !");
}

// Missing files are skipped. The attributes are set to archive alone first, which drops a
// read-only mark that would stand in the way of the delete.
void deletePlain(const std::string& path) {
  if (!fs::fileExists(path)) return;
  fs::setAttributes(path, fs::AttrArchive);
  fs::deleteFile(path);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  // The text source is installed before anything else, so that shared routines called from
  // FormCreate look their texts up through LangName.
  vks::setTextSource([](int id, const std::string& def) { return GetLangLine(LangName, id, def); });
  CreateComponents();
  FormCreate();
}

// Builds the fixed 520x340 layout with English texts, which ApplyCaptions later replaces. The
// download panel stays disabled until Button1Click.
void TForm1::CreateComponents() {
  setObjectName("Form1");
  setWindowTitle(Caption);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(520, 340);
  Panel1 = new QFrame(this);
  Panel1->setGeometry(0, 0, 520, 340);
  Panel1->setFocusPolicy(Qt::StrongFocus);
  // Every value field is read-only, 300 wide at x=200, at the given y.
  auto edit = [this](const char* name, const char* text, int y) {
    auto* e = vks::makeControl<QLineEdit>(Panel1, name, text, {200, y, 300, 24});
    e->setReadOnly(true);
    return e;
  };
  Label2 = vks::makeControl<QLabel>(Panel1, "Label2", "VKS Updater", {16, 12});
  QFont title = Label2->font();
  title.setPointSize(title.pointSize() + 6);
  title.setBold(true);
  Label2->setFont(title);
  Label2->adjustSize();
  Label3 = vks::makeControl<QLabel>(Panel1, "Label3", "Newest VKS version :", {16, 58});
  Edit2 = edit("Edit2", "Unknown (Not connected)", 54);
  Label1 = vks::makeControl<QLabel>(Panel1, "Label1", "Current VKS version : ", {16, 92});
  Edit1 = edit("Edit1", "", 88);
  Label4 = vks::makeControl<QLabel>(Panel1, "Label4", "VKS for Game :", {16, 126});
  Edit3 = edit("Edit3", "", 122);
  Button1 = vks::makeControl<QPushButton>(Panel1, "Button1", "Update VKS", {16, 160, 200, 30});
  Button2 = vks::makeControl<QPushButton>(Panel1, "Button2", "Cancel all changes (Rollback version)",
                                          {226, 160, 274, 30});
  Panel2 = new QFrame(Panel1);
  Panel2->setGeometry(16, 200, 484, 60);
  Panel2->setFrameShape(QFrame::StyledPanel);
  Label5 = vks::makeControl<QLabel>(Panel2, "Label5", "Downloading :", {8, 8});
  ProgressBar1 = new QProgressBar(Panel2);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(8, 28, 280, 22);
  ProgressBar1->setTextVisible(false);
  Button4 = vks::makeControl<QPushButton>(Panel2, "Button4", "Abort downloading", {296, 22, 180, 30});
  Label5->setEnabled(false);
  ProgressBar1->setEnabled(false);
  Button4->setEnabled(false);
  Label6 = vks::makeControl<QLabel>(Panel1, "Label6", "Visit the update site to see what is new", {16, 276});
  Label6->setStyleSheet("color: blue; text-decoration: underline;");
  Label6->setCursor(Qt::PointingHandCursor);
  Button3 = vks::makeControl<QPushButton>(Panel1, "Button3", "Exit", {400, 296, 100, 30});

  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  vks::connectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  // QLabel has no click signal, so clicks on the link label reach eventFilter instead.
  Label6->installEventFilter(this);
}

// Runs after LangName is read. Each text comes from the language file by its id, with the English
// default. The labels are resized afterwards so that a longer translation is not clipped.
void TForm1::ApplyCaptions() {
  UseQtTranslations(LangName);
  auto text = [](const LangText& t) { return QString::fromStdString(GetLangLine(LangName, t)); };
  Label3->setText(text(LangText{288, "Newest VKS version :"}));
  Label1->setText(text(LangText{289, "Current VKS version :"}));
  Label4->setText(text(LangText{290, "VKS for Game :"}));
  Button1->setText(text(LangText{291, "Update VKS"}));
  Label5->setText(text(LangText{188, "Downloading :"}));
  Button4->setText(text(LangText{189, "Abort downloading"}));
  Button2->setText(text(LangText{292, "Cancel all changes (Rollback version)"}));
  Label6->setText(text(LangText{293, "Visit the update site to see what is new"}));
  Button3->setText(text(LangText{104, "Exit"}));
  for (QLabel* l : {Label1, Label3, Label4, Label5, Label6}) l->adjustSize();
}

// The order matters where a step uses what an earlier one set up: a second
// updater ends before it touches a file; the folder is known to be writable
// before the settings are opened and a cut-off update is finished or undone;
// the language is read before any caption or message; the launcher's file is
// found before its version is read and the server is asked for a newer one.
void TForm1::FormCreate() {
  // On a second instance the updater terminates here. main checks Terminated and never shows this
  // window.
  if (FindRunningInstance(Caption)) {
    Application->Terminate();
    return;
  }
  HttpHeaders = vks::web::refererHeader();
  UpdateHosts = vks::web::updateHosts();
  // File names are appended to dir_ directly below, as in dir_ + "vks.ini".
  dir_ = fs::extractFilePath(Application->ExeName());
  if (const std::string why = WriteAccessProblem(dir_); !why.empty()) {
    vks::dialogs::confirm(
        "VKS does not have write access to needed directory. Pls, try launch program with Administrative "
        "permissions! Permission denied on directory - \"" + dir_ + "\".\n\n" + why);
    Application->Terminate();
    return;
  }
  // SettingsFiles has already terminated when it returns false.
  if (!SettingsFiles()) return;
  RecoverCutOffUpdate();
  // These start cleared for this run, whatever values they held before.
  LauncherPath.clear();
  AutoStartDone = false;
  ServerQueried = false;
  UpdateAccepted = false;
  AbortDownload = false;
  QueryAnswer.clear();
  LangName = LauncherIni->readString("Main", "Language", "English");
  ApplyCaptions();

  // A launcher found in dir_ is remembered in vksupd.ini. Otherwise the stored path is used only
  // when it still lies inside dir_.
  LauncherPath = vks::web::findLauncher(dir_, fs::extractFileName(Application->ExeName()));
  if (!LauncherPath.empty()) UpdaterIni->writeString("Main", "file_path", LauncherPath);
  // A rollback cut off and not finished by the recovery above can be run again.
  Button2->setEnabled(vks::web::backupsExist(dir_) || vks::web::rollBackPending(dir_));
  if (LauncherPath.empty()) {
    std::string stored = UpdaterIni->readString("Main", "file_path", "");
    if (!stored.empty() && vks::web::isInsideFolder(dir_, stored)) LauncherPath = stored;
  }
  if (LauncherPath.empty()) {
    vks::dialogs::showMessage(
        GetLangLine(LangName, 278, "Cant found VKS executable files ! Pls, place this updater in vks folder !"));
    Application->Terminate();
    return;
  }
  // The window stays open with Button1 disabled, so that Button2 can still roll back.
  if (!fs::fileExists(LauncherPath)) {
    vks::dialogs::showMessage(GetLangLine(
        LangName, 279,
        "VKS executable files doesnt exists ! But if it is because some error during updating,\r\nVKS will give "
        "possibility to you to cancel all changes(if there will be backup files, button for canceling will be "
        "enabled)"));
    Button1->setEnabled(false);
    return;
  }
  CurrentVersion = GetFileVersion(LauncherPath);
  CurrentVersionNumber = vks::web::versionNumberOf(CurrentVersion);
  Edit1->setText(QString::fromStdString(CurrentVersion));
  Edit3->setText(QString::fromStdString(
      vks::web::channelFor(CurrentVersionNumber.empty() ? 9999 : std::stoi(CurrentVersionNumber)).game));
  // true makes the search also query the found server, all within one deadline.
  if (!SearchUpdateServer(true)) {
    Button1->setEnabled(false);
    vks::dialogs::showMessage(GetLangLine(LangName, 283, "There is no connection to the internet !"));
    return;
  }
  // An offer is made only when the server's number differs from the current one and the answer is
  // valid. A declined offer leaves Button1 enabled for a later try; an accepted one disables it,
  // because Panel1Enter will start the update.
  if (NewVersionNumber != CurrentVersionNumber && vks::web::isValidUpdateAnswer(QueryAnswer)) {
    UpdateAccepted = vks::dialogs::askYesNo(
        GetLangLine(LangName, 280, "VKS updater found new") + " - \"" + NewVersion + "\" - " +
            GetLangLine(LangName, 281,
                        "version of VKS. Do you wish to download updates now ?\r\n(Also you must be sure that "
                        "already installed mods via VKS was uninstalled before updating)"),
        Caption);
  } else {
    vks::dialogs::showMessage(
        GetLangLine(LangName, 282, "VKS dont need an update or updates on server are disabled!"));
    UpdateAccepted = true;
    AutoStartDone = true;
  }
  Button1->setEnabled(!UpdateAccepted);
}

// Opens the three ini files in dir_ and registers Languages.ini as the text source before testing
// write access to all three files, each with one section. On failure it terminates the program and
// returns false.
bool TForm1::SettingsFiles() {
  LauncherIni = std::make_shared<vks::ini::IniFile>(dir_ + "vks.ini");
  LangIni = std::make_shared<vks::ini::IniFile>(dir_ + "Languages.ini");
  UpdaterIni = std::make_shared<vks::ini::IniFile>(dir_ + "vksupd.ini");
  SetLanguageFile(LangIni->fileName());
  const std::string why = TestSettingsFilesAccess(
      dir_, {{LauncherIni->fileName(), "Main"}, {LangIni->fileName(), "English"}, {UpdaterIni->fileName(), "Main"}});
  if (why.empty()) return true;
  vks::dialogs::showMessage(
      "Updater can't get write access to files - \"vks.ini\", \"Language.ini\" and \"vksupd.ini\". Probably "
      "there is no write access to OVKS folder. Please, try to launch program with administrator rights (right "
      "mouse click on exe file->Run as administrator in Vista/7)!\n\n" + why);
  Application->Terminate();
  return false;
}

// Reads the language straight from vks.ini, because LangName is set only after this runs in
// FormCreate.
void TForm1::RecoverCutOffUpdate() {
  ::RecoverCutOffUpdate(dir_, LauncherIni->readString("Main", "Language", "English"));
}

// Uses the current search deadline (none outside a search) and wait_ as the report. Called from
// FormCreate, outside any Waiting, wait_ is null and the fetch cannot be aborted.
std::string TForm1::Page(const std::string& URL) {
  vks::web::FetchOptions options = pageOptions();
  options.endBy = searchEndsBy_;
  return vks::web::getInetPage(URL, options, wait_);
}

bool TForm1::SearchUpdateServer(bool query) {
  // Select and query share one deadline. It is cleared afterwards so that later pages are not held
  // to it.
  searchEndsBy_ = vks::web::searchDeadline();
  const bool found = SelectUpdateServer();
  if (found && query) QueryUpdateServer();
  searchEndsBy_.reset();
  return found;
}

// Saves busy_ and the Abort and Exit states and restores them afterwards. This lets Waiting run
// inside Button1Click, where busy_ is already true, and inside Button2Click, where Abort must go
// back to disabled.
void TForm1::Waiting(vks::RunReport& report, const std::function<void()>& requests, const std::string& abortText) {
  const bool wasBusy = busy_, abortOn = Button4->isEnabled(), exitOn = Button3->isEnabled();
  busy_ = true;
  wait_ = &report;
  abortText_ = abortText;
  const vks::RunInputGuard input;  // the wait runs an event loop: other input meanwhile is dropped
  const vks::RunCancelButtons cancel{Button4, Button3};  // they end the wait, also during a run
  Button4->setEnabled(true);
  Button3->setEnabled(true);
  requests();
  wait_ = nullptr;
  abortText_.clear();
  busy_ = wasBusy;
  Button4->setEnabled(abortOn);
  Button3->setEnabled(exitOn);
}

bool TForm1::SelectUpdateServer() {
  // The host remembered under BlogURL, by default the first known host, or "" when no host is
  // known.
  const std::string remembered =
      LauncherIni->readString("Main", "BlogURL", UpdateHosts.empty() ? std::string() : UpdateHosts.front());
  auto choice =
      vks::web::selectUpdateServer(remembered, UpdateHosts, [this](const std::string& URL) { return Page(URL); });
  BaseURL = vks::web::baseUrlOf(choice.host);
  // vks.ini is rewritten only when the selection asks to remember a new host.
  if (choice.rememberNew) LauncherIni->writeString("Main", "BlogURL", choice.host);
  return choice.found;
}

void TForm1::QueryUpdateServer() {
  // The version is read again because a rollback just before may have replaced the launcher.
  CurrentVersion = GetFileVersion(LauncherPath);
  CurrentVersionNumber = vks::web::versionNumberOf(CurrentVersion);
  Edit1->setText(QString::fromStdString(CurrentVersion));
  auto channel = vks::web::channelFor(CurrentVersionNumber.empty() ? 9999 : std::stoi(CurrentVersionNumber));
  Edit3->setText(QString::fromStdString(channel.game));
  // A channel without chc gives no URL, so the answer stays empty and is invalid.
  QueryURL = channel.chc.empty() ? "" : BaseURL + "/vks_up.php?chc=" + channel.chc;
  QueryAnswer = QueryURL.empty() ? "" : vks::web::cutHtmlComment(Page(QueryURL));
  QueryAnswer = vks::web::trimAnswer(QueryAnswer);
  // On an invalid answer NewVersion, NewVersionNumber and PackageURL keep their earlier values.
  if (vks::web::isValidUpdateAnswer(QueryAnswer)) {
    auto offer = vks::web::parseUpdateAnswer(QueryAnswer);
    NewVersionNumber = offer.newVersionNumber;
    NewVersion = offer.newVersion;
    PackageURL = offer.packageUrl;
    Edit2->setText(QString::fromStdString(NewVersion));
  }
  ServerQueried = true;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show centers the window and schedules the auto start.
  if (shown_) return;
  shown_ = true;
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  Panel1->setFocus();
  // The zero timer runs Panel1Enter from the event loop after the show has finished.
  QTimer::singleShot(0, this, [this] { vks::runGuarded([this] { Panel1Enter(); }); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();  // an update in progress finishes or is aborted first
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::Panel1Enter() {
  // Starts an accepted update at most once.
  if (UpdateAccepted && vks::web::isValidUpdateAnswer(QueryAnswer) && !AutoStartDone) {
    AutoStartDone = true;
    Button1Click();
  }
}

bool TForm1::DownloadPackage(const std::string& URL, const std::string& FileName) {
  ProgressReport report(ProgressBar1);
  vks::web::DownloadResult result;
  Waiting(
      report,
      [&] {
        // The size query sets the bar's maximum in KiB before the download starts. It uses the
        // same report, so Abort can cancel it too.
        ProgressBar1->setMaximum(static_cast<int>(vks::web::getUrlSize(URL, sizeQueryOptions(), &report) / 1024));
        result = vks::web::downloadToFile(URL, FileName, downloadOptions(), MaxPackageBytes, &report);
      },
      downloadCanceledText());
  // Any cancel counts as aborted, even one that arrived before the download began.
  if (report.cancelled()) result.outcome = vks::web::DownloadOutcome::Aborted;  // also during the size query
  QGuiApplication::clipboard()->clear();
  ProgressBar1->setValue(0);
  // A failed but not aborted download returns true. Its error surfaces in VerifyAndApply, which
  // finds no package file.
  lastError_ = result.error;
  return result.outcome != vks::web::DownloadOutcome::Aborted;
}

std::string TForm1::VerifyAndApply() {
  const vks::RunInputGuard input;  // clicks and close requests meanwhile are dropped
  const std::string package = dir_ + vks::web::PackageFileName;
  if (!fs::fileExists(package))
    return GetLangLine(LangName, 584, "The update package could not be downloaded:") + " " + lastError_;
  vks::web::FetchOptions signatureOptions = pageOptions();
  signatureOptions.maxBytes = MaxSignatureBytes;
  vks::RunReport wait;
  vks::web::FetchResult signature;
  Waiting(
      wait, [&] { signature = vks::web::fetch(PackageURL + ".minisig", signatureOptions, &wait); },
      downloadCanceledText());
  // After Abort or Exit the package is deleted and "" is returned. Button1Click learns of the
  // abort from AbortDownload.
  if (wait.cancelled()) {  // Abort or Exit
    deletePlain(package);
    return "";
  }
  // Nothing past this point checks AbortDownload, so Abort is disabled.
  Button4->setEnabled(false);  // from here on the update runs to its end
  auto channel = vks::web::channelFor(CurrentVersionNumber.empty() ? 9999 : std::stoi(CurrentVersionNumber));
  // The expected trusted comment depends on the current channel and the offered version. A failed
  // fetch turns into a refusal text.
  std::string refused =
      signature.ok ? vks::web::verifyFile(package, signature.body, vks::web::trustedUpdateKeys(),
                                          vks::web::trustedCommentFor(channel.chc, NewVersion))
                   : GetLangLine(LangName, 585, "The package's signature could not be downloaded:") + " " +
                         signature.error;
  if (!refused.empty()) {
    deletePlain(package);
    return GetLangLine(LangName, 586, "The update package was refused:") + " " + refused;
  }
  vks::RunEventPacer pace;  // the window paints while the launcher is waited for
  // Waits up to 10 s for the launcher to end and keeps the window painting meanwhile.
  if (!vks::web::waitUntilNotRunning(LauncherPath, LauncherExitTimeoutMs, [&pace] { pace(); })) {
    deletePlain(package);
    return GetLangLine(LangName, 587, "VKS is still running. Close it and start the update again.");
  }
  fs::setAttributes(LauncherPath, fs::AttrArchive);
  // Paint::Now, because the apply does not return to the event loop until it ends.
  ProgressReport report(ProgressBar1, ProgressReport::Paint::Now);
  std::string error = vks::web::applyUpdate(dir_, fs::extractFileName(LauncherPath), package, &report);
  ProgressBar1->setValue(0);
  if (!error.empty()) {
    deletePlain(package);
    return error;
  }
  return "";
}

// Runs a whole update: it readies the progress panel, removes an old package so that only this
// download can make one, downloads, then verifies and applies. Afterwards it either closes for
// Exit, offers to start the launcher, or shows the error.
void TForm1::Button1Click() {
  if (busy_) return;
  busy_ = true;
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  Button3->setEnabled(false);  // usable again during the network waits
  Button4->setEnabled(true);
  Label5->setEnabled(true);
  ProgressBar1->setEnabled(true);
  const std::string package = dir_ + vks::web::PackageFileName;
  deletePlain(package);
  AbortDownload = false;
  exitRequested_ = false;
  std::string error;
  bool downloaded = DownloadPackage(PackageURL, package);
  if (downloaded) error = VerifyAndApply();
  // busy_ is cleared before close(), because closeEvent ignores closing while busy.
  busy_ = false;
  Button3->setEnabled(true);
  if (exitRequested_) {
    close();
    return;
  }
  // An abort gives no message here, since Button4Click already showed one.
  if (downloaded && error.empty() && !AbortDownload) {
    Edit1->setText(QString::fromStdString(GetFileVersion(LauncherPath)));
    if (vks::dialogs::askYesNo(GetLangLine(LangName, 286,
                                           "VKS updated seccusfully ! Do you want to close updater and launch "
                                           "Zandrel?"),
                               Caption)) {
      // The launcher starts with dir_ as its working folder.
      vks::shell::actions().startProgram(LauncherPath, {}, dir_);
      Application->Terminate();
      close();
      return;
    }
  } else if (!error.empty()) {
    vks::dialogs::showError(error);
  }
  EndUpdate();
}

// After an abort Button1 keeps the enabled state Button4Click gave it, so the user can try again.
// Button2 follows whether backups or an unfinished rollback exist.
void TForm1::EndUpdate() {
  Button4->setEnabled(false);
  Label5->setEnabled(false);
  ProgressBar1->setEnabled(false);
  if (!AbortDownload) Button1->setEnabled(false);
  Button2->setEnabled(vks::web::anyBackupExists(dir_) || vks::web::rollBackPending(dir_));
}

// Sets the flag that ProgressReport::step and Button1Click read, and cancels the running wait, if
// any. The message shows the wait's own text, or the download text when that text is empty.
void TForm1::Button4Click() {
  AbortDownload = true;
  if (wait_) wait_->cancel();
  Button1->setEnabled(true);
  vks::dialogs::showMessage(abortText_.empty() ? downloadCanceledText() : abortText_);
}

// Rolls back after a confirmation, then searches the server again within a wait. The server is
// queried only when no query has succeeded so far. Button1 is enabled only when a query has
// produced a valid answer.
void TForm1::Button2Click() {
  if (busy_) return;
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 284, "Do you really want to rollback to older version?"),
                              Caption))
    return;
  std::string error;
  {
    const vks::RunInputGuard input;  // input during the rollback is dropped, not replayed
    error = vks::web::rollBack(dir_, LauncherPath);
  }
  if (!error.empty()) {
    vks::dialogs::showError(error);
    Button2->setEnabled(vks::web::anyBackupExists(dir_) || vks::web::rollBackPending(dir_));
    return;
  }
  vks::dialogs::showMessage(GetLangLine(LangName, 285, "All changes are canceled !"));
  Button2->setEnabled(false);
  Edit1->setText(QString::fromStdString(GetFileVersion(LauncherPath)));
  bool found = false;
  vks::RunReport wait;
  exitRequested_ = false;
  // Decided before the wait, because the query itself sets ServerQueried.
  const bool query = !ServerQueried;
  Waiting(
      wait,
      [&] {
        found = SearchUpdateServer(query);
        if (query && wait.cancelled()) ServerQueried = false;  // ask again next time
      },
      GetLangLine(LangName, 485, "The check of the update server was stopped."));
  if (exitRequested_) {
    close();
    return;
  }
  // A cancelled search leaves Button1 disabled.
  if (found && !wait.cancelled()) {
    if (ServerQueried && vks::web::isValidUpdateAnswer(QueryAnswer)) Button1->setEnabled(true);
  } else {
    Button1->setEnabled(false);
  }
}

void TForm1::Button3Click() {
  if (wait_) {  // ends the wait first; the handler that waits closes the window
    exitRequested_ = true;
    AbortDownload = true;
    wait_->cancel();
    return;
  }
  close();
}

// A release on the link label is consumed and opens the site. All other events go on as usual.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label6 && event->type() == QEvent::MouseButtonRelease) {
    vks::runGuarded([this] { Label6Click(); });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::Label6Click() { OpenAddressOrSay(LangName, BaseURL + "/", true); }
