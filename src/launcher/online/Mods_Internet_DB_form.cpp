/*
 * The online mods browser window. On creation it fetches the site's connection text once per run,
 * deciphers it into five fields and connects to the mods database. It then fills a checklist of
 * active mods, with the six Online vectors filled in the same order, so each vector's entry k
 * describes list item k. Items whose text equals a local mod in the main window are greyed as
 * installed. Selecting an item shows its preview from the Temp cache or fetches it, and two
 * context menus copy the cached picture or description onto the installed mod. Closing stops the
 * timers, may delete Temp, closes the connection and shows the main window again.
 */
#include "launcher/online/Mods_Internet_DB_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <optional>

#include "common/FileRoutines.h"
#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "common/QtDialogs.h"
#include "common/RunInput.h"
#include "common/ShellOpen.h"
#include "common/WindowLifetime.h"
#include "core/online/Cipher.h"
#include "core/online/ModDatabase.h"
#include "core/online/PreviewCache.h"
#include "core/web/WebFetch.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/RichEditURL.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/WebAccess.h"
#include "launcher/online/Authorization_DB_Form.h"
#include "launcher/online/ModNews.h"
#include "launcher/online/ModStats.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/shell.h"

// Points to the live browser window; the destructor sets it to null only while it still points to
// that window.
QPointer<TMods_Internet_DB_form> Mods_Internet_DB_form;

// Parallel vectors indexed by checklist position: fillList pushes one entry per added item, and
// readers check k against OnlineID.size() before indexing.
std::vector<long long> OnlineID;
std::vector<long long> OnlineDownloads;
std::vector<std::string> OnlineDownLink;
std::vector<std::string> OnlinePictDescrLink;
std::vector<std::string> OnlineUpdatedDate;
std::vector<std::string> OnlineFileSize;
// Time the list was loaded; every status line shows it rather than the current time.
QTime ListLoadTime;

// DbHost and the other fields hold the deciphered values only until FormCreate copies them for the
// connect, after which they are emptied again.
std::string ConnectionText;
std::string DbHost, DbPort, DbUser, DbPassword, DbName;

// BrowserShown is true from FormShow until FormClose; PreviewNeeded is recomputed on every
// selection; QueryExecuted records whether the mods query ran.
bool BrowserShown = false;
bool AbortRequested = false;
bool BatchDownloading = false;
bool PreviewNeeded = false;
bool QueryExecuted = false;

namespace {

QString text(const std::string& s) { return vks::dialogs::toQString(s); }

// Clears all six vectors together, so list positions stay aligned.
void clearOnlineArrays() {
  OnlineID.clear();
  OnlineDownloads.clear();
  OnlineDownLink.clear();
  OnlinePictDescrLink.clear();
  OnlineUpdatedDate.clear();
  OnlineFileSize.clear();
}

void emptyConnectionFields() {
  DbHost.clear();
  DbPort.clear();
  DbUser.clear();
  DbPassword.clear();
  DbName.clear();
}

// The first local list item of the main window with exactly this text.
int localItemWithText(const std::string& itemText) {
  // Returns -1 when there is no main window or no exact text match; with duplicate local texts the
  // lowest index wins, e.g. local items A, B, A give 0 for A.
  if (!VKS_Main_Form) return -1;
  for (int j = 0; j < VKS_Main_Form->CheckListBox1->count(); ++j)
    if (VKS_Main_Form->CheckListBox1->itemText(j) == itemText) return j;
  return -1;
}

// Reads a [Main] key from the launcher ini, or returns def when there is no ini.
std::string launcherIniValue(const std::string& key, const std::string& def) {
  return LauncherIni ? LauncherIni->readString("Main", key, def) : def;
}

}  // namespace

// DbInfoText is left alone, so after a reset the kept site text is still deciphered instead of
// asked for again.
void ResetOnlineBrowserGlobals() {
  clearOnlineArrays();
  ListLoadTime = QTime();
  ConnectionText.clear();
  emptyConnectionFields();
  BrowserShown = AbortRequested = BatchDownloading = PreviewNeeded = QueryExecuted = false;
}

// Each mod caches under its id, e.g. id 42 gives AppDir + "Temp/42"; deleteTempFiles removes the
// whole Temp folder.
std::string OnlineModCacheDir(long long id) { return AppDir + "Temp/" + std::to_string(id); }

// Falls back to PictureReader when LoadPicture throws; if that also yields a null image, the bare
// throw rethrows LoadPicture's original runtime_error.
QImage LoadPreviewPicture(const std::string& path) {
  try {
    return LoadPicture(path);
  } catch (const std::runtime_error&) {
    QImage image = PictureReader(path, true).read();
    if (image.isNull()) throw;
    return image;
  }
}

// createControls must come first, because FormCreate takes RichEdit1's geometry and fills the
// lists. Drops are accepted only so that drag events arrive.
TMods_Internet_DB_form::TMods_Internet_DB_form(QWidget* owner) : QDialog(owner) {
  setObjectName("Mods_Internet_DB_form");
  setWindowTitle("VKS : Orvex Mods Internet Database");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setAcceptDrops(true);
  createControls();
  FormCreate();
}

TMods_Internet_DB_form::~TMods_Internet_DB_form() {
  // Cleared here, not in ~QObject: the child windows, which read it, go first.
  if (Mods_Internet_DB_form == this) Mods_Internet_DB_form = nullptr;
}

// Fixed layout: the panel sits 4 pixels under the menu bar and the status bar 4 under the panel.
// With a 20-pixel menu, the panel spans y 24 to 543, the status bar 547 to 568, and the window is
// fixed at 800 by 569.
void TMods_Internet_DB_form::createControls() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  Statistic1 = MainMenu1->addAction("Downloads Statistic");
  Statistic1->setObjectName("Statistic1");
  Moddingnews1 = MainMenu1->addAction("Modding news");
  Moddingnews1->setObjectName("Moddingnews1");
  // The news entry stays hidden, but its handler is still connected.
  Moddingnews1->setVisible(false);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setGeometry(4, MainMenu1->sizeHint().height() + 4, 792, 520);
  Panel1->setFocusPolicy(Qt::StrongFocus);

  Label2 = vks::makeControl<QLabel>(Panel1, "Label2", {10, 8, 380, 18});
  Image1 = new TImage(Panel1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(10, 28, 380, 230);
  Image1->setCenter(true);
  Image1->setProportional(true);
  Image1->setContextMenuPolicy(Qt::CustomContextMenu);
  Label1 = vks::makeControl<QLabel>(Panel1, "Label1", {10, 264, 380, 18});
  RichEdit1 = new QTextEdit(Panel1);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setGeometry(10, 284, 380, 190);
  // Never shown; it only provides the rectangle for RichEditURL1.
  RichEdit1->hide();

  Label3 = vks::makeControl<QLabel>(Panel1, "Label3", {404, 8, 376, 18});
  CheckListBox1 = new TCheckListBox(Panel1);
  CheckListBox1->setObjectName("CheckListBox1");
  CheckListBox1->setGeometry(404, 28, 376, 300);
  Button1 = vks::makeControl<QPushButton>(Panel1, "Button1", {404, 334, 120, 26});
  Button2 = vks::makeControl<QPushButton>(Panel1, "Button2", {532, 334, 120, 26});
  Button3 = vks::makeControl<QPushButton>(Panel1, "Button3", {660, 334, 120, 26});
  // Starts disabled; updateDownloadButton enables it once something is ticked.
  Button3->setEnabled(false);
  Label4 = vks::makeControl<QLabel>(Panel1, "Label4", {404, 368, 120, 18});
  Label5 = vks::makeControl<QLabel>(Panel1, "Label5", {528, 368, 252, 18});
  ProgressBar1 = new QProgressBar(Panel1);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(404, 390, 376, 18);
  Button4 = vks::makeControl<QPushButton>(Panel1, "Button4", {404, 414, 376, 26});
  // The download progress controls stay hidden until a download run shows them.
  for (QWidget* w : std::initializer_list<QWidget*>{Label4, Label5, ProgressBar1, Button4}) w->hide();
  CheckBox1 = new QCheckBox(Panel1);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(404, 446, 376, 20);
  Button6 = vks::makeControl<QPushButton>(Panel1, "Button6", {404, 474, 230, 30});
  Button5 = vks::makeControl<QPushButton>(Panel1, "Button5", {660, 474, 120, 30});

  StatusBar1 = new TStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setGeometry(0, Panel1->geometry().bottom() + 4, 800, 22);
  setFixedSize(800, StatusBar1->geometry().bottom() + 1);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // Menu texts are empty here; setCaptions fills them in the current language.
  Acceptthisimagetomodwhichalreadyexist1 = PopupMenu1->addAction(QString());
  Acceptthisimagetomodwhichalreadyexist1->setObjectName("Acceptthisimagetomodwhichalreadyexist1");
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  Acceptthisdescriptiontothesameexistingmodinyourmodlist1 = PopupMenu2->addAction(QString());
  Acceptthisdescriptiontothesameexistingmodinyourmodlist1->setObjectName(
      "Acceptthisdescriptiontothesameexistingmodinyourmodlist1");

  // Timer1 pings the database every two minutes and starts only in FormShow with a live
  // connection. Timer2 stops itself after its first timeout.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(120000);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(5000);

  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  vks::connectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  vks::connectHandler(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  vks::connectHandler(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  vks::connectHandler(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  vks::connectHandler(CheckListBox1, &QListWidget::currentRowChanged, this, [this] { CheckListBox1Click(); });
  // A tick change only refreshes the Download button; a row change also reloads the preview.
  vks::connectHandler(CheckListBox1, &QListWidget::itemChanged, this, [this] { updateDownloadButton(); });
  vks::connectHandler(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  vks::connectHandler(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  vks::connectHandler(Statistic1, &QAction::triggered, this, [this] { Statistic1Click(); });
  vks::connectHandler(Moddingnews1, &QAction::triggered, this, [this] { Moddingnews1Click(); });
  vks::connectHandler(Acceptthisimagetomodwhichalreadyexist1, &QAction::triggered, this,
                      [this] { Acceptthisimagetomodwhichalreadyexist1Click(); });
  vks::connectHandler(Acceptthisdescriptiontothesameexistingmodinyourmodlist1, &QAction::triggered, this,
                      [this] { Acceptthisdescriptiontothesameexistingmodinyourmodlist1Click(); });
  // A right click on the picture opens the accept-picture menu at the cursor.
  vks::connectHandler(Image1, &QWidget::customContextMenuRequested, this,
                      [this](const QPoint& at) { PopupMenu1->popup(Image1->mapToGlobal(at)); });
}

void TMods_Internet_DB_form::FormCreate() {
  // Built here, over the hidden RichEdit1's rectangle, so descriptions with links are shown
  // read-only and stay clickable.
  RichEditURL1 = new TRichEditURL(Panel1);
  RichEditURL1->setObjectName("RichEditURL1");
  RichEditURL1->setGeometry(RichEdit1->geometry());
  RichEditURL1->setReadOnly(true);
  RichEditURL1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEditURL1->setContextMenuPolicy(Qt::CustomContextMenu);
  RichEditURL1->setPlainText("No description");
  // Link clicks go through runGuarded like the other handlers.
  RichEditURL1->OnURLClick = [this](TRichEditURL* sender, const std::string& url) {
    vks::runGuarded([&] { RichEditURL1URLClick(sender, url); });
  };
  vks::connectHandler(RichEditURL1, &QWidget::customContextMenuRequested, this,
                      [this](const QPoint& at) { PopupMenu2->popup(RichEditURL1->mapToGlobal(at)); });

  BrowserShown = PreviewNeeded = AbortRequested = BatchDownloading = false;
  ConnectionText.clear();
  // Remembered so that the mirror message only appears when the site actually gave values.
  const bool siteFieldsRead = readConnectionFields();
  setCaptions();
  clearOnlineArrays();

  DbClient = std::make_unique<TMysqlClient>();
  // Copies the deciphered fields for the connect, then empties the globals so the plain values do
  // not stay in them.
  const vks::online::ConnectionFields primary{DbHost, DbPort, DbUser, DbPassword, DbName};
  emptyConnectionFields();
  const vks::online::OnlineSettings settings =
      LauncherIni ? vks::online::loadOnlineSettings(*LauncherIni) : vks::online::defaultOnlineSettings();
  // The connection and the list take a while: input meanwhile is dropped.
  std::optional<vks::RunInputGuard> input(std::in_place);
  const vks::online::ConnectOutcome outcome = vks::online::connectModDatabase(*DbClient, primary, settings);
  // The input guard ends before any message box is shown, so the boxes can take the user's answer.
  input.reset();
  if (siteFieldsRead && outcome.primaryValuesRefused)
    vks::dialogs::showMessage(GetLangLine(LangName, 174, "Error on connect to DB !") + " [Trying to use mirror...]");
  // With no server the list stays empty; Panel1Enter later sees no connection and closes the
  // window.
  if (outcome.server == vks::online::ConnectedTo::Nothing) {
    vks::dialogs::showMessage(GetLangLine(LangName, 174, "Error on connect to DB !"));
    return;
  }
  if (!DbClient->Connected()) return;
  // Input is dropped again while the list loads; the guard ends when FormCreate returns.
  input.emplace();
  fillList();
}

// The connection text of the site, deciphered into the five fields; false
// when the site gave none.
bool TMods_Internet_DB_form::readConnectionFields() {
  emptyConnectionFields();
  try {
    // The site is asked once per run; later windows decipher the kept text.
    if (vks::web::trimAnswer(DbInfoText).empty())
      DbInfoText = vks::web::trimAnswer(GetInetPage(BaseURL + "/db_inf.php?chc=tr"));
    // Cleaned on every call, including when the kept text is reused.
    DbInfoText = vks::online::cleanDbInfoText(DbInfoText);
    // The decipher key comes from the online settings, or from the built-in default when there is
    // no ini.
    const uint16_t key = LauncherIni ? vks::online::loadOnlineSettings(*LauncherIni).connectionTextKey
                                     : vks::online::DefaultConnectionTextKey;
    const vks::online::ConnectionText connection = vks::online::readConnectionText(DbInfoText, key);
    // A disabled state is reported and returns false before any field is set.
    if (connection.state == vks::online::ConnectionTextState::Disabled) {
      vks::dialogs::showMessage(GetLangLine(LangName, 172, "Internet DB are disabled or on maintence now ! Pls, try again later !"));
      return false;
    }
    DbHost = connection.fields.host;
    DbPort = connection.fields.port;
    DbUser = connection.fields.user;
    DbPassword = connection.fields.password;
    DbName = connection.fields.db;
    return true;
  } catch (const std::exception&) {
    vks::dialogs::showMessage(GetLangLine(LangName, 173, "Can not connect to VKS web-site !"));
    return false;
  }
}

// The shared buttons copy the main window's captions, so both windows use the same words; the rest
// comes from the language file with English fallbacks.
void TMods_Internet_DB_form::setCaptions() {
  if (VKS_Main_Form) {
    Label2->setText(VKS_Main_Form->Label2->text());
    Label1->setText(VKS_Main_Form->Label3->text());
    Button1->setText(VKS_Main_Form->Button4->text());
    Button2->setText(VKS_Main_Form->Button3->text());
    Button5->setText(VKS_Main_Form->Button6->text());
  }
  Acceptthisimagetomodwhichalreadyexist1->setText(
      text(GetLangLine(LangName, 296, "Accept this image to the same mod which already exists in your modlist")));
  Acceptthisdescriptiontothesameexistingmodinyourmodlist1->setText(
      text(GetLangLine(LangName, 297, "Accept this description to the same existing mod in your modlist")));
  Label3->setText(text(GetLangLine(LangName, 186, "Avalible mods :")));
  Button3->setText(text(GetLangLine(LangName, 187, "Download")));
  Button4->setText(text(GetLangLine(LangName, 189, "Abort downloading")));
  Button6->setText(text(GetLangLine(LangName, 190, "Add/Edit my own MoD")));
  Label4->setText(text(GetLangLine(LangName, 188, "Downloading :")));
  CheckBox1->setText(text(GetLangLine(LangName, 191, "Delete temporary files on exit")));
  Statistic1->setText(text(GetLangLine(LangName, 325, "Downloads Statistic")));
}

// Loads the active mods. A failed query or an empty result is reported, and the list and vectors
// are left unchanged.
void TMods_Internet_DB_form::fillList() {
  DbResult.reset();
  bool executed = false;
  const auto mods = vks::online::loadActiveMods(*DbClient, executed);
  QueryExecuted = executed;
  if (!executed || mods.empty()) {
    vks::dialogs::showMessage(GetLangLine(LangName, 175, "Mods DB is empty or there is error while getting a list of mods !"));
    return;
  }
  ListLoadTime = QTime::currentTime();
  // The blocker lasts to the end of this method, so neither adding items, markInstalledMods nor
  // selecting row 0 runs a click handler; FormShow shows the first preview later.
  const QSignalBlocker quiet(CheckListBox1);
  for (const auto& mod : mods) {
    CheckListBox1->addItem(mod.itemText);
    OnlineID.push_back(mod.id);
    OnlineDownloads.push_back(mod.downloads);
    OnlineDownLink.push_back(mod.downLink);
    OnlinePictDescrLink.push_back(mod.pictDescrLink);
    OnlineUpdatedDate.push_back(mod.updatedDate);
    OnlineFileSize.push_back(mod.fileSize);
  }
  // Only the exact value "On" ticks the box; setChecked does not emit clicked, so this does not
  // write the ini back.
  CheckBox1->setChecked(launcherIniValue("DelTempFiles", "Off") == "On");
  markInstalledMods();
  if (CheckListBox1->count() > 0) CheckListBox1->setItemIndex(0);
  // The tooltip gives the count, e.g. 57 items read "Online DB currently consists of 57 mods !".
  CheckListBox1->setToolTip(text(GetLangLine(LangName, 317, "Online DB currently consists of") + " " +
                                 std::to_string(CheckListBox1->count()) + " " + GetLangLine(LangName, 318, "mods") + " !"));
}

// An online mod whose item text equals a local item's text is installed:
// its item is greyed and cannot be ticked, but it can still be selected, so
// that its preview shows and its picture or description can be accepted.
void TMods_Internet_DB_form::markInstalledMods() {
  // Uses the palette's disabled text brush, so installed items look like disabled text.
  const QBrush grey = CheckListBox1->palette().brush(QPalette::Disabled, QPalette::Text);
  for (int k = 0; k < CheckListBox1->count(); ++k) {
    if (localItemWithText(CheckListBox1->itemText(k)) < 0) continue;
    QListWidgetItem* item = CheckListBox1->item(k);
    // Unticked before checkability is removed, so an installed mod can never stay ticked for
    // download.
    item->setCheckState(Qt::Unchecked);
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    item->setForeground(grey);
  }
}

// Installed means the item lost its checkable flag in markInstalledMods; an index with no item
// gives false.
bool TMods_Internet_DB_form::Installed(int k) const {
  const QListWidgetItem* item = CheckListBox1->item(k);
  return item && !(item->flags() & Qt::ItemIsUserCheckable);
}

void TMods_Internet_DB_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // Centres the window on its screen, e.g. an available 1920 by 1040 area puts an 800 by 569
  // window at (560, 235).
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  vks::runGuarded([this] { FormShow(); });
  // The focus enters the panel once the window is on screen.
  QTimer::singleShot(0, this, [this] { vks::runGuarded([this] { Panel1Enter(); }); });
}

// Shows the preview of the row fillList selected, hides the main window while the browser is open,
// and starts the keep-alive only with a live connection.
void TMods_Internet_DB_form::FormShow() {
  if (DbClient && DbClient->Connected()) CheckListBox1Click();
  BrowserShown = true;
  if (VKS_Main_Form) VKS_Main_Form->hide();
  if (DbClient && DbClient->Connected()) Timer1->start();
}

// Something dragged over the window repaints the status bar; nothing is dropped.
void TMods_Internet_DB_form::dragEnterEvent(QDragEnterEvent* event) {
  // The event is ignored, so nothing is ever dropped on the window.
  event->ignore();
  vks::runGuarded([this] { FormDragOver(); });
}

void TMods_Internet_DB_form::FormDragOver() { StatusBar1->repaint(); }

// During a download the close box acts as Abort; the window closes once the
// run has ended.
void TMods_Internet_DB_form::closeEvent(QCloseEvent* event) {
  // A running download keeps the window open; the close happens after the abort.
  if (busy_) {
    event->ignore();
    abortThenClose();
    return;
  }
  QDialog::closeEvent(event);
}

// Every way out of the window (close box, Escape, Button5) ends here.
void TMods_Internet_DB_form::done(int result) {
  if (busy_) {
    abortThenClose();
    return;
  }
  // FormClose runs before QDialog::done, so cleanup finishes before the dialog ends.
  vks::runGuarded([this] { FormClose(); });
  QDialog::done(result);
}

void TMods_Internet_DB_form::FormClose() {
  // Runs once, even when several ways out reach it.
  if (closed_) return;
  closed_ = true;
  Timer1->stop();
  Timer2->stop();
  deleteTempFiles();
  if (DbClient && DbClient->Connected()) DbClient->Close();
  BrowserShown = false;
  // Shows the main window again, since FormShow hid it.
  if (VKS_Main_Form) VKS_Main_Form->show();
}

// With "delete temporary files" ticked, the launcher's Temp folder goes when the browser ends.
void TMods_Internet_DB_form::deleteTempFiles() {
  // With the box unticked the cache is kept for the next run, and unchanged previews are shown
  // from it.
  if (!CheckBox1->isChecked()) return;
  // A large cache takes a while: the windows paint meanwhile, input to them is dropped.
  const vks::RunInputGuard input;
  // The pacer is called for each deleted entry, so the windows keep painting during a long delete.
  vks::RunEventPacer pace;
  ::DelDir(AppDir + "Temp", [&pace] { pace(); });
}

void TMods_Internet_DB_form::CheckBox1Click() {
  // Stores On or Off; fillList reads the value back on the next run.
  if (LauncherIni) LauncherIni->writeString("Main", "DelTempFiles", CheckBox1->isChecked() ? "On" : "Off");
}

// Ticks every item that is not installed, with signals blocked so itemChanged does not fire once
// per item; one CheckListBox1Click then refreshes the preview and the Download button.
void TMods_Internet_DB_form::Button1Click() {
  {
    const QSignalBlocker quiet(CheckListBox1);
    for (int k = 0; k < CheckListBox1->count(); ++k)
      if (!Installed(k)) CheckListBox1->setChecked(k, true);
  }
  CheckListBox1Click();
}

// Unticks every item; installed ones are already unticked.
void TMods_Internet_DB_form::Button2Click() {
  {
    const QSignalBlocker quiet(CheckListBox1);
    for (int k = 0; k < CheckListBox1->count(); ++k) CheckListBox1->item(k)->setCheckState(Qt::Unchecked);
  }
  CheckListBox1Click();
}

void TMods_Internet_DB_form::Button5Click() { close(); }

// The wait text shows only while the login window is being built; without a connection it reverts
// to Ready at once.
void TMods_Internet_DB_form::Button6Click() {
  StatusBar1->setSimpleText(GetLangLine(LangName, 309, "Preparing to open authorization form.") + " " + GetLangLine(LangName, 306, "Please wait..."));
  if (!DbClient || !DbClient->Connected()) {
    StatusBar1->setSimpleText(GetLangLine(LangName, 6, "Ready"));
    return;
  }
  // renewWindow reuses the live login window or makes a new one owned by this window.
  TAuthorization_DB_Form* login = vks::renewWindow(Authorization_DB_Form, [this] { return new TAuthorization_DB_Form(this); });
  StatusBar1->setSimpleText(GetLangLine(LangName, 6, "Ready"));
  login->exec();
  // The login window hid this window, and close() skips done() on a hidden dialog.
  done(QDialog::Rejected);
}

// Runs once after the first show; without a connection it closes the window, so a failed connect
// leaves no usable browser.
void TMods_Internet_DB_form::Panel1Enter() {
  if (!DbClient || !DbClient->Connected()) Button5->click();
}

void TMods_Internet_DB_form::Timer1Timer() {
  if (!DbClient || !DbClient->Connected()) return;
  // A failed ping only shows the message; the timer is not stopped here.
  if (!vks::online::keepAlive(*DbClient))
    vks::dialogs::showMessage(
        GetLangLine(LangName, 310, "Lost connection with database. It will be needed to close and relaunch this form !"));
}

// Button6 comes back only between downloads: a running one keeps it off.
void TMods_Internet_DB_form::Timer2Timer() {
  if (!busy_) Button6->setEnabled(true);
  Timer2->stop();
}

// Links in a description open through OpenAddressOrSay.
void TMods_Internet_DB_form::RichEditURL1URLClick(TRichEditURL*, const std::string& URL) {
  OpenAddressOrSay(LangName, URL, false);
}

// The statistics window is renewed and runs modally over the browser.
void TMods_Internet_DB_form::Statistic1Click() {
  vks::renewWindow(ModsStats, [this] { return new TModsStats(this); })->exec();
}

void TMods_Internet_DB_form::Moddingnews1Click() {
  vks::renewWindow(ModNews_Form, [this] { return new TModNews_Form(this); })->exec();
}

// Shows the selected mod's preview from its cache while the cache's stamp
// matches the mod's date, else fetches it.
void TMods_Internet_DB_form::CheckListBox1Click() {
  const int k = CheckListBox1->itemIndex();
  if (k >= 0 && k < static_cast<int>(OnlineID.size())) {
    RichEditURL1->clear();
    const std::string cacheDir = OnlineModCacheDir(OnlineID[k]);
    PreviewNeeded = !vks::online::previewCacheCurrent(cacheDir, OnlineUpdatedDate[k]);
    if (!PreviewNeeded) showCachedPreview(cacheDir);
    showStatusLine(k);
    if (PreviewNeeded && !busy_) fetchPreview(k);
  }
  updateDownloadButton();
}

// Download is possible while at least one mod is ticked and nothing runs.
void TMods_Internet_DB_form::updateDownloadButton() {
  // Stops at the first ticked item.
  bool ticked = false;
  for (int i = 0; i < CheckListBox1->count() && !ticked; ++i) ticked = CheckListBox1->checked(i);
  Button3->setEnabled(ticked && !busy_);
}

void TMods_Internet_DB_form::showCachedPreview(const std::string& cacheDir) {
  // Both names are tried in order, so when both files exist the .txt one is the one left shown.
  for (const char* name : {"/Readme.rtf", "/Readme.txt"})
    if (vks::fs::fileExists(cacheDir + name)) RichEditURL1->LoadFromFile(vks::fs::resolve(cacheDir + name));
  const std::string picture = cacheDir + "/example.jpg";
  if (vks::fs::fileExists(picture)) Image1->setPicture(LoadPreviewPicture(picture));
}

void TMods_Internet_DB_form::showStatusLine(int k) {
  // Reads e.g. 14:03:22. Downloads count = "15". Size = "3.2" MB., with the time the list was
  // loaded.
  StatusBar1->setSimpleText(ListLoadTime.toString("HH:mm:ss").toStdString() + ". " +
                            GetLangLine(LangName, 211, "Downloads count") + " = \"" + std::to_string(OnlineDownloads[k]) + "\". " +
                            GetLangLine(LangName, 31, "Size") + " = \"" + OnlineFileSize[k] + "\" MB.");
}

namespace {

enum class CachedFile { Picture, Description };

// Copies a cached picture or description over the matching installed mod's.
void acceptCachedFile(TMods_Internet_DB_form& form, CachedFile kind) {
  const int k = form.CheckListBox1->itemIndex();
  if (k < 0 || k >= static_cast<int>(OnlineID.size())) return;
  const bool picture = kind == CachedFile::Picture;
  if (!form.Installed(k)) {
    vks::dialogs::showMessage(picture
        ? GetLangLine(LangName, 184, "This operation can only update picture in the same mod which you already have in mod-list. "
                    "But you do not have this mod. You can download it.")
        : GetLangLine(LangName, 185, "This operation can only update description in the same mod which you already have in "
                    "mod-list. But you do not have this mod. You can download it."));
    return;
  }
  const std::string source = OnlineModCacheDir(OnlineID[k]) + (picture ? "/example.jpg" : "/readme.rtf");
  if (!vks::fs::fileExists(source)) return;
  // Finds the matching local mod by exact text; its index must lie inside both ModPic and
  // ModReadme.
  const int j = localItemWithText(form.CheckListBox1->itemText(k));
  if (j < 0 || size_t(j) >= ModPic.size() || size_t(j) >= ModReadme.size()) return;
  const std::string target = picture ? ModPic[j] : ModReadme[j];
  // An empty target path or a failed copy both report that the file could not be copied.
  if (!target.empty() && vks::online::copyOverAtomically(source, target))
    vks::dialogs::showMessage(picture ? GetLangLine(LangName, 270, "Picture updated !") : GetLangLine(LangName, 271, "Description updated !"));
  else
    vks::dialogs::showMessage(GetLangLine(LangName, 183, "Can not copy this file !"));
  // Reloads the main window's preview only when it is showing the mod that was just updated.
  if (VKS_Main_Form && VKS_Main_Form->CheckListBox1->itemIndex() == j) VKS_Main_Form->CheckListBox1Click();
}

}  // namespace

// Both menu entries share acceptCachedFile and differ only in the kind of file passed.
void TMods_Internet_DB_form::Acceptthisimagetomodwhichalreadyexist1Click() {
  acceptCachedFile(*this, CachedFile::Picture);
}

void TMods_Internet_DB_form::Acceptthisdescriptiontothesameexistingmodinyourmodlist1Click() {
  acceptCachedFile(*this, CachedFile::Description);
}
