#pragma once
// The folder packer window: packs a folder into an archive volume. A caller
// outside the menus may drive it unshown with ToolInteractive false (set
// Edit2, then Edit1 or leave it empty for the next free patch name, then
// Button1Click). The integration run does not: it calls the core's packer.
#include <QPointer>
#include <string>
#include <vector>

#include "common/RunDialog.h"
#include "core/pak/PakWriter.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TPakDir_form : public vks::RunDialog {
public:
  explicit TPakDir_form(QWidget* owner = nullptr);

  void FormCreate();
  // Packs Edit2 into Edit1. Throws when the volume cannot be written.
  void Button1Click();
  void Button2Click();  // choose the volume file
  void Button3Click();  // choose the folder
  void Button4Click();  // close
  void Edit2Change();
  void FormClose() override;

  QFrame* Panel1;
  QLabel* Label2;
  QLineEdit* Edit2;  // folder to pack
  QPushButton* Button3;
  QLabel* Label1;
  QLineEdit* Edit1;  // volume to write
  QPushButton* Button2;
  QPushButton* Button1;
  QPushButton* Button4;
  QProgressBar* prbPack;  // progress of a running pack

  // Messages of the last pack (what was skipped), "Warning: ..." lines.
  const std::vector<std::string>& PackLog() const { return PackLog_; }

private:
  vks::pak::PakWriter::PackResult Pack(const std::string& folder, const std::string& volume);
  void ShowPackLog();
  std::vector<std::string> PackLog_;
};

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TPakDir_form> PakDir_form;
