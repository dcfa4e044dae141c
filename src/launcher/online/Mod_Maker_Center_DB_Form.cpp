/*
 * A Qt dialog for mod authors, with three tabs. The first packs a local mod into preview and full
 * zip archives and registers their links in the online mod database. The second edits, activates,
 * deletes or test-downloads mods already uploaded. The third changes the password and contact info
 * and lists users. Buttons, list changes and filtered events all reach handler methods through vks
 * guarded connections. The uploaded-mod list is mirrored in six parallel global vectors indexed by
 * the ListBox1 row, and database work goes through the mod browser form's client, which must be
 * open. running_ marks a packing or download in progress and closed_ keeps the cleanup to one run.
 */
#include "launcher/online/Mod_Maker_Center_DB_Form.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>

#include "common/Controls.h"
#include "common/GuardedConnect.h"
#include "common/KeyboardState.h"
#include "common/LangLine.h"
#include "common/QtDialogs.h"
#include "common/RunInput.h"
#include "common/ShellOpen.h"
#include "core/zip/ZipExtract.h"
#include "core/online/AuthorAccount.h"
#include "core/online/ModPacker.h"
#include "core/online/OnlineSettings.h"
#include "core/online/TrialDownload.h"
#include "core/web/WebFetch.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/online/Authorization_DB_Form.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "launcher/online/ProgressBarReport.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/texts.h"
#include "platform/treewalk.h"

// Global handle to the dialog; as a QPointer it reads null once the dialog is destroyed.
QPointer<TMod_Maker_Center_DB_Form> Mod_Maker_Center_DB_Form;
// FormShow sets this; FormCreate and ResetAuthorCentreGlobals clear it. showEvent runs FormShow
// only while it is false, and checkLink writes to the status bar only while it is true.
bool CentreShown = false;
// Edit7KeyDown sets this from the keys held at the press; Edit7KeyUp puts the stored owner ID back
// when it is false.
bool OwnerKeyAllowed = false;
// The six Uploaded* vectors hold one entry per ListBox1 row in the same order. loadUploadedList
// clears and refills them together, so an index from selectedUploaded addresses the same mod in
// each.
std::vector<long long> UploadedID;
std::vector<long long> UploadedActive;
std::vector<std::string> UploadedDownLink;
std::vector<std::string> UploadedPictDescrLink;
std::vector<long long> UploadedDownloads;
std::vector<long long> UploadedUserID;

// Clears both flags and all six uploaded-mod vectors.
void ResetAuthorCentreGlobals() {
  CentreShown = OwnerKeyAllowed = false;
  UploadedID.clear(), UploadedActive.clear(), UploadedDownLink.clear();
  UploadedPictDescrLink.clear(), UploadedDownloads.clear(), UploadedUserID.clear();
}

namespace {

using namespace vks::online;

// Conversions between std::string and QString, plus a lookup of language line id with its default
// text for the language in LangName.
QString text(const std::string& s) { return vks::dialogs::toQString(s); }
std::string str(const QString& s) { return s.toStdString(); }
std::string lang(int id, const char* def) { return GetLangLine(LangName, id, def); }

// Every database call fetches the client here. It throws when the mod browser form or its client
// is absent, which aborts the calling handler. DbResult is reset first, so no earlier result is
// left behind.
TMysqlClient& dbClient() {
  if (!Mods_Internet_DB_form || !Mods_Internet_DB_form->DbClient)
    throw std::runtime_error("the mod database browser is not open");
  Mods_Internet_DB_form->DbResult.reset();
  return *Mods_Internet_DB_form->DbClient;
}

// Shows the database's own reason after the translated prefix.
void reportRefused(const std::string& reason) {
  vks::dialogs::showError(lang(470, "The database did not accept the change:") + " " + reason);
}

// True when the statement ran; a failure is reported and remembered.
bool statementRan(const std::string& problem) {
  // An empty problem string means success. The outcome is also kept in the global QueryExecuted.
  QueryExecuted = problem.empty();
  if (!QueryExecuted) reportRefused(problem);
  return QueryExecuted;
}

std::string uploadDir() { return AppDir + "Temp/Upload"; }
std::string fanModsDir() { return AppDir + "FanMods"; }
// Falls back to vks.ini in AppDir when no launcher ini is loaded.
std::string iniFileName() { return LauncherIni ? LauncherIni->fileName() : AppDir + "vks.ini"; }

// Password key from the online settings of the launcher ini, or from the defaults when none is
// loaded.
uint16_t passwordKey() {
  return (LauncherIni ? loadOnlineSettings(*LauncherIni) : defaultOnlineSettings()).passwordKey;
}

// Decimal point of the default QLocale, handed to fsizeText for the size written with each mod
// row.
std::string decimalSeparator() { return str(QLocale().decimalPoint()); }

// Texts of the main form's CheckListBox1 in list order, or empty when the main form is absent.
// ListBox2 is filled from this list, so its row p is also an index into ModPic and ModReadme.
std::vector<std::string> localItems() {
  std::vector<std::string> items;
  if (!VKS_Main_Form) return items;
  for (int i = 0; i < VKS_Main_Form->CheckListBox1->count(); ++i)
    items.push_back(VKS_Main_Form->CheckListBox1->itemText(i));
  return items;
}

// Everything before the last '/'. For example, "a/b/c.zip" gives "a/b", "c.zip" gives "." and
// "/c.zip" gives an empty string.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The packing's side of the report: paint events run after each step while
// input to the program's windows is dropped, now and once the archives are made.
class PackingReport : public vks::RunReport {
public:
  // The step count is ignored; only pending events are processed.
  void step(uint64_t) override { vks::processRunEvents(); }

private:
  // Held as a member, so input stays blocked exactly as long as the report lives inside
  // makeArchivesFor.
  vks::RunInputGuard input_;
};

// Removes the file whose path the edit shows and skips an empty path. A file that is already gone
// is not an error for std::filesystem::remove, but other failures throw.
void deleteFileNamed(QLineEdit* edit) {
  const std::string path = ShownPath(edit);
  if (!path.empty()) std::filesystem::remove(path);
}

}  // namespace

// Read from the online settings section of the launcher ini, with def passed as the default; def
// is also the result when no ini is loaded.
std::string UploadPageURL() {
  const char* def = "http://www.zandrel-mods.net/upload/";
  return LauncherIni ? LauncherIni->readString(OnlineSettingsSection, "UploadPageURL", def) : def;
}

// KeyboardState is installed on the whole application so Edit7KeyDown and StringGrid1KeyDown can
// ask which keys are held. Controls are built before FormCreate because FormCreate sets their
// captions.
TMod_Maker_Center_DB_Form::TMod_Maker_Center_DB_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("Mod_Maker_Center_DB_Form");
  setWindowTitle("VKS Inet DB : Mod-Maker Center");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setAcceptDrops(true);
  vks::KeyboardState::install(QCoreApplication::instance());
  createControls();
  FormCreate();
}

// Lays out every control at fixed positions. The edit helper applies a typing limit only when
// maxLength is above zero; 0 means no limit.
void TMod_Maker_Center_DB_Form::createControls() {
  auto label = [](QWidget* parent, const char* name, QRect at) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(at);
    return l;
  };
  auto edit = [](QWidget* parent, const char* name, QRect at, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(at);
    if (maxLength > 0) setTypingLimit(e, maxLength);
    return e;
  };
  auto button = [](QWidget* parent, const char* name, QRect at) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setGeometry(at);
    return b;
  };

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(4, 4, 872, 420);
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName("TabSheet4");
  // Tab order is TabSheet2, TabSheet1, TabSheet4, so setCaptions' indexes 0 to 2 name them in that
  // order, and the dialog opens on TabSheet2.
  PageControl1->addTab(TabSheet2, QString());
  PageControl1->addTab(TabSheet1, QString());
  PageControl1->addTab(TabSheet4, QString());

  Label7 = label(TabSheet2, "Label7", {8, 8, 848, 18});
  ListBox2 = new QListWidget(TabSheet2);
  ListBox2->setObjectName("ListBox2");
  ListBox2->setGeometry(8, 28, 300, 340);
  Button4 = button(TabSheet2, "Button4", {316, 28, 140, 28});
  Label8 = label(TabSheet2, "Label8", {316, 66, 60, 18});
  Label8->setCursor(Qt::PointingHandCursor);
  Label8->setStyleSheet("QLabel { color: blue; text-decoration: underline } QLabel:disabled { color: gray }");
  Label9 = label(TabSheet2, "Label9", {380, 66, 480, 36});
  Label9->setWordWrap(true);
  Label9->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Edit8 = edit(TabSheet2, "Edit8", {316, 106, 540, 22}, 0);
  Edit9 = edit(TabSheet2, "Edit9", {316, 132, 540, 22}, 0);
  Edit8->setReadOnly(true);
  Edit9->setReadOnly(true);
  Label11 = label(TabSheet2, "Label11", {316, 164, 540, 18});
  Edit4 = edit(TabSheet2, "Edit4", {316, 184, 540, 22}, 100);
  Label13 = label(TabSheet2, "Label13", {316, 214, 540, 18});
  Edit5 = edit(TabSheet2, "Edit5", {316, 234, 540, 22}, 100);
  Button6 = button(TabSheet2, "Button6", {316, 270, 160, 28});
  Button5 = button(TabSheet2, "Button5", {696, 270, 160, 28});
  // The add-mod controls start disabled. Button4Click enables them after a pack, and Button6Click
  // disables them again.
  for (QWidget* w : std::initializer_list<QWidget*>{Button4, Label8, Label9, Edit8, Edit9, Label11, Edit4, Label13,
                                                    Edit5, Button6, Button5})
    w->setEnabled(false);

  ListBox1 = new QListWidget(TabSheet1);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(8, 8, 300, 330);
  ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  ActivateAll1 = PopupMenu1->addAction(QString());
  ActivateAll1->setObjectName("ActivateAll1");
  DeactivateAll1 = PopupMenu1->addAction(QString());
  DeactivateAll1->setObjectName("DeactivateAll1");
  ComboBox2 = new QComboBox(TabSheet1);
  ComboBox2->setObjectName("ComboBox2");
  ComboBox2->setGeometry(8, 344, 300, 24);
  // The combo is editable, so its text can differ from every item. ComboBox2Exit pulls it back to
  // a listed entry, and loadUploadedList queries only when the text matches.
  ComboBox2->setEditable(true);
  Button3 = button(TabSheet1, "Button3", {316, 8, 130, 26});
  Button12 = button(TabSheet1, "Button12", {600, 8, 256, 26});
  Label1 = label(TabSheet1, "Label1", {316, 40, 540, 18});
  Edit1 = edit(TabSheet1, "Edit1", {316, 58, 540, 22}, 60);
  Label2 = label(TabSheet1, "Label2", {316, 86, 540, 18});
  Edit2 = edit(TabSheet1, "Edit2", {316, 104, 440, 22}, 100);
  Label5 = label(TabSheet1, "Label5", {764, 104, 92, 22});
  Label3 = label(TabSheet1, "Label3", {316, 132, 540, 18});
  Edit3 = edit(TabSheet1, "Edit3", {316, 150, 440, 22}, 100);
  Label6 = label(TabSheet1, "Label6", {764, 150, 92, 22});
  Label4 = label(TabSheet1, "Label4", {316, 180, 300, 18});
  Label14 = label(TabSheet1, "Label14", {620, 180, 236, 18});
  Label16 = label(TabSheet1, "Label16", {316, 208, 196, 22});
  Edit7 = edit(TabSheet1, "Edit7", {516, 208, 80, 22}, 10);
  ComboBox1 = new QComboBox(TabSheet1);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(604, 208, 140, 24);
  ComboBox1->setEditable(true);
  Button1 = button(TabSheet1, "Button1", {316, 240, 130, 28});
  Button1->setEnabled(false);
  Button8 = button(TabSheet1, "Button8", {316, 290, 200, 28});
  ProgressBar1 = new QProgressBar(TabSheet1);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(316, 324, 540, 16);
  // These start hidden. setModeratorControls shows the first four for moderators, and
  // ListBox1Click shows Button8 and Button8Click shows the progress bar.
  for (QWidget* w : std::initializer_list<QWidget*>{ComboBox2, ComboBox1, Label16, Edit7, ProgressBar1, Button8})
    w->hide();

  Label15 = label(TabSheet4, "Label15", {8, 8, 500, 18});
  Edit6 = edit(TabSheet4, "Edit6", {8, 28, 300, 22}, 50);
  Edit6->setEchoMode(QLineEdit::Password);
  Button7 = button(TabSheet4, "Button7", {316, 26, 160, 26});
  Label10 = label(TabSheet4, "Label10", {8, 58, 600, 18});
  Edit10 = edit(TabSheet4, "Edit10", {8, 78, 600, 22}, 100);
  Button11 = button(TabSheet4, "Button11", {616, 76, 160, 26});
  Button10 = button(TabSheet4, "Button10", {8, 110, 200, 26});
  Button9 = button(TabSheet4, "Button9", {216, 110, 200, 26});
  // Button9 becomes visible for moderators when the profile tab is opened. The grid stays hidden
  // until fillUserGrid fills it.
  Button9->hide();
  StringGrid1 = new QTableWidget(TabSheet4);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setGeometry(8, 142, 856, 240);
  StringGrid1->setColumnCount(3);
  StringGrid1->setColumnWidth(0, 104);
  StringGrid1->setColumnWidth(1, 251);
  StringGrid1->setColumnWidth(2, 487);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->hide();

  Label17 = label(this, "Label17", {8, 430, 700, 20});
  Button2 = button(this, "Button2", {756, 428, 120, 26});
  StatusBar1 = new TStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setGeometry(0, 460, 880, 22);
  setFixedSize(880, 482);

  vks::connectHandler(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  vks::connectHandler(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
  vks::connectHandler(ListBox2, &QListWidget::currentRowChanged, this, [this] { ListBox2Click(); });
  // The Activate/Deactivate menu opens only for moderators; others get no context menu.
  vks::connectHandler(ListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (isModerator()) PopupMenu1->popup(ListBox1->mapToGlobal(at));
  });
  const std::pair<QPushButton*, void (TMod_Maker_Center_DB_Form::*)()> buttons[] = {
      {Button1, &TMod_Maker_Center_DB_Form::Button1Click},   {Button2, &TMod_Maker_Center_DB_Form::Button2Click},
      {Button3, &TMod_Maker_Center_DB_Form::Button3Click},   {Button4, &TMod_Maker_Center_DB_Form::Button4Click},
      {Button5, &TMod_Maker_Center_DB_Form::Button5Click},   {Button6, &TMod_Maker_Center_DB_Form::Button6Click},
      {Button7, &TMod_Maker_Center_DB_Form::Button7Click},   {Button8, &TMod_Maker_Center_DB_Form::Button8Click},
      {Button9, &TMod_Maker_Center_DB_Form::Button9Click},   {Button10, &TMod_Maker_Center_DB_Form::Button10Click},
      {Button11, &TMod_Maker_Center_DB_Form::Button11Click}, {Button12, &TMod_Maker_Center_DB_Form::Button12Click}};
  // Each handler pointer is captured by value, and connectHandler wraps the call.
  for (const auto& [b, handler] : buttons) vks::connectHandler(b, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
  vks::connectHandler(ActivateAll1, &QAction::triggered, this, [this] { ActivateAll1Click(); });
  vks::connectHandler(DeactivateAll1, &QAction::triggered, this, [this] { DeactivateAll1Click(); });
  vks::connectHandler(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  // These controls get focus, key and click handling through eventFilter below.
  for (QObject* o : std::initializer_list<QObject*>{Label8, Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8,
                                                    Edit9, Edit10, ComboBox1, ComboBox2, StringGrid1})
    o->installEventFilter(this);
}

// Clicks, key and focus events of the controls the framework gives no signal for.
bool TMod_Maker_Center_DB_Form::eventFilter(QObject* watched, QEvent* event) {
  // No event is consumed here: every branch ends in the default filter, which decides the return
  // value.
  const QEvent::Type type = event->type();
  auto run = [this](void (TMod_Maker_Center_DB_Form::*handler)()) { vks::runGuarded(this, [&] { (this->*handler)(); }); };
  // Losing focus runs the matching Exit handler. Label8, Edit8, Edit9 and StringGrid1 are filtered
  // too but have no exit entry, so their focus loss does nothing.
  if (type == QEvent::FocusOut) {
    const std::pair<QObject*, void (TMod_Maker_Center_DB_Form::*)()> exits[] = {
        {Edit1, &TMod_Maker_Center_DB_Form::Edit1Exit},   {Edit2, &TMod_Maker_Center_DB_Form::Edit2Exit},
        {Edit3, &TMod_Maker_Center_DB_Form::Edit3Exit},   {Edit4, &TMod_Maker_Center_DB_Form::Edit4Exit},
        {Edit5, &TMod_Maker_Center_DB_Form::Edit5Exit},   {Edit6, &TMod_Maker_Center_DB_Form::Edit6Exit},
        {Edit7, &TMod_Maker_Center_DB_Form::Edit7Exit},   {Edit10, &TMod_Maker_Center_DB_Form::Edit10Exit},
        {ComboBox1, &TMod_Maker_Center_DB_Form::ComboBox1Exit}, {ComboBox2, &TMod_Maker_Center_DB_Form::ComboBox2Exit}};
    for (const auto& [object, handler] : exits)
      if (watched == object) run(handler);
  } else if (type == QEvent::KeyPress && watched == Edit7) {
    // Runs before the edit handles the key, while KeyboardState still shows the pressed key.
    run(&TMod_Maker_Center_DB_Form::Edit7KeyDown);
  } else if (type == QEvent::KeyRelease && watched == Edit7) {
    const bool result = QDialog::eventFilter(watched, event);
    // The release is passed on first. Edit7KeyUp is queued so it runs from the event loop after
    // this event is finished, and can overwrite whatever the key typed.
    QMetaObject::invokeMethod(this, [this] { vks::runGuarded(this, [this] { Edit7KeyUp(); }); }, Qt::QueuedConnection);
    return result;
  } else if (type == QEvent::KeyPress && watched == StringGrid1) {
    run(&TMod_Maker_Center_DB_Form::StringGrid1KeyDown);
  } else if (type == QEvent::MouseButtonRelease && watched == Label8 && Label8->isEnabled()) {
    run(&TMod_Maker_Center_DB_Form::Label8Click);
  } else if (type == QEvent::MouseButtonDblClick && (watched == Edit8 || watched == Edit9)) {
    run(watched == Edit8 ? &TMod_Maker_Center_DB_Form::Edit8DblClick : &TMod_Maker_Center_DB_Form::Edit9DblClick);
  }
  return QDialog::eventFilter(watched, event);
}

void TMod_Maker_Center_DB_Form::setCaptions() {
  ActivateAll1->setText(text(lang(298, "Activate All")));
  DeactivateAll1->setText(text(lang(299, "Deactivate All")));
  PageControl1->setTabText(0, text(lang(237, "Add new mod")));
  PageControl1->setTabText(1, text(lang(238, "Manage Uploaded Mods")));
  PageControl1->setTabText(2, text(lang(239, "My Profile")));
  Label7->setText(text(lang(240, "Select mod, which you want to upload and click - \"Make files\" :")));
  Label8->setText(text(lang(241, "Upload")));
  Label9->setText(text(lang(242, "this files (do not upload them to free file hosting which does not support direct links !) :")));
  // The link word and the rest of its sentence stand side by side, however long the word.
  Label8->adjustSize();
  Label8->resize(Label8->width(), 18);
  // Label9 starts 5 px right of Label8 and reaches x = 856. For example, if Label8 sits at x 316
  // with width 60, right() is 375 and Label9 gets x 380 and width 476.
  Label9->setGeometry(Label8->geometry().right() + 5, 66, 856 - Label8->geometry().right() - 5, 36);
  Label11->setText(text(lang(243, "Enter DIRECT link to first zip file (*_prev.zip) there :")));
  Label13->setText(text(lang(244, "Enter DIRECT link to second zip file (*_full.zip) there :")));
  Button6->setText(text(lang(245, "Select other mod")));
  Button5->setText(text(lang(246, "Add Mod")));
  Button4->setText(text(lang(247, "Make files")));
  Label8->setToolTip(text(lang(248, "Click to open web-page where you can upload files with size not more then 2 Mb")));
  const QString dblClick = text(lang(249, "DblClick on this text to open folder with this file"));
  Edit8->setToolTip(dblClick);
  Edit9->setToolTip(dblClick);
  // The close button copies the caption of the main form's Button6.
  if (VKS_Main_Form) Button2->setText(VKS_Main_Form->Button6->text());
  ComboBox2->clear();
  // The row order matters because the row index is cast straight to ModFilter in loadUploadedList
  // and setActiveForList.
  ComboBox2->addItems({text(lang(250, "Show only my mods")), text(lang(251, "Show all mods")),
                       text(lang(252, "Show only not activated mods"))});
  ComboBox2->setCurrentIndex(0);
  Label1->setText(text(lang(253, "Mod Name :")));
  Label16->setText(text(lang(254, "Added by User (ID) :")));
  ComboBox1->clear();
  // Index 1 means active: Button1Click sends currentIndex() == 1 as the activation flag.
  ComboBox1->addItems({text(lang(120, "Disabled")), text(lang(119, "Enabled"))});
  ComboBox1->setCurrentIndex(0);
  Label2->setText(text(lang(255, "Mod download link (link for zip archive) :")));
  Label3->setText(text(lang(256, "Link to zip archive with description and image files (readme.rtf, example.jpg) :")));
  Button8->setText(text(lang(257, "Try to Download Mod")));
  Button3->setText(text(lang(258, "Delete Mod")));
  Button1->setText(text(lang(259, "Update")));
  Label15->setText(text(lang(260, "Enter new password into this field if you want to change it :")));
  Label10->setText(text(lang(261, "Enter your contact info (Email, ICQ or SendPM forum link) there :")));
  Button7->setText(text(lang(262, "Change password")));
  Button11->setText(text(lang(263, "Update info")));
  Button10->setText(text(lang(264, "Show Moderators List")));
  Button9->setText(text(lang(265, "Show Users list")));
  Button12->setText(text(lang(316, "Remake my zip files for this mod")));
}

// Clears CentreShown so the first show runs FormShow. Because the dialog opens on TabSheet2,
// PageControl1Change fills the local mod list here.
void TMod_Maker_Center_DB_Form::FormCreate() {
  CentreShown = false;
  setCaptions();
  Label17->setText(text(lang(208, "Logged in as") + " \"" + UserName + "\". " + lang(209, "User ID") + " = \"" +
                        UserID + "\"."));
  PageControl1Change();
}

void TMod_Maker_Center_DB_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs FormShow only on the first show after creation.
  if (!CentreShown) vks::runGuarded(this, [this] { FormShow(); });
}

void TMod_Maker_Center_DB_Form::FormShow() {
  status(lang(6, "Ready"));
  CentreShown = true;
  if (Authorization_DB_Form) Authorization_DB_Form->hide();
  // Appends the user name to the title, which happens once for each time CentreShown is cleared.
  setWindowTitle(windowTitle() + " (" + text(lang(217, "User")) + ": " + text(UserName) + ")");
  if (ListBox1->count() > 0) ListBox1->setFocus();
  // When both lists have rows, ListBox2 ends up with the focus.
  if (ListBox2->count() > 0) ListBox2->setFocus();
}

void TMod_Maker_Center_DB_Form::closeEvent(QCloseEvent* event) {
  // Closing is refused while packing or a trial download runs.
  if (running_) {
    event->ignore();
    return;
  }
  // closeEvent and reject both clean up through FormClose, and closed_ keeps it to one run.
  if (!closed_) vks::runGuarded(this, [this] { FormClose(); });
  closed_ = true;
  QDialog::closeEvent(event);
}

void TMod_Maker_Center_DB_Form::reject() {
  if (running_) return;
  if (!closed_) vks::runGuarded(this, [this] { FormClose(); });
  closed_ = true;
  QDialog::reject();
}

// Deletes the two archives shown in Edit8 and Edit9, then the whole upload temp folder.
void TMod_Maker_Center_DB_Form::FormClose() {
  deleteFileNamed(Edit8);
  deleteFileNamed(Edit9);
  vks::fs::removeTree(uploadDir());
}

void TMod_Maker_Center_DB_Form::FormDragOver() { StatusBar1->repaint(); }

void TMod_Maker_Center_DB_Form::status(const std::string& message) {
  StatusBar1->setSimpleText(message);
  StatusBar1->repaint();
}

// Only a UserType of exactly "m" counts as moderator.
bool TMod_Maker_Center_DB_Form::isModerator() const { return UserType == "m"; }

CentreUser TMod_Maker_Center_DB_Form::centreUser() const { return {UserID, isModerator()}; }

int TMod_Maker_Center_DB_Form::selectedUploaded() const {
  const int k = ListBox1->currentRow();
  // Returns -1 for no selection or for a row beyond the vectors, so any other result can index all
  // six.
  return k >= 0 && k < static_cast<int>(UploadedID.size()) ? k : -1;
}

// Each tab reloads its content every time it becomes current.
void TMod_Maker_Center_DB_Form::PageControl1Change() {
  QWidget* shown = PageControl1->currentWidget();
  if (shown == TabSheet1) {
    setModeratorControls();
    {
      // Signals are blocked while clearing so the row-change handlers do not run on half-emptied
      // lists.
      const QSignalBlocker quiet1(ListBox1), quiet2(ListBox2);
      ListBox1->clear();
      ListBox2->clear();
    }
    loadUploadedList();
  } else if (shown == TabSheet2) {
    const QSignalBlocker quiet1(ListBox1), quiet2(ListBox2);
    ListBox1->clear();
    ListBox2->clear();
    // ListBox2 rows follow localItems order, so a row number also indexes ModPic and ModReadme.
    for (const auto& item : localItems()) ListBox2->addItem(text(item));
    if (ListBox2->count() > 0) {
      ListBox2->setCurrentRow(0);
      // Button6Click resets the add-mod controls and deletes any archives an earlier pack left in
      // Edit8 and Edit9. ListBox2Click then checks the first name.
      Button6Click();
      Button4->setEnabled(true);
      ListBox2Click();
    } else {
      Button4->setEnabled(false);
    }
  } else if (shown == TabSheet4) {
    StringGrid1->setRowCount(0);
    StringGrid1->hide();
    Button9->setVisible(isModerator());
    const auto contact = readContact(dbClient(), UserID);
    // QueryExecuted is true only when a contact came back. Otherwise Edit10 keeps its previous
    // text.
    QueryExecuted = contact.has_value();
    if (contact) setTextWhole(Edit10, text(*contact));
  }
}

void TMod_Maker_Center_DB_Form::setModeratorControls() {
  const bool moderator = isModerator();
  for (QWidget* w : std::initializer_list<QWidget*>{ComboBox2, ComboBox1, Edit7, Label16}) w->setVisible(moderator);
  ActivateAll1->setVisible(moderator);
  DeactivateAll1->setVisible(moderator);
}

// Rebuilds ListBox1 and the six vectors together from one query.
void TMod_Maker_Center_DB_Form::loadUploadedList() {
  UploadedID.clear();
  UploadedActive.clear();
  UploadedDownLink.clear();
  UploadedPictDescrLink.clear();
  UploadedDownloads.clear();
  UploadedUserID.clear();
  // Non-moderators always use the first filter entry, whatever ComboBox2 shows.
  const int filter = isModerator() ? ComboBox2->currentIndex() : 0;
  bool executed = false;
  std::vector<UploadedMod> mods;
  // The query runs only when the combo's text equals the item at its index. Otherwise mods stays
  // empty and the "no mods" message follows.
  if (filter >= 0 && filter <= 2 && ComboBox2->currentText() == ComboBox2->itemText(filter))
    mods = loadUploadedMods(dbClient(), static_cast<ModFilter>(filter), UserID, executed);
  QueryExecuted = executed;
  {
    const QSignalBlocker quiet(ListBox1);
    ListBox1->clear();
    for (const auto& mod : mods) {
      ListBox1->addItem(text(mod.itemText));
      UploadedID.push_back(mod.id);
      UploadedActive.push_back(mod.active);
      UploadedDownLink.push_back(mod.downLink);
      UploadedPictDescrLink.push_back(mod.pictDescrLink);
      UploadedDownloads.push_back(mod.downloads);
      UploadedUserID.push_back(mod.userId);
    }
    // The first row is selected with signals blocked. ListBox1Click then runs exactly once below,
    // with an empty list too, where it disables Update and Delete.
    if (!mods.empty()) ListBox1->setCurrentRow(0);
  }
  if (mods.empty()) vks::dialogs::showMessage(lang(210, "There is no uploaded mods in this mod-list !"));
  ListBox1Click();
}

// Returns the size getUrlSize reports for the URL, and callers treat 0 as a broken link. Input is
// blocked and the status bar is updated only once the dialog has been shown.
uint64_t TMod_Maker_Center_DB_Form::checkLink(const std::string& url) {
  if (CentreShown) status(lang(311, "Checking URLs.") + " " + lang(306, "Please wait..."));
  const vks::RunInputGuard input;  // the wait runs an event loop
  const uint64_t size = vks::web::getUrlSize(url, {"GetUrlSize", HttpHeaders, 1u << 20});
  if (CentreShown) status(lang(6, "Ready"));
  return size;
}

void TMod_Maker_Center_DB_Form::showLinkStatus(QLabel* label, const std::string& url) {
  // Green "(works)" for any size above 0, red "(broken)" otherwise. The repaint shows the result
  // before the next blocking check starts.
  const bool works = checkLink(url) > 0;
  label->setText(text(works ? lang(215, "(works)") : lang(216, "(broken)")));
  label->setStyleSheet(works ? "color: rgb(0,128,0)" : "color: rgb(255,0,0)");
  label->repaint();
}

// Turned off around each link check so the fields cannot change while a check waits.
void TMod_Maker_Center_DB_Form::setLinkFieldsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Edit2, Edit3, Button1}) w->setEnabled(on);
}

void TMod_Maker_Center_DB_Form::ListBox1Click() {
  const int k = selectedUploaded();
  if (k < 0) {
    Button1->setEnabled(false);
    Button3->setEnabled(false);
    return;
  }
  // Fills the edits from row k. The name comes from the list text, and the links come from the
  // vectors.
  setTextWhole(Edit1, ListBox1->item(k)->text());
  setTextWhole(Edit2, text(UploadedDownLink[k]));
  setTextWhole(Edit3, text(UploadedPictDescrLink[k]));
  Button1->setEnabled(true);
  Button3->setEnabled(true);
  // Counts, owner, activation state and the download-link check appear only when the row has a
  // download link.
  if (!Edit2->text().isEmpty()) {
    setLinkFieldsEnabled(false);
    Label14->setText(text(lang(211, "Downloads count") + " = \"" + std::to_string(UploadedDownloads[k]) + "\"."));
    Edit7->setText(QString::number(UploadedUserID[k]));
    // Activation 0 shows "waiting". Moderators get the trial-download button, which is disabled
    // with a tooltip when a local item matches the row text exactly; each non-matching item before
    // a match enables it.
    if (UploadedActive[k] == 0) {
      if (isModerator()) {
        const std::string itemText = str(ListBox1->item(k)->text());
        for (const auto& local : localItems()) {
          if (local == itemText) {
            Button8->setToolTip(text(lang(212, "This mod can not be downloaded, because it is already in your VKS mod-list !")));
            Button8->setEnabled(false);
            break;
          }
          Button8->setEnabled(true);
          Button8->setToolTip(QString());
        }
        Button8->show();
      }
      Label4->setText(text(lang(213, "(Waiting for activation by moderator)")));
      Label4->setStyleSheet("color: rgb(128,0,0)");
      ComboBox1->setCurrentIndex(0);
    } else if (UploadedActive[k] == 1) {
      Button8->hide();
      ProgressBar1->hide();
      Label4->setText(text(lang(214, "(This mod is active)")));
      Label4->setStyleSheet("color: rgb(0,128,0)");
      ComboBox1->setCurrentIndex(1);
    }
    showLinkStatus(Label5, str(Edit2->text()));
    setLinkFieldsEnabled(true);
  }
  // The description link is checked separately, also with the fields locked.
  if (!Edit3->text().isEmpty()) {
    setLinkFieldsEnabled(false);
    showLinkStatus(Label6, str(Edit3->text()));
    setLinkFieldsEnabled(true);
  }
}

// Finds the row by exact, case-sensitive text and selects it without signals. ListBox1Click runs
// once either way; with no match, the current row stays.
void TMod_Maker_Center_DB_Form::selectUploadedItem(const std::string& itemText) {
  const auto found = ListBox1->findItems(text(itemText), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (!found.isEmpty()) {
    const QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentItem(found.first());
  }
  ListBox1Click();
}

void TMod_Maker_Center_DB_Form::Button1Click() {
  const int k = selectedUploaded();
  if (k < 0) return;
  // All three fields must be filled, and both links must answer with a size.
  if (Edit1->text().isEmpty() || Edit2->text().isEmpty() || Edit3->text().isEmpty()) {
    vks::dialogs::showMessage(lang(220, "You must fill all fields !"));
    return;
  }
  const uint64_t size = checkLink(str(Edit2->text()));
  // Edit3 is checked only when Edit2 answered, and Edit2's size is what gets stored.
  if (size == 0 || checkLink(str(Edit3->text())) == 0) {
    vks::dialogs::showMessage(lang(219, "Only working links can be added into DB. Some link is broken !"));
    return;
  }
  // An author's own update always sends the mod as not active; only a moderator's ComboBox1 choice
  // is kept.
  if (!isModerator()) ComboBox1->setCurrentIndex(0);
  const std::string remembered = str(Edit1->text());
  const ModRowValues values{storedModName(remembered), str(Edit2->text()), str(Edit3->text()), todayText(),
                            fsizeText(size, decimalSeparator())};
  long long newOwner = UploadedUserID[k];
  // Moderators may move the mod to the owner typed in Edit7. toLongLong gives 0 for text that is
  // not a number.
  if (isModerator()) newOwner = Edit7->text().toLongLong();
  if (!statementRan(updateMod(dbClient(), centreUser(), UploadedID[k], UploadedUserID[k], values,
                              ComboBox1->currentIndex() == 1, newOwner)))
    return;
  vks::dialogs::showMessage(lang(218, "Mod updated successfully !"));
  loadUploadedList();
  // The name is read before the reload so the same mod can be reselected.
  selectUploadedItem(remembered);
}

void TMod_Maker_Center_DB_Form::Button2Click() { close(); }

void TMod_Maker_Center_DB_Form::Button3Click() {
  const int k = selectedUploaded();
  if (k < 0) return;
  // Asks first, then deletes the selected mod by its ID and owner and reloads the list.
  if (!vks::dialogs::askYesNo(lang(221, "Do you want to delete selected mod from DB?"), "Zandrel")) return;
  if (!statementRan(deleteMod(dbClient(), centreUser(), UploadedID[k], UploadedUserID[k]))) return;
  vks::dialogs::showMessage(lang(222, "Mod deleted succesfully !"));
  loadUploadedList();
}

void TMod_Maker_Center_DB_Form::ListBox2Click() {
  if (ListBox2->count() == 0) return;
  const int p = ListBox2->currentRow();
  // Names are trimmed by trimBelow33 before the check. A name with a double quote cannot be
  // packed, so Make files is disabled.
  const std::string item = p >= 0 ? trimBelow33(str(ListBox2->item(p)->text())) : std::string();
  if (item.find('"') != std::string::npos) {
    vks::dialogs::showMessage(lang(232, "In mod name, there must be no any special chars like - \""));
    Button4->setEnabled(false);
  } else {
    Button4->setEnabled(true);
  }
}

// A mod can be packed only from its own folder below FanMods; a mod deleted
// from the list (picture "none") has none. Says why when it cannot.
bool TMod_Maker_Center_DB_Form::modFolderUsable(int p) {
  // A row without a ModPic entry is treated as an empty picture name.
  const std::string picture = p < static_cast<int>(ModPic.size()) ? ModPic[p] : std::string();
  if (!modFolderToPack(fanModsDir(), picture).empty()) return true;
  vks::dialogs::showMessage(lang(475, "This mod has no folder in FanMods (it may have been deleted from the mod list). Nothing was packed !"));
  return false;
}

void TMod_Maker_Center_DB_Form::makeArchivesFor(int p, const std::string& itemText) {
  UploadFiles files{p < static_cast<int>(ModPic.size()) ? ModPic[p] : std::string(),
                    p < static_cast<int>(ModReadme.size()) ? ModReadme[p] : std::string()};
  // Checked again here because Button12Click and Button4Click both reach this through
  // modFolderUsable. A failure throws PackError to the guarded caller.
  if (modFolderToPack(fanModsDir(), files.picture).empty())
    throw PackError(vks::fillText(lang(773, "The mod's folder is not a folder in %s"), {fanModsDir()}));
  // Closing is refused while the run goes on.
  running_ = true;
  // The scope guard clears running_ even when makeModArchives throws.
  const auto guard = qScopeGuard([this] { running_ = false; });
  PackingReport report;
  // The picture and readme get their upload names once the archives are made.
  const MadeArchives made = makeModArchives(uploadDir(), fanModsDir(), archiveBaseName(itemText), files, &report);
  // The new picture and readme names are written back only for rows that have entries.
  if (p < static_cast<int>(ModPic.size())) ModPic[p] = made.files.picture;
  if (p < static_cast<int>(ModReadme.size())) ModReadme[p] = made.files.readme;
  // Edit8 shows the preview archive and Edit9 the full one. FormClose and Button6Click delete the
  // files these paths name.
  ShowPath(Edit8, made.preview);
  ShowPath(Edit9, made.full);
}

void TMod_Maker_Center_DB_Form::Button4Click() {
  const int p = ListBox2->currentRow();
  // Ignored while a pack or download is running.
  if (p < 0 || running_) return;
  const std::string itemText = str(ListBox2->item(p)->text());
  bool executed = false;
  const bool taken = modNameTaken(dbClient(), storedModName(itemText), executed);
  QueryExecuted = executed;
  // A failed name query counts as "not taken", and packing goes on.
  if (executed && taken) {
    vks::dialogs::showMessage(lang(223, "This mod already in the online mod-list. It is not needed to add it !"));
    status(lang(6, "Ready"));
    return;
  }
  if (!modFolderUsable(p)) return;
  ListBox2->setEnabled(false);
  Button4->setEnabled(false);
  // The upload controls are enabled before packing, so the paths can be shown as soon as the
  // archives exist.
  for (QWidget* w : std::initializer_list<QWidget*>{Label8, Label9, Edit8, Label11, Edit9, Label13, Edit4, Edit5,
                                                    Button5, Button6})
    w->setEnabled(true);
  Edit4->clear();
  Edit5->clear();
  status(lang(313, "Making zip archives.") + " " + lang(306, "Please wait..."));
  try {
    makeArchivesFor(p, itemText);
  } catch (...) {
    status(lang(6, "Ready"));
    // On failure, Button6Click returns to selection and deletes any archive already shown. The
    // exception is then rethrown to the guarded caller.
    Button6Click();
    throw;
  }
  status(lang(6, "Ready"));
}

// Returns to the selection state and deletes the archives named in Edit8 and Edit9. With an empty
// list, nothing changes.
void TMod_Maker_Center_DB_Form::Button6Click() {
  if (ListBox2->count() == 0) return;
  ListBox2->setEnabled(true);
  Button4->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{Label8, Label9, Edit8, Label11, Edit9, Label13, Edit4, Edit5,
                                                    Button5, Button6})
    w->setEnabled(false);
  deleteFileNamed(Edit8);
  deleteFileNamed(Edit9);
}

void TMod_Maker_Center_DB_Form::Label8Click() { OpenAddressOrSay(LangName, UploadPageURL(), true); }

// Opens the folder holding the archive, not the archive itself.
void TMod_Maker_Center_DB_Form::Edit8DblClick() {
  vks::shell::actions().openDocument(folderOf(ShownPath(Edit8)));
}

void TMod_Maker_Center_DB_Form::Edit9DblClick() {
  vks::shell::actions().openDocument(folderOf(ShownPath(Edit9)));
}

void TMod_Maker_Center_DB_Form::Button5Click() {
  if (Edit4->text().isEmpty() || Edit5->text().isEmpty()) {
    vks::dialogs::showMessage(lang(220, "You must fill all fields !"));
    return;
  }
  // Edit5, the full-archive link, is stored as the download link with its size. Edit4, the preview
  // link, takes the description-link place in ModRowValues.
  const uint64_t size = checkLink(str(Edit5->text()));
  if (checkLink(str(Edit4->text())) == 0 || size == 0) {
    vks::dialogs::showMessage(lang(219, "Only working links can be added into DB. Some link is broken !"));
    return;
  }
  const int p = ListBox2->currentRow();
  if (p < 0) return;
  const ModRowValues values{storedModName(str(ListBox2->item(p)->text())), str(Edit5->text()), str(Edit4->text()),
                            todayText(), fsizeText(size, decimalSeparator())};
  if (!statementRan(addMod(dbClient(), centreUser(), values))) return;
  vks::dialogs::showMessage(lang(224, "Mod added successfully !"));
  // After a successful add, the local archives are deleted and the controls reset.
  Button6Click();
}

void TMod_Maker_Center_DB_Form::Button12Click() {
  const int k = selectedUploaded();
  if (k < 0 || running_) return;
  const QString itemText = ListBox1->item(k)->text();
  int p = -1;
  const auto items = localItems();
  // Takes the first local item equal to the selected row text, ignoring case.
  for (size_t i = 0; i < items.size() && p < 0; ++i)
    if (text(items[i]).compare(itemText, Qt::CaseInsensitive) == 0) p = static_cast<int>(i);
  if (!vks::dialogs::askYesNo(lang(314, "By clicking on this button, in result - you will have new \"*_prev.zip\" and \"*_full.zip\" files for this mod. Then, you can upload this new files on some web-hosting and update needed links. Do you want to continue ?"), "Zandrel"))
    return;
  // The confirmation comes before this check, so a mod missing from the local list is reported
  // only after the user agrees.
  if (p < 0) {
    vks::dialogs::showMessage(lang(315, "This mod is not in your local mod list ! You can not remake files for it ! (If you sure that mod already in your list, then probably your mod has another name then there. You can change it in FanMods\\YourMod\\ModName.ini)"));
    return;
  }
  if (!modFolderUsable(p)) return;
  status(lang(313, "Making zip archives.") + " " + lang(306, "Please wait..."));
  PageControl1->setEnabled(false);
  Button12->setEnabled(false);
  // Re-enables the tab control and button on both the normal and the throwing path.
  auto restore = [this] {
    Button12->setEnabled(true);
    PageControl1->setEnabled(true);
    status(lang(6, "Ready"));
  };
  try {
    makeArchivesFor(p, str(itemText));
  } catch (...) {
    restore();
    throw;
  }
  // Opens the upload folder, where the new archives were written.
  vks::shell::actions().openDocument(uploadDir() + "/");
  restore();
}

// Focus loss cleans each field with its helper before the text is used for a query.
void TMod_Maker_Center_DB_Form::Edit1Exit() { setTextWhole(Edit1, text(sanitizeModName(str(Edit1->text())))); }
void TMod_Maker_Center_DB_Form::Edit2Exit() { setTextWhole(Edit2, text(sanitizeLink(str(Edit2->text())))); }
void TMod_Maker_Center_DB_Form::Edit3Exit() { setTextWhole(Edit3, text(sanitizeLink(str(Edit3->text())))); }
void TMod_Maker_Center_DB_Form::Edit4Exit() { setTextWhole(Edit4, text(trimBelow33(str(Edit4->text())))); }
void TMod_Maker_Center_DB_Form::Edit5Exit() { setTextWhole(Edit5, text(trimBelow33(str(Edit5->text())))); }

void TMod_Maker_Center_DB_Form::ComboBox1Exit() {
  // A typed text that matches no item snaps to index 0. The edit text is then rewritten to the
  // item's exact text, so for example "enab" ends as the first entry.
  if (ComboBox1->findText(ComboBox1->currentText(), Qt::MatchExactly) < 0) ComboBox1->setCurrentIndex(0);
  ComboBox1->setEditText(ComboBox1->itemText(ComboBox1->currentIndex()));
}

void TMod_Maker_Center_DB_Form::ComboBox2Change() { loadUploadedList(); }

void TMod_Maker_Center_DB_Form::ComboBox2Exit() {
  if (ComboBox2->findText(ComboBox2->currentText(), Qt::MatchExactly) < 0) ComboBox2->setCurrentIndex(0);
  ComboBox2->setEditText(ComboBox2->itemText(ComboBox2->currentIndex()));
}

// Changes activation for every mod matching the current ComboBox2 filter, not just the shown row.
// An out-of-range index aborts after the question.
void TMod_Maker_Center_DB_Form::setActiveForList(bool active) {
  const std::string question = active ? lang(227, "Do you want to activate(enable) all mods from this list ?")
                                      : lang(228, "Do you want to deactivate(disable) all mods from this list ?");
  if (!vks::dialogs::askYesNo(question, "Zandrel")) return;
  const std::string remembered = str(Edit1->text());
  const int filter = ComboBox2->currentIndex();
  if (filter < 0 || filter > 2) return;
  if (!statementRan(setActiveForFilter(dbClient(), static_cast<ModFilter>(filter), UserID, active))) return;
  vks::dialogs::showMessage(lang(273, "Mods updated successfully !"));
  loadUploadedList();
  selectUploadedItem(remembered);
}

void TMod_Maker_Center_DB_Form::ActivateAll1Click() { setActiveForList(true); }
void TMod_Maker_Center_DB_Form::DeactivateAll1Click() { setActiveForList(false); }

void TMod_Maker_Center_DB_Form::Edit7KeyDown() {
  using vks::KeyboardState;
  // Delete, Backspace, the Left to Down range and Numpad0 plus nine count as editing keys.
  bool editing = KeyboardState::isDown(vks::vk::Delete) || KeyboardState::isDown(vks::vk::Back);
  for (int code = vks::vk::Left; code <= vks::vk::Down; ++code) editing = editing || KeyboardState::isDown(code);
  for (int code = vks::vk::Numpad0; code <= vks::vk::Numpad0 + 9; ++code) editing = editing || KeyboardState::isDown(code);
  bool digit = false;
  for (int code = vks::vk::Digit0; code <= vks::vk::Digit0 + 9; ++code) digit = digit || KeyboardState::isDown(code);
  // True when any allowed key is held, which lets that key's change stand in Edit7KeyUp.
  OwnerKeyAllowed = editing || digit;
}

void TMod_Maker_Center_DB_Form::Edit7KeyUp() {
  const int k = selectedUploaded();
  // Any other key has its effect undone: the stored owner ID is written back and the cursor moved
  // to the end.
  if (OwnerKeyAllowed || k < 0) return;
  Edit7->setText(QString::number(UploadedUserID[k]));
  Edit7->end(false);
}

void TMod_Maker_Center_DB_Form::Edit7Exit() {
  const int k = selectedUploaded();
  if (k < 0) return;
  const QString stored = QString::number(UploadedUserID[k]);
  // An emptied field falls back to the stored owner. An unchanged value needs no query.
  if (Edit7->text().isEmpty()) Edit7->setText(stored);
  if (Edit7->text() == stored) return;
  // An ID the database does not know reverts to the stored owner.
  if (!userExists(dbClient(), str(Edit7->text()))) {
    vks::dialogs::showMessage(lang(229, "There is no user with this User-ID !"));
    Edit7->setText(stored);
  }
}

void TMod_Maker_Center_DB_Form::Button8Click() {
  const int k = selectedUploaded();
  if (k < 0 || running_) return;
  // running_ blocks closing and a second start; the scope guard clears it after restore runs on
  // either path.
  running_ = true;
  const auto guard = qScopeGuard([this] { running_ = false; });
  ProgressBar1->show();
  Button8->setEnabled(false);
  PageControl1->setEnabled(false);
  auto restore = [this] {
    Button8->setEnabled(true);
    ProgressBar1->hide();
    PageControl1->setEnabled(true);
  };
  ProgressBarReport report(ProgressBar1, ProgressBarReport::Repaint::Now);
  // The executable's file name is sent as the agent, or "VKS.exe" when it has none.
  std::string agent = QCoreApplication::applicationFilePath().section('/', -1).toStdString();
  if (agent.empty()) agent = "VKS.exe";
  TrialResult result;
  try {
    // Link checks during the trial reuse checkLink, with its blocked input and status texts.
    const SizeQuery sizeOf = [this](const std::string& url) { return checkLink(url); };
    result = installTrialMod(AppDir, UploadedID[k], str(Edit2->text()), sizeOf, {agent, HttpHeaders, 1u << 20}, &report);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (result.step == TrialStep::LinkBroken) {
    vks::dialogs::showMessage(lang(231, "Links is broken !"));
    return;
  }
  if (result.step == TrialStep::UnpackFailed) {
    vks::dialogs::showError(result.error);
    return;
  }
  // The download is counted only after a successful trial. The success message is shown whatever
  // that update returns.
  QueryExecuted = countTrialDownload(dbClient(), UploadedID[k]).empty();
  vks::dialogs::showMessage(lang(230, "This mod is downloaded and will be added into VKS mod-list after program restart !"));
}

void TMod_Maker_Center_DB_Form::Button7Click() {
  // Asks first, then requires at least MinPasswordLength characters as measured by passwordLength.
  if (!vks::dialogs::askYesNo(lang(225, "Do you want to change your password ?"), "Zandrel")) return;
  const std::string password = str(Edit6->text());
  if (passwordLength(password) < MinPasswordLength) {
    vks::dialogs::showMessage(lang(199, "Password must have min 6 chars !"));
    return;
  }
  TMysqlClient& client = dbClient();
  if (!changePassword(client, UserID, password, passwordKey())) {
    // Reports the client's error, or "no such user" when the client gives none.
    statementRan(client.LastError().empty() ? "no such user" : client.LastError());
    return;
  }
  QueryExecuted = true;
  vks::dialogs::showMessage(lang(226, "Password sucessfully changed !"));
  Edit6->clear();
  // After a successful change, the field is cleared and forgetLogin is called with the launcher
  // ini file name.
  forgetLogin(iniFileName());
}

// Trims the password field on focus loss, using setText instead of setTextWhole.
void TMod_Maker_Center_DB_Form::Edit6Exit() { Edit6->setText(text(trimBelow33(str(Edit6->text())))); }
void TMod_Maker_Center_DB_Form::Edit10Exit() { setTextWhole(Edit10, text(sanitizeContact(str(Edit10->text())))); }

void TMod_Maker_Center_DB_Form::Button11Click() {
  TMysqlClient& client = dbClient();
  // Stores Edit10 as it stands; Edit10Exit has already cleaned it on focus loss.
  if (!storeContact(client, UserID, str(Edit10->text()))) {
    statementRan(client.LastError().empty() ? "no such user" : client.LastError());
    return;
  }
  QueryExecuted = true;
  vks::dialogs::showMessage(lang(236, "Contact info sucessfully updated !"));
}

// Clears the grid first. An empty result, which a failed query also gives, shows a message and
// leaves zero rows.
void TMod_Maker_Center_DB_Form::fillUserGrid(bool moderatorsOnly) {
  StringGrid1->setRowCount(0);
  bool executed = false;
  const auto users = listUsers(dbClient(), moderatorsOnly, executed);
  QueryExecuted = executed;
  if (users.empty()) {
    vks::dialogs::showMessage(moderatorsOnly ? lang(235, "There is no registered moderators !")
                                             : lang(234, "There is no registered users in DB !"));
    return;
  }
  StringGrid1->setHorizontalHeaderLabels({text(lang(209, "User ID")), text(lang(203, "UserName")),
                                          text(lang(233, "Contact info"))});
  StringGrid1->setRowCount(static_cast<int>(users.size()));
  for (size_t r = 0; r < users.size(); ++r) {
    // Columns are ID, user name and contact, in the order of the header labels.
    const std::string cells[] = {users[r].id, users[r].username, users[r].contact};
    for (int c = 0; c < 3; ++c) StringGrid1->setItem(static_cast<int>(r), c, new QTableWidgetItem(text(cells[c])));
  }
  StringGrid1->show();
}

// Button9 lists every user and is visible only for moderators; Button10 lists moderators only.
void TMod_Maker_Center_DB_Form::Button9Click() { fillUserGrid(false); }
void TMod_Maker_Center_DB_Form::Button10Click() { fillUserGrid(true); }

void TMod_Maker_Center_DB_Form::StringGrid1KeyDown() {
  // Delete or Backspace hides the grid, and the next list request shows it again.
  if (vks::KeyboardState::isDown(vks::vk::Delete) || vks::KeyboardState::isDown(vks::vk::Back)) StringGrid1->hide();
}
