/*
 * A dialog that packs one folder into a volume file through PakWriter::PackFolder. The folder
 * comes from a folder browser, and the result name from a save dialog or, when left empty, from
 * the next free patch name beside the folder. Pack disables the controls while it runs and hands
 * the progress bar and log to a PackerReport; a scope guard restores them even when packing
 * throws. Running_ blocks a second pack and closing during a pack. After an interactive pack, the
 * lines the packer reported show in the shared log dialog.
 */
#include "launcher/tools/TPakDir_form.h"
#include "common/GuardedConnect.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <algorithm>
#include <climits>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <exception>

#include "common/Controls.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "common/QtDialogs.h"
#include "common/RunInput.h"
#include "launcher/BrowseForFolderU.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "launcher/tools/LogDlg.h"
#include "core/pak/PakWriter.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

QPointer<TPakDir_form> PakDir_form;

namespace {

std::string textOf(const QLineEdit* edit) { return ShownPath(edit); }
void setTextOf(QLineEdit* edit, const std::string& text) { ShowPath(edit, text); }

}  // namespace

TPakDir_form::TPakDir_form(QWidget* owner) : RunDialog(owner) {
  setObjectName("PakDir_form");
  setWindowTitle("Orvex - PakDir (Visual)");
  setFixedSize(520, 176);
  Panel1 = vks::makeControl<QFrame>(this, "Panel1", {4, 4, 512, 168});
  Panel1->setFrameShape(QFrame::StyledPanel);
  Label2 = new QLabel("Folder to compress :", Panel1);
  Label2->setGeometry(12, 8, 380, 18);
  Edit2 = vks::makeControl<QLineEdit>(Panel1, "Edit2", {12, 28, 380, 24});
  Edit2->setReadOnly(true);
  Edit2->setFocusPolicy(Qt::ClickFocus);
  Button3 = vks::makeControl<QPushButton>(Panel1, "Button3", "Browse", {400, 26, 100, 28});
  Label1 = new QLabel("Result File Name :", Panel1);
  Label1->setGeometry(12, 62, 380, 18);
  Edit1 = vks::makeControl<QLineEdit>(Panel1, "Edit1", {12, 82, 380, 24});
  Button2 = vks::makeControl<QPushButton>(Panel1, "Button2", "Browse", {400, 80, 100, 28});
  Button1 = vks::makeControl<QPushButton>(Panel1, "Button1", "Save", {12, 124, 130, 30});
  Button1->setDefault(true);
  prbPack = vks::makeControl<QProgressBar>(Panel1, "prbPack", {154, 128, 204, 22});
  prbPack->setTextVisible(false);
  prbPack->setRange(0, 1);
  prbPack->setValue(0);
  Button4 = vks::makeControl<QPushButton>(Panel1, "Button4", "Close", {370, 124, 130, 30});
  Label2->setBuddy(Edit2);
  Label1->setBuddy(Edit1);

  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  vks::connectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  vks::connectHandler(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
  FormCreate();
}

void TPakDir_form::FormCreate() {
  Button2->setText(QString::fromStdString(GetLangLine(LangName, 101, "Browse")));
  Button3->setText(QString::fromStdString(GetLangLine(LangName, 101, "Browse")));
  Label2->setText(QString::fromStdString(GetLangLine(LangName, 13, "Folder to compress :")));
  Label1->setText(QString::fromStdString(GetLangLine(LangName, 14, "Result File Name :")));
  Button1->setText(QString::fromStdString(GetLangLine(LangName, 15, "Save")));
  // VKS_Main_Form is checked here because the dialog may be built while the main window is
  // missing.
  if (VKS_Main_Form) Button4->setText(VKS_Main_Form->Button6->text());
}

void TPakDir_form::Button1Click() {
  if (Running_) return;
  if (!Edit2->text().isEmpty() && Edit1->text().isEmpty()) {
    // The next free patch name of the folder's name, beside the folder.
    const std::string named = vks::fs::excludeTrailingSlash(textOf(Edit2)) + ".00";
    const std::string parent = vks::fs::extractFilePath(named);
    VKS_Main_Form->checkp0x(vks::fs::extractFileName(named), parent);
    // NextPatchName, read after checkp0x returns, is empty when no free name exists; the click
    // then throws instead of packing.
    if (NextPatchName.empty())
      throw vks::pak::PakWriter::EPakWriteError("No free patch name is left for \"" + PatchBaseName + "\" in \"" +
                                               parent + "\".");
    setTextOf(Edit1, parent + NextPatchName);
  }
  // Reached with both fields empty, or with only the result name filled in.
  if (Edit2->text().isEmpty() || Edit1->text().isEmpty()) {
    vks::dialogs::showMessage(GetLangLine(LangName, 46, "Folder or file is empty !"));
    return;
  }
  const vks::pak::PakWriter::PackResult result = Pack(textOf(Edit2), textOf(Edit1));
  // When ToolInteractive is false, the success message and log are skipped.
  if (result.Cancelled || !ToolInteractive) return;  // a driving caller reads PackLog()
  vks::dialogs::showMessage(GetLangLine(LangName, 45, "Successfully packed !"));
  ShowPackLog();
}

namespace {

// The packer window's side of a pack's report: its progress bar moves and
// paint events run after each step while input to the program's windows is
// dropped;
// messages go to the window's log.
class PackerReport : public vks::RunReport {
public:
  PackerReport(QProgressBar* progress, std::vector<std::string>& log) : progress_(progress), log_(log) {}
  void begin(uint64_t total) override {
    // The total is clamped into 1..INT_MAX because the bar holds an int; a total of 0 gives the
    // range 0..1 rather than 0..0, which Qt draws as a busy indicator.
    progress_->setRange(0, int(std::clamp<uint64_t>(total, 1, uint64_t(INT_MAX))));
    progress_->setValue(0);
  }
  void step(uint64_t count) override {
    // The value is capped at the maximum, so steps beyond the total or a clamped total never
    // overflow the bar.
    progress_->setValue(int(std::min<uint64_t>(uint64_t(progress_->value()) + count, uint64_t(progress_->maximum()))));
    vks::processRunEvents();
  }
  void message(vks::MessageLevel level, const std::string& text) override {
    // Each line starts with "Error: ", "Warning: " or "Hint: ", by level.
    log_.push_back((level == vks::MessageLevel::Error ? "Error: " : level == vks::MessageLevel::Warning ? "Warning: " : "Hint: ") + text);
  }

private:
  QProgressBar* progress_;
  std::vector<std::string>& log_;
  // Holds the input guard for the report's lifetime, that is, for the length of one Pack call.
  vks::RunInputGuard input_;
};

}  // namespace

vks::pak::PakWriter::PackResult TPakDir_form::Pack(const std::string& folder, const std::string& volume) {
  // A call during a running pack returns at once without packing.
  if (Running_) return vks::pak::PakWriter::PackResult{0, 0, 0, true};
  Running_ = true;
  PackLog_.clear();
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button3, Button4, Edit1}) w->setEnabled(false);
  // Runs on return and on an exception from PackFolder alike, so the buttons come back and the bar
  // resets either way.
  const auto restore = qScopeGuard([this] {
    Running_ = false;
    for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button3, Button4, Edit1}) w->setEnabled(true);
    prbPack->setValue(0);
  });
  PackerReport report(prbPack, PackLog_);
  // Errors from PackFolder propagate to the caller after the guard has restored the controls.
  return vks::pak::PakWriter::PackFolder(folder, volume, report);
}

// What the last pack left out, in the log window.
void TPakDir_form::ShowPackLog() {
  if (PackLog_.empty()) return;
  // The log dialog is created on first use, owned by the main window, and reused afterwards.
  if (!PAK_Viewer_dlgLog) PAK_Viewer_dlgLog = new TPAK_Viewer_dlgLog(VKS_Main_Form);
  QStringList lines;
  for (const auto& line : PackLog_) lines << vks::dialogs::toQString(line);
  PAK_Viewer_dlgLog->redLog->setPlainText(lines.join('\n'));
  PAK_Viewer_dlgLog->exec();
}

void TPakDir_form::Button2Click() {
  vks::dialogs::FileRequest request;
  request.save = true;
  request.initialDir = AppDir;
  std::string chosen = vks::dialogs::provider().chooseFile(request);
  // An empty answer leaves the current result name in place.
  if (!chosen.empty()) setTextOf(Edit1, chosen);
}

void TPakDir_form::Button3Click() {
  // Setting Edit2 fires Edit2Change, which clears the result name so that Save derives a new one
  // for this folder.
  setTextOf(Edit2, BrowseForFolder("Select folder to compress", AppDir, true));
}

void TPakDir_form::Button4Click() {
  // Closing is ignored while a pack runs.
  if (!Running_) close();
}

// Any change of folder discards the result name, even one the user chose.
void TPakDir_form::Edit2Change() { Edit1->clear(); }

// Closing the window ends interactive mode, so a later Save shows no message or log.
void TPakDir_form::FormClose() { ToolInteractive = false; }
