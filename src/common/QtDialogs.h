#pragma once
// The dialog provider of the programs: Qt message boxes, file dialogs and the
// folder picker. Boxes are owned by the active window so they stay on top.
#include <memory>
#include <string>

#include <QString>

#include "platform/dialogs.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace vks::dialogs {

// "Label|pat;pat|Label2|pat" in Qt's form "Label (pat pat);;Label2 (pat)".
// Patterns match without regard to letter case ("*.pak" becomes
// "*.[pP][aA][kK]") and "*.*" matches every name, as on the home platform.
// A label without a pattern is its own pattern.
QString qtNameFilters(const std::string& filter);

// The window that owns a new box: the active modal dialog, else the active window.
QWidget* dialogOwner();

// The text of a UTF-8 string; bytes that are not valid UTF-8 stand for themselves.
QString toQString(const std::string& text);
// A path of the interface as a QString and back.
QString pathToQString(const std::string& path);
std::string pathFromQString(const QString& path);

// The dialogs as they are shown, built but not run (tests look at them).
std::unique_ptr<QMessageBox> makeMessageBox(const Message& message, QWidget* owner);
std::unique_ptr<QFileDialog> makeFileDialog(const FileRequest& request, QWidget* owner);
std::unique_ptr<QFileDialog> makeFolderDialog(const FolderRequest& request, QWidget* owner);

}  // namespace vks::dialogs

class QtDialogProvider : public vks::dialogs::Provider {
public:
  vks::dialogs::Answer show(const vks::dialogs::Message& message) override;
  std::string chooseFile(const vks::dialogs::FileRequest& request) override;
  std::string chooseFolder(const vks::dialogs::FolderRequest& request) override;
};
