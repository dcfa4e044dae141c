/*
 * Opens an Orvex PAK volume, shows its directories as a tree and the chosen directory's children
 * as a list, and extracts the whole volume, one directory or the selected rows into the root path.
 * Tree and list items carry raw pointers to the volume's entries under EntryRole, so the views are
 * emptied before the volume opens or closes. Running_ refuses opening, closing, exiting and a
 * second run while an extraction works. Messages from the volume and the extractor gather in
 * LogLines and appear in the log dialog afterwards. Long work runs paint events through a pacer
 * while input is dropped.
 */
#include "launcher/tools/PAK_ViewerUnit.h"
#include "common/GuardedConnect.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <climits>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <optional>

#include "common/Application.h"
#include "common/Controls.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "common/QtDialogs.h"
#include "common/RunInput.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/LogDlg.h"
#include "core/pak/PakText.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

// QPointer turns null when the form is destroyed, so holders can test it before use.
QPointer<TPAK_Viewer_Form> PAK_Viewer_Form;

using vks::pak::OrvexPak::TOrvexPakEntry;
namespace fs = vks::fs;

namespace vks::pak {

namespace {

// The volume's file name with no directory and its extension replaced by nothing: the folder name
// the destination follows.
std::string baseNameOf(const std::string& volume) { return fs::changeFileExt(fs::extractFileName(volume), ""); }

bool sameFileName(const std::string& a, const std::string& b) {
  // Case-insensitive, so a root path ending in "textures" still matches a volume named
  // "Textures.pak".
  return QString::compare(vks::dialogs::toQString(a), vks::dialogs::toQString(b), Qt::CaseInsensitive) == 0;
}

// The last component of a path (without a trailing separator) and the rest.
void splitLast(const std::string& path, std::string& parent, std::string& last) {
  // The trailing separator goes first, so "out/Textures/" splits into "out/" and "Textures" rather
  // than an empty last part.
  std::string trimmed = fs::excludeTrailingSlash(path);
  size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) {
    parent.clear();
    last = trimmed;
  } else {
    // The parent keeps its slash: "out/Textures" gives parent "out/" and last "Textures"; a path
    // with no slash gives an empty parent.
    parent = trimmed.substr(0, slash + 1);
    last = trimmed.substr(slash + 1);
  }
}

}  // namespace

// Makes the destination follow a newly chosen volume. If the root path ends in the old volume's
// base name, that part is swapped for the new one; otherwise the new name is appended. Going from
// Textures.pak to Sounds.pak, "C:/out/Textures" becomes "C:/out/Sounds", and "C:/out" becomes
// "C:/out/Sounds".
std::string RootPathForVolume(const std::string& RootPath, const std::string& OldVolume,
                              const std::string& NewVolume) {
  const std::string oldBase = baseNameOf(OldVolume);
  const std::string newBase = baseNameOf(NewVolume);
  // With no earlier volume, the destination is the new volume's path minus its extension, a folder
  // beside the volume.
  if (oldBase.empty()) return fs::changeFileExt(NewVolume, "");
  std::string parent, last;
  splitLast(RootPath, parent, last);
  if (sameFileName(last, oldBase)) return parent + newBase;
  // An empty root path gives the bare base name, with no leading separator.
  return RootPath.empty() ? newBase : fs::includeTrailingSlash(RootPath) + newBase;
}

// Undoes RootPathForVolume on close. "C:/out/Sounds" with Sounds.pak gives "C:/out". A root path
// not ending in the base name comes back unchanged.
std::string RootPathAfterClose(const std::string& RootPath, const std::string& Volume) {
  const std::string base = baseNameOf(Volume);
  std::string parent, last;
  splitLast(RootPath, parent, last);
  if (base.empty() || !sameFileName(last, base)) return RootPath;
  // A one-character parent such as "/" stays as it is, so removing the last component never leaves
  // an empty path where the root was "/".
  return parent.size() > 1 ? fs::excludeTrailingSlash(parent) : parent;
}

}  // namespace vks::pak

namespace {

// The role above Qt::UserRole that holds each item's entry pointer as a quintptr.
constexpr int EntryRole = Qt::UserRole + 1;
// Directories with at least this many children show progress and drop input while the list fills.
constexpr int ListProgressThreshold = 1000;
// Starting pixel widths of Name, Size, Flags, Attributes, Created, Modified and Accessed, in that
// order.
constexpr int ListColumnWidths[] = {170, 100, 56, 76, 160, 160, 160};
constexpr int SizeColumn = 1;

QString text(const std::string& s) { return vks::dialogs::toQString(s); }
std::string pathOf(const QLineEdit* edit) { return ShownPath(edit); }
void setPath(QLineEdit* edit, const std::string& path) { ShowPath(edit, path); }
std::string grouped(uint64_t n) { return vks::pak::FormatGroupedNumber(std::to_string(n)); }
// A text the viewer made (numbers, letters, times): valid UTF-8 already.
QString madeText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The width of a text as the sum of its characters' advances, each measured
// once: shaping the Size text of every row would cost more than the row.
class AdvanceSum {
public:
  // -1 marks an ASCII character that has not been measured yet.
  explicit AdvanceSum(const QFontMetrics& metrics) : metrics_(metrics) { ascii_.fill(-1); }
  int operator()(const QString& text) {
    int width = 0;
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      // Code units below 128 are looked up in the array and any others in the hash. In "1 234
      // byte(s)", the widths of '1', ' ' and 'b' are each measured only on first use.
      if (u < ascii_.size()) {
        if (ascii_[u] < 0) ascii_[u] = metrics_.horizontalAdvance(c);
        width += ascii_[u];
        continue;
      }
      auto found = other_.constFind(u);
      if (found == other_.constEnd()) found = other_.insert(u, metrics_.horizontalAdvance(c));
      width += *found;
    }
    return width;
  }

private:
  QFontMetrics metrics_;
  std::array<int, 128> ascii_;
  QHash<char16_t, int> other_;
};

// Texts of values that rows share (a folder's files mostly have the same
// attributes, often the same times), each made once and shared after that.
template <typename Value, QString (*Make)(Value)>
class SharedTexts {
public:
  // A direct-mapped cache: the value hashes to one of 64 slots, and a different value landing
  // there replaces it. The returned reference holds only until a later call overwrites that slot,
  // so callers copy it at once; setText stores its own copy.
  const QString& operator()(Value value) {
    Slot& slot = slots_[std::hash<Value>{}(value) % slots_.size()];
    // made tells an empty slot from one holding the default value 0, whose text would otherwise
    // come back empty.
    if (!slot.made || slot.value != value) slot = {true, value, Make(value)};
    return slot.text;
  }

private:
  struct Slot {
    bool made = false;
    Value value{};
    QString text;
  };
  std::array<Slot, 64> slots_;
};

QString attributesText(uint32_t value) { return madeText(vks::pak::AttributesToText(value)); }
QString timeText(uint64_t value) { return madeText(vks::pak::FileTimeToText(value)); }

// Draws the list's items with the viewer's colours and grid lines.
class ListDelegate : public QStyledItemDelegate {
public:
  // Parented to the list, so the list deletes it.
  ListDelegate(TPAK_Viewer_Form* form, QTreeWidget* list) : QStyledItemDelegate(list), form_(form), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The default paint comes first; a Midlight line on each cell's right and bottom then draws
    // the grid.
    QStyledItemDelegate::paint(painter, option, index);
    // save and restore keep the pen change from reaching later painting.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }

protected:
  // The hook where the form recolours a row's text for its entry before the default paint uses the
  // option.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (QTreeWidgetItem* item = list_->itemFromIndex(index)) form_->livFileViewCustomDrawItem(item, *option);
  }

private:
  TPAK_Viewer_Form* form_;
  QTreeWidget* list_;
};

// The pictures of the views: closed folder, open (selected) folder, file.
QIcon folderIcon(QWidget* w) {
  QIcon icon;
  // The closed picture is Normal and the open one Selected, so the current tree node shows as an
  // open folder.
  icon.addPixmap(w->style()->standardIcon(QStyle::SP_DirClosedIcon).pixmap(16), QIcon::Normal);
  icon.addPixmap(w->style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16), QIcon::Selected);
  return icon;
}
QIcon fileIcon(QWidget* w) { return w->style()->standardIcon(QStyle::SP_FileIcon); }

}  // namespace

TPAK_Viewer_Form::TPAK_Viewer_Form(QWidget* owner) : RunDialog(owner) {
  // Widgets come first: FormCreate sets their translated captions and needs them to exist.
  CreateComponents();
  FormCreate();
}

// FormDestroy empties the views before releasing the volume, since the items point into its
// entries.
TPAK_Viewer_Form::~TPAK_Viewer_Form() { FormDestroy(); }

// Builds the widgets, layouts and connections with English captions, which FormCreate then
// replaces with language lines.
void TPAK_Viewer_Form::CreateComponents() {
  setObjectName("PAK_Viewer_Form");
  setWindowTitle("Orvex - PAK Viewer");
  setMinimumSize(640, 480);
  resize(1100, 600);
  setSizeGripEnabled(true);

  menMain = new QMenuBar(this);
  menMain->setObjectName("menMain");
  mmiFile = menMain->addMenu("&File");
  mmiOpen = mmiFile->addAction("&Open...");
  mmiOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  mmiClose = mmiFile->addAction("&Close");
  mmiFile->addSeparator();
  mmiExit = mmiFile->addAction("E&xit");
  mmiHelp = menMain->addMenu("&Help");
  mmiAbout = mmiHelp->addAction("&About");

  lblFileName = new QLabel("&File name:", this);
  edtFileName = new QLineEdit(this);
  edtFileName->setObjectName("edtFileName");
  edtFileName->setReadOnly(true);
  btnFileName = vks::makeControl<QPushButton>(this, "btnFileName", "...");
  // The read-only name edit can't take input, so the label's mnemonic goes to the "..." button.
  lblFileName->setBuddy(btnFileName);

  pnlFileView = new QFrame(this);
  pnlFileView->setObjectName("pnlFileView");
  splFileView = new QSplitter(Qt::Horizontal, pnlFileView);
  splFileView->setObjectName("splFileView");
  splFileView->setChildrenCollapsible(false);
  trvFileView = new QTreeWidget(splFileView);
  trvFileView->setObjectName("trvFileView");
  trvFileView->setHeaderHidden(true);
  trvFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  trvFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
  trvFileView->setSelectionMode(QAbstractItemView::SingleSelection);
  livFileView = new QTreeWidget(splFileView);
  livFileView->setObjectName("livFileView");
  livFileView->setRootIsDecorated(false);
  livFileView->setUniformRowHeights(true);
  livFileView->setItemsExpandable(false);
  livFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  livFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
  livFileView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  livFileView->setSortingEnabled(false);
  // Columns can't be sorted, clicked or moved, so they stay at the indices FillFileList writes,
  // such as SizeColumn.
  livFileView->header()->setSectionsClickable(false);
  livFileView->header()->setSectionsMovable(false);
  livFileView->setItemDelegate(new ListDelegate(this, livFileView));
  livFileView->setColumnCount(7);
  splFileView->setStretchFactor(0, 1);
  splFileView->setStretchFactor(1, 3);
  // The starting sizes add up to the 1100-pixel window width; the 1:3 stretch factors share any
  // later growth.
  splFileView->setSizes({220, 880});
  auto* panelLayout = new QHBoxLayout(pnlFileView);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(splFileView);

  lblRootPath = new QLabel("&Root path:", this);
  edtRootPath = new QLineEdit(this);
  edtRootPath->setObjectName("edtRootPath");
  btnRootPath = vks::makeControl<QPushButton>(this, "btnRootPath", "...");
  lblRootPath->setBuddy(edtRootPath);

  btnExtractAll = vks::makeControl<QPushButton>(this, "btnExtractAll", "Extract &All");
  btnExtractDir = vks::makeControl<QPushButton>(this, "btnExtractDir", "Extract &Directory");
  btnExtractSel = vks::makeControl<QPushButton>(this, "btnExtractSel", "Extract &Selected");
  prbExtract = new QProgressBar(this);
  prbExtract->setObjectName("prbExtract");
  prbExtract->setTextVisible(false);
  // A 0..1 range at value 0 shows an empty bar until a run sets its real range.
  prbExtract->setRange(0, 1);
  prbExtract->setValue(0);
  stbStatus = new TStatusBar(this);
  stbStatus->setObjectName("stbStatus");
  stbStatus->setSizeGripEnabled(false);

  // The volume above the views, the destination and the commands below.
  auto* top = new QHBoxLayout;
  top->setContentsMargins(8, 8, 8, 0);
  top->setSpacing(6);  // the outer layout's spacing is 0
  top->addWidget(lblFileName);
  top->addWidget(edtFileName, 1);
  top->addWidget(btnFileName);
  auto* destination = new QHBoxLayout;
  destination->addWidget(lblRootPath);
  destination->addWidget(edtRootPath, 1);
  destination->addWidget(btnRootPath);
  for (QPushButton* b : {btnFileName, btnRootPath}) b->setFixedWidth(32);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnExtractAll);
  buttons->addWidget(btnExtractDir);
  buttons->addWidget(btnExtractSel);
  buttons->addWidget(prbExtract, 1);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 8, 8, 6);
  body->setSpacing(6);
  body->addWidget(pnlFileView, 1);
  body->addLayout(destination);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menMain);
  layout->addLayout(top);
  layout->addLayout(body, 1);
  layout->addWidget(stbStatus);

  vks::connectHandler(btnFileName, &QPushButton::clicked, this, [this] { btnFileNameClick(); });
  vks::connectHandler(btnRootPath, &QPushButton::clicked, this, [this] { btnRootPathClick(); });
  vks::connectHandler(btnExtractAll, &QPushButton::clicked, this, [this] { btnExtractAllClick(); });
  vks::connectHandler(btnExtractDir, &QPushButton::clicked, this, [this] { btnExtractDirClick(); });
  vks::connectHandler(btnExtractSel, &QPushButton::clicked, this, [this] { btnExtractSelClick(); });
  vks::connectHandler(trvFileView, &QTreeWidget::currentItemChanged, this, [this] { trvFileViewChange(); });
  vks::connectHandler(livFileView, &QTreeWidget::itemDoubleClicked, this, [this] { livFileViewDblClick(); });
  vks::connectHandler(mmiOpen, &QAction::triggered, this, [this] { mmiOpenClick(); });
  vks::connectHandler(mmiClose, &QAction::triggered, this, [this] { mmiCloseClick(); });
  vks::connectHandler(mmiExit, &QAction::triggered, this, [this] { mmiExitClick(); });
  vks::connectHandler(mmiAbout, &QAction::triggered, this, [this] { mmiAboutClick(); });
}

void TPAK_Viewer_Form::FormCreate() {
  // Each caption is a numbered language line with an English fallback; the Flags header has no
  // language line.
  lblFileName->setText(text(GetLangLine(LangName, 19, "&File name:")));
  lblRootPath->setText(text(GetLangLine(LangName, 20, "&Root path:")));
  btnExtractAll->setText(text(GetLangLine(LangName, 21, "Extract &All")));
  btnExtractDir->setText(text(GetLangLine(LangName, 22, "Extract &Directory")));
  btnExtractSel->setText(text(GetLangLine(LangName, 23, "Extract &Selected")));
  mmiFile->setTitle(text(GetLangLine(LangName, 24, "&File")));
  mmiOpen->setText(text(GetLangLine(LangName, 25, "&Open...")));
  mmiClose->setText(text(GetLangLine(LangName, 26, "&Close")));
  mmiExit->setText(text(GetLangLine(LangName, 27, "E&xit")));
  mmiHelp->setTitle(text(GetLangLine(LangName, 28, "&Help")));
  mmiAbout->setText(text(GetLangLine(LangName, 29, "&About")));
  livFileView->setHeaderLabels({
      text(GetLangLine(LangName, 30, "Name")),
      text(GetLangLine(LangName, 31, "Size")),
      "Flags",
      text(GetLangLine(LangName, 32, "Attributes")),
      text(GetLangLine(LangName, 33, "Created")),
      text(GetLangLine(LangName, 34, "Modified")),
      text(GetLangLine(LangName, 35, "Accessed")),
  });
  // The Size header is right-aligned to match the right-aligned numbers under it.
  livFileView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  for (int c = 0; c < 7; ++c) livFileView->setColumnWidth(c, ListColumnWidths[c]);
  Volume = std::make_unique<vks::pak::OrvexPak::TOrvexPakVolume>();
  // Messages from opening the volume go into LogLines, where ShowLog finds them.
  Volume->OnMessage = [this](int Level, const std::string& Text) { VolumeMessage(Level, Text); };
  ClearLog();
  PathBuffer.clear();
}

void TPAK_Viewer_Form::FormDestroy() {
  ClearViews();
  Volume.reset();
}

// Closing the window closes the volume the way the menu does, and the same refusal applies while a
// run goes.
void TPAK_Viewer_Form::FormClose() { mmiCloseClick(); }

void TPAK_Viewer_Form::keyPressEvent(QKeyEvent* event) {
  if (Running_ && event->key() == Qt::Key_Escape) return;  // Escape would close the dialog
  QDialog::keyPressEvent(event);
}

const TOrvexPakEntry* TPAK_Viewer_Form::EntryOf(const QTreeWidgetItem* Item) {
  if (!Item) return nullptr;
  // An item without EntryRole data yields 0, which is null. The pointer is good only while the
  // volume that made it stays open.
  return reinterpret_cast<const TOrvexPakEntry*>(Item->data(0, EntryRole).value<quintptr>());
}

void TPAK_Viewer_Form::VolumeMessage(int Level, const std::string& Text) { LogLines.Add(Level, Text); }

void TPAK_Viewer_Form::ClearLog() { LogLines.Clear(); }

void TPAK_Viewer_Form::ShowLog() {
  // An empty log shows nothing. The dialog is made once, owned by the main form, and each call
  // replaces its text before showing it modally.
  if (LogLines.Lines.empty()) return;
  if (!PAK_Viewer_dlgLog) PAK_Viewer_dlgLog = new TPAK_Viewer_dlgLog(VKS_Main_Form);
  QStringList lines;
  for (const auto& line : LogLines.Lines) lines << text(line);
  PAK_Viewer_dlgLog->redLog->setPlainText(lines.join('\n'));
  PAK_Viewer_dlgLog->exec();
}

void TPAK_Viewer_Form::EnableControls(bool Enabled) {
  // The menu actions are not in this list; SetRunning switches them.
  for (QWidget* w : std::initializer_list<QWidget*>{btnFileName, trvFileView, livFileView, edtRootPath, btnRootPath,
                                                     btnExtractAll, btnExtractDir, btnExtractSel})
    w->setEnabled(Enabled);
}

// Tree and list hold pointers into the volume: emptied before it changes.
void TPAK_Viewer_Form::ClearViews() {
  if (!livFileView) return;
  livFileView->clear();
  trvFileView->clear();
}

void TPAK_Viewer_Form::btnFileNameClick() {
  if (Running_) return;
  // Controls are off while the file dialog is open. Cancelling returns an empty name and only
  // turns them back on.
  EnableControls(false);
  vks::dialogs::FileRequest request;
  request.initialDir = GameDir + "Data/";
  request.filter = "Orvex Volumes (*.pak)|*.pak|All Files (*.*)|*.*";
  request.defaultExt = "pak";
  request.mustExist = true;
  request.showHidden = true;
  const std::string chosen = vks::dialogs::provider().chooseFile(request);
  // Reading a volume and filling the views takes a while: the window paints
  // meanwhile, and input to the program's windows is dropped, not replayed.
  std::optional<vks::RunInputGuard> input;
  if (!chosen.empty()) {
    input.emplace();
    vks::RunEventPacer pace;
    // This runs before edtFileName changes, since RootPathForVolume needs the previous volume's
    // name from it.
    setPath(edtRootPath, vks::pak::RootPathForVolume(pathOf(edtRootPath), pathOf(edtFileName), chosen));
    stbStatus->setSimpleText("");
    setPath(edtFileName, chosen);
    // With updates off, clearing and refilling thousands of nodes does not repaint node by node.
    trvFileView->setUpdatesEnabled(false);
    livFileView->setUpdatesEnabled(false);
    // The views are emptied before Open, since their items point at the entries Open replaces.
    ClearViews();
    ClearLog();
    // pace is captured by reference. The guard below is destroyed before pace and clears
    // OnProgress even on an exception, so the callback never outlives it.
    Volume->OnProgress = [&pace] { pace(); };
    const auto quiet = qScopeGuard([this] { Volume->OnProgress = nullptr; });
    Volume->Open(chosen);
    AddTreeNodes(nullptr, Volume->Root.get(), &pace);
    trvFileView->setUpdatesEnabled(true);
    livFileView->setUpdatesEnabled(true);
    // Input comes back before ShowLog, so the modal log dialog can be used.
    input.reset();
    ShowLog();
  }
  EnableControls(true);
  // After opening or cancelling, the root node is expanded fully and made current. That fills the
  // list through trvFileViewChange.
  if (QTreeWidgetItem* first = trvFileView->topLevelItem(0)) {
    first->setExpanded(true);
    trvFileView->expandRecursively(trvFileView->indexFromItem(first));
    trvFileView->setCurrentItem(first);
  }
}

void TPAK_Viewer_Form::AddTreeNodes(QTreeWidgetItem* ParentNode, const TOrvexPakEntry* Entry,
                                    vks::RunEventPacer* pace) {
  // Only directories become tree nodes; files appear only in the list. pace runs once for each
  // directory.
  if (!Entry->IsDirectory()) return;
  if (pace) (*pace)();
  auto* node = ParentNode ? new QTreeWidgetItem(ParentNode) : new QTreeWidgetItem(trvFileView);
  std::string name = Entry->EntryName;
  // An unnamed top entry shows as "<root>", and an unnamed nested one as "<unnamed>".
  if (name.empty()) name = ParentNode ? "<unnamed>" : "<root>";
  node->setText(0, text(name));
  node->setIcon(0, folderIcon(this));
  node->setData(0, EntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(Entry)));
  for (int i = 0; i < Entry->GetCount(); ++i) AddTreeNodes(node, Entry->GetItem(i), pace);
}

void TPAK_Viewer_Form::trvFileViewChange() {
  // The old rows go first, so a null current item, as after ClearViews, leaves an empty list and
  // an empty status.
  livFileView->clear();
  const TOrvexPakEntry* entry = EntryOf(trvFileView->currentItem());
  if (!entry) {
    stbStatus->setSimpleText("");
    return;
  }
  // The directory total is one less than CountDirectories returns.
  stbStatus->setSimpleText("Directories: " + grouped(uint64_t(vks::pak::CountDirectories(entry) - 1)) +
                           " | Files: " + grouped(uint64_t(vks::pak::CountFiles(entry))) +
                           "  | Bytes: " + grouped(vks::pak::CountBytes(entry)));
  FillFileList(entry);
}

// The rows are made apart from the list and go in with one call: a row at a
// time would lay out and signal the view for each.
void TPAK_Viewer_Form::FillFileList(const TOrvexPakEntry* Entry) {
  const int count = Entry->GetCount();
  // Below 1000 children the bar stays still and input is not blocked; pace is made either way but
  // used only with progress.
  const bool showProgress = count >= ListProgressThreshold;
  // A long list takes a while: the window paints meanwhile, and input is
  // dropped, not replayed.
  std::optional<vks::RunInputGuard> input;
  vks::RunEventPacer pace;
  if (showProgress) {
    input.emplace();
    prbExtract->setRange(0, count);
    prbExtract->setValue(0);
  }
  // Template rows with seven empty columns, the folder picture and a right-aligned Size; fileRow
  // copies it and swaps the picture.
  QTreeWidgetItem folderRow(QStringList(7, QString()));
  folderRow.setIcon(0, folderIcon(this));
  folderRow.setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  QTreeWidgetItem fileRow(folderRow);
  fileRow.setIcon(0, fileIcon(this));
  AdvanceSum advanceOf(livFileView->fontMetrics());
  SharedTexts<uint32_t, attributesText> attributes;
  SharedTexts<uint64_t, timeText> times;
  QList<QTreeWidgetItem*> items;
  items.reserve(count);
  int widestSize = -1;
  int widestAdvance = 0;
  for (int i = 0; i < count; ++i) {
    const TOrvexPakEntry* child = Entry->GetItem(i);
    // A copy of its kind's row shares the columns, the picture and the
    // alignment until a text changes: fewer allocations than item by item.
    auto* item = new QTreeWidgetItem(child->IsDirectory() ? folderRow : fileRow);
    items.append(item);
    // Deleted entries keep their three time columns empty.
    if (!child->IsDeleted()) {
      item->setText(4, times(child->Created));
      item->setText(5, times(child->Modified));
      item->setText(6, times(child->Accessed));
    }
    // Column 3 shows FileAttributes and column 2, Flags, shows Attributes; both texts come from
    // the same shared cache.
    item->setText(3, attributes(child->FileAttributes));
    item->setText(2, attributes(child->Attributes));
    // A directory's Size cell shows how many files it holds, and a file's the byte count with
    // grouped digits followed by " byte(s)".
    if (child->IsDirectory())
      item->setText(1, madeText(grouped(uint64_t(vks::pak::CountFiles(child))) + " file(s)"));
    else
      item->setText(1, madeText(grouped(child->Size) + " byte(s)"));
    // Summed advances find the widest Size text, so only that one row's size hint has to be
    // measured later.
    if (const int advance = advanceOf(item->text(SizeColumn)); advance > widestAdvance) {
      widestAdvance = advance;
      widestSize = i;
    }
    item->setText(0, text(child->EntryName.empty() ? "<unnamed>" : child->EntryName));
    item->setData(0, EntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(child)));
    // due() limits how often the bar moves and events run, rather than doing it for every row.
    if (showProgress && pace.due()) {
      prbExtract->setValue(i + 1);
      vks::processRunEvents();
    }
  }
  // All rows go in with a single call.
  livFileView->addTopLevelItems(items);
  if (showProgress) prbExtract->setValue(0);
  // The Size column takes its widest number whole.
  int sizeWidth = ListColumnWidths[SizeColumn];
  // An empty directory leaves widestSize at -1 and the default width. Otherwise the column grows
  // to the widest text but never shrinks below 100.
  if (widestSize >= 0)
    sizeWidth = std::max(sizeWidth, livFileView->sizeHintForIndex(livFileView->indexFromItem(items[widestSize], SizeColumn)).width());
  livFileView->setColumnWidth(SizeColumn, sizeWidth);
}

void TPAK_Viewer_Form::livFileViewCustomDrawItem(QTreeWidgetItem* Item, QStyleOptionViewItem& Option) {
  const TOrvexPakEntry* entry = EntryOf(Item);
  if (!entry) return;
  // Deleted takes precedence over compressed; rows without an entry keep the default colour.
  if (entry->IsDeleted())
    Option.palette.setColor(QPalette::Text, Qt::red);
  else if (entry->IsCompressed())
    Option.palette.setColor(QPalette::Text, Qt::blue);
}

void TPAK_Viewer_Form::livFileViewDblClick() {
  const TOrvexPakEntry* entry = EntryOf(livFileView->currentItem());
  // Double-clicking a file row does nothing. For a directory, the tree is searched for the node
  // holding the same pointer, and selecting that node refills the list.
  if (!entry || !entry->IsDirectory()) return;
  for (QTreeWidgetItemIterator it(trvFileView); *it; ++it) {
    if (EntryOf(*it) == entry) {
      trvFileView->setCurrentItem(*it);
      return;
    }
  }
}

bool TPAK_Viewer_Form::BrowseDirectory(QWidget*, std::string& Buffer, const std::string& Title,
                                       const std::string& InitialPath) {
  vks::dialogs::FolderRequest request;
  request.title = Title;
  request.initialFolder = InitialPath;
  request.allowNewFolder = true;
  const std::string folder = vks::dialogs::provider().chooseFolder(request);
  // Cancelling, or a folder that does not exist, returns false and leaves Buffer unchanged.
  if (folder.empty() || !fs::directoryExists(folder)) return false;
  Buffer = folder;
  return true;
}

void TPAK_Viewer_Form::btnRootPathClick() {
  // PathBuffer is both the starting folder and the last folder chosen, kept apart from what the
  // root path edit shows.
  if (BrowseDirectory(this, PathBuffer, "", PathBuffer)) setPath(edtRootPath, PathBuffer);
}

namespace {

// The viewer's side of an extraction's report: the progress bar of the
// current mode moves, messages go to the log, and paint events run after
// each step while input to the program's windows is dropped, so nothing can
// be clicked from under it, now or once it ends.
class ViewerReport : public vks::RunReport {
public:
  // A null progress bar still passes messages on and runs events.
  ViewerReport(QProgressBar* progress, std::function<void(int, const std::string&)> onMessage)
      : progress_(progress), onMessage_(std::move(onMessage)) {}
  void begin(uint64_t total) override {
    if (!progress_) return;
    // The bar takes an int, so the total is clamped to 1..INT_MAX; a zero total gives the range
    // 0..1.
    progress_->setRange(0, int(std::clamp<uint64_t>(total, 1, uint64_t(INT_MAX))));
    progress_->setValue(0);
  }
  void step(uint64_t count) override {
    // The value moves by count but stops at the maximum.
    if (progress_) progress_->setValue(int(std::min<uint64_t>(uint64_t(progress_->value()) + count, uint64_t(progress_->maximum()))));
    vks::processRunEvents();
  }
  void message(vks::MessageLevel level, const std::string& text) override { onMessage_(int(level), text); }

private:
  QProgressBar* progress_;
  std::function<void(int, const std::string&)> onMessage_;
  // Held for the report's whole life, so input stays dropped from construction until the
  // extraction returns.
  vks::RunInputGuard input_;
};

}  // namespace

void TPAK_Viewer_Form::ExtractEntries(const std::vector<const TOrvexPakEntry*>& Entries) {
  // The extractor works from the file name and root path texts, not from the open Volume object.
  vks::pak::TPakExtractor extractor(pathOf(edtFileName), pathOf(edtRootPath));
  CommandErrors_.clear();
  ViewerReport report(Progress_, [this](int Level, const std::string& Text) {
    VolumeMessage(Level, Text);
    // Errors are also kept for command mode. back() is the line VolumeMessage has just added.
    if (Level == vks::pak::OrvexPak::MessageError) CommandErrors_.push_back(LogLines.Lines.back());
  });
  extractor.ExtractEntries(Entries, report);
}

// While a run goes, the volume and its tree must stay: opening, closing and
// a second run are refused, and so is closing the window.
void TPAK_Viewer_Form::SetRunning(bool Running) {
  Running_ = Running;
  for (QAction* a : {mmiOpen, mmiClose, mmiExit}) a->setEnabled(!Running);
}

// The frame of the three interactive extractions: controls off and the
// window's own progress bar in use while work runs, everything back after.
void TPAK_Viewer_Form::RunInteractiveExtraction(const std::function<void()>& work) {
  if (Running_) return;
  EnableControls(false);
  SetRunning(true);
  prbExtract->setValue(0);
  // Progress_ points ViewerReport at this window's bar.
  Progress_ = prbExtract;
  // The controls come back when the extraction ends, also by an exception.
  const auto restore = qScopeGuard([this] {
    Progress_ = nullptr;
    SetRunning(false);
    EnableControls(true);
    prbExtract->setValue(0);
  });
  work();
}

void TPAK_Viewer_Form::btnExtractAllClick() {
  if (Running_) return;
  // With AutoExtractVolume set, the button runs command mode instead.
  if (!AutoExtractVolume.empty()) return ExtractAllCommand();
  RunInteractiveExtraction([this] {
    const TOrvexPakEntry* root = Volume->Root.get();
    // For an empty volume the message shows and the guard still restores the controls.
    if (root->GetCount() == 0) {
      vks::dialogs::showMessage("Nothing to do.");
      return;
    }
    // At least 1, so a volume with no files still gives the bar a valid range.
    prbExtract->setRange(0, std::max(1, vks::pak::CountFiles(root)));
    ClearLog();
    ExtractEntry(root);
    ShowLog();
  });
}

void TPAK_Viewer_Form::btnExtractDirClick() {
  // The running check is made inside RunInteractiveExtraction.
  RunInteractiveExtraction([this] {
    const TOrvexPakEntry* entry = EntryOf(trvFileView->currentItem());
    if (!entry) {
      vks::dialogs::showMessage("No directory selected.");
      return;
    }
    prbExtract->setRange(0, std::max(1, vks::pak::CountFiles(entry)));
    ClearLog();
    ExtractEntry(entry);
    ShowLog();
  });
}

void TPAK_Viewer_Form::btnExtractSelClick() {
  RunInteractiveExtraction([this] {
    std::vector<const TOrvexPakEntry*> entries;
    // A selected row without an entry still counts as a selection. Selections holding no files,
    // such as empty folders, end in "Nothing to do".
    bool anySelected = false;
    int total = 0;
    // The list is flat, so scanning the top-level rows covers all of them.
    for (int i = 0; i < livFileView->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = livFileView->topLevelItem(i);
      if (!item->isSelected()) continue;
      anySelected = true;
      if (const TOrvexPakEntry* entry = EntryOf(item)) {
        entries.push_back(entry);
        total += vks::pak::CountFiles(entry);
      }
    }
    if (!anySelected) {
      vks::dialogs::showMessage("No entry selected.");
      return;
    }
    if (total == 0) {
      vks::dialogs::showMessage("Nothing to do.");
      return;
    }
    ClearLog();
    prbExtract->setRange(0, total);
    ExtractEntries(entries);
    ShowLog();
  });
}

// Command mode, for a caller that drives the window unshown: extracts
// AutoExtractVolume into edtRootPath, with the progress in the main window.
void TPAK_Viewer_Form::ExtractAllCommand() {
  TVKS_Main_Form* main = VKS_Main_Form;
  main->ProgressBar1->show();
  main->Label4->show();
  main->StatusBar1->setSimpleText(GetLangLine(LangName, 9, "Extracting -") + " \"" +
                                  fs::extractFileName(AutoExtractVolume) + GetLangLine(LangName, 8, "\", into") +
                                  " \"" + pathOf(edtRootPath) + "\"");
  // From here the guard restores everything on every return, including an empty volume or an
  // exception. It also clears AutoExtractVolume, so the next click runs an interactive extraction.
  SetRunning(true);
  const auto restore = qScopeGuard([this, main] {
    Progress_ = nullptr;
    SetRunning(false);
    EnableControls(true);
    main->ProgressBar1->setValue(0);
    main->ProgressBar1->hide();
    main->Label4->hide();
    main->StatusBar1->setSimpleText(GetLangLine(LangName, 6, "Ready"));
    AutoExtractVolume.clear();
  });
  setPath(edtFileName, AutoExtractVolume);
  // The old items point at the entries Open replaces. No tree is built, since nothing is shown.
  ClearViews();
  Volume->Open(AutoExtractVolume);
  EnableControls(false);
  main->ProgressBar1->setValue(0);
  const TOrvexPakEntry* root = Volume->Root.get();
  if (root->GetCount() == 0) {
    vks::dialogs::showMessage("Nothing to do.");
    return;
  }
  main->ProgressBar1->setRange(0, std::max(1, vks::pak::CountFiles(root)));
  // Only now does the report move the main window's bar; until then Progress_ stays null.
  Progress_ = main->ProgressBar1;
  ClearLog();
  ExtractEntry(root);
  // Entries refused for their names are told even here: the run must not
  // go on as if they had been written.
  if (!CommandErrors_.empty()) {
    std::string message;
    // The errors are joined by newlines, with none before the first.
    for (const auto& line : CommandErrors_) message += (message.empty() ? "" : "\n") + line;
    vks::dialogs::showMessage(message);
  }
}

void TPAK_Viewer_Form::mmiOpenClick() { btnFileNameClick(); }

void TPAK_Viewer_Form::mmiCloseClick() {
  if (Running_) return;  // the extraction's threads read the tree
  trvFileView->setUpdatesEnabled(false);
  livFileView->setUpdatesEnabled(false);
  ClearViews();
  ClearLog();
  if (Volume) Volume->Close();
  trvFileView->setUpdatesEnabled(true);
  livFileView->setUpdatesEnabled(true);
  // This must run before edtFileName is cleared, since the volume name comes from it.
  setPath(edtRootPath, vks::pak::RootPathAfterClose(pathOf(edtRootPath), pathOf(edtFileName)));
  edtFileName->clear();
}

void TPAK_Viewer_Form::mmiExitClick() { close(); }

void TPAK_Viewer_Form::mmiAboutClick() { vks::dialogs::showMessage("Orvex - PAK Viewer\n\nVersion 0.0.0.7"); }
