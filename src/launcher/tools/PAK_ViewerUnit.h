#pragma once
// The archive viewer: shows the tree of one archive volume and extracts all
// of it, a folder or a selection. A caller outside the menus may drive it
// unshown in command mode: AutoExtractVolume := volume, edtRootPath :=
// destination, then btnExtractAllClick. The integration run does not: it
// calls the extractor of the core.
#include <QPointer>
#include <QStyleOptionViewItem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/RunDialog.h"
#include "core/pak/OrvexPak.h"
#include "core/pak/PakExtract.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QAction;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TStatusBar;
namespace vks {
class RunEventPacer;
}

namespace vks::pak {

// The destination after choosing NewVolume while OldVolume was open: it
// follows the volume's base name (see btnFileNameClick).
std::string RootPathForVolume(const std::string& RootPath, const std::string& OldVolume,
                              const std::string& NewVolume);
// The destination after closing Volume: its parent when it was named after
// the volume, else unchanged.
std::string RootPathAfterClose(const std::string& RootPath, const std::string& Volume);

}  // namespace vks::pak

class TPAK_Viewer_Form : public vks::RunDialog {
public:
  explicit TPAK_Viewer_Form(QWidget* owner = nullptr);
  ~TPAK_Viewer_Form() override;

  void FormCreate();
  void FormDestroy();
  void FormClose() override;
  void btnFileNameClick();
  void trvFileViewChange();
  // Throws vks::pak::EPakExtractError when a file cannot be written or
  // entry data is broken (after restoring the controls).
  void btnExtractAllClick();
  void btnExtractDirClick();
  void btnExtractSelClick();
  void btnRootPathClick();
  void livFileViewDblClick();
  // Font colour of a list item: red for a deleted marker, blue for a
  // compressed entry.
  void livFileViewCustomDrawItem(QTreeWidgetItem* Item, QStyleOptionViewItem& Option);
  void mmiOpenClick();
  void mmiCloseClick();
  void mmiExitClick();
  void mmiAboutClick();

  // The entry a tree node or list item carries, or null.
  static const vks::pak::OrvexPak::TOrvexPakEntry* EntryOf(const QTreeWidgetItem* Item);
  // The log of the last open or extraction.
  const vks::pak::TPakLog& Log() const { return LogLines; }
  const vks::pak::OrvexPak::TOrvexPakVolume& OpenVolume() const { return *Volume; }

  QMenuBar* menMain;
  QMenu* mmiFile;
  QAction* mmiOpen;
  QAction* mmiClose;
  QAction* mmiExit;
  QMenu* mmiHelp;
  QAction* mmiAbout;
  QLabel* lblFileName;
  QLineEdit* edtFileName;
  QPushButton* btnFileName;
  QFrame* pnlFileView;
  QTreeWidget* trvFileView;
  QSplitter* splFileView;
  QTreeWidget* livFileView;
  QLabel* lblRootPath;
  QLineEdit* edtRootPath;
  QPushButton* btnRootPath;
  QPushButton* btnExtractAll;
  QPushButton* btnExtractDir;
  QPushButton* btnExtractSel;
  QProgressBar* prbExtract;
  TStatusBar* stbStatus;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void CreateComponents();
  void VolumeMessage(int Level, const std::string& Text);
  void ClearLog();
  void ShowLog();
  void EnableControls(bool Enabled);
  void AddTreeNodes(QTreeWidgetItem* ParentNode, const vks::pak::OrvexPak::TOrvexPakEntry* Entry,
                    vks::RunEventPacer* pace = nullptr);
  void FillFileList(const vks::pak::OrvexPak::TOrvexPakEntry* Entry);
  void ExtractEntries(const std::vector<const vks::pak::OrvexPak::TOrvexPakEntry*>& Entries);
  void ExtractEntry(const vks::pak::OrvexPak::TOrvexPakEntry* Entry) { ExtractEntries({Entry}); }
  void SetRunning(bool Running);
  void ExtractAllCommand();
  void RunInteractiveExtraction(const std::function<void()>& work);
  void ClearViews();
  bool BrowseDirectory(QWidget* OwnerWindow, std::string& Buffer, const std::string& Title,
                       const std::string& InitialPath);

  std::unique_ptr<vks::pak::OrvexPak::TOrvexPakVolume> Volume;
  vks::pak::TPakLog LogLines;
  std::string PathBuffer;  // the last folder chosen with btnRootPath
  QProgressBar* Progress_ = nullptr;  // the progress bar of the running extraction
  std::vector<std::string> CommandErrors_;  // error lines of the last extraction
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TPAK_Viewer_Form> PAK_Viewer_Form;
