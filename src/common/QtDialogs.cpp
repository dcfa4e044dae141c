/*
 * Turns the platform's dialog requests into Qt widgets and runs them modally. The make* builders
 * only create and configure a dialog. QtDialogProvider builds one per call, owned by whatever
 * dialogOwner finds, runs exec and maps the result back to an Answer or a path. Message text
 * passes through toQString, so bytes that are not valid UTF-8 still show. Paths pass through
 * QFile's local encoding both ways. Filters in the "label|patterns" form are rewritten into Qt's
 * filter syntax with case-insensitive patterns.
 */
#include "common/QtDialogs.h"

#include "common/Application.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>

#include "common/RtfReader.h"
#include "platform/fs.h"

namespace vks::dialogs {

namespace {

QString applicationTitle() { return QString::fromStdString(Application->Title()); }

// A wildcard pattern that matches without regard to letter case.
QString caseInsensitivePattern(const QString& pattern) {
  // Only ASCII letters that have two cases are bracketed; digits, dots and wildcards pass through.
  // For example "Data1.txt" becomes "[dD][aA][tT][aA]1.[tT][xX][tT]".
  QString p = pattern.trimmed();
  if (p == "*.*") return "*";
  QString out;
  for (QChar c : p) {
    if (c.isLetter() && c.unicode() < 0x80 && c.toLower() != c.toUpper())
      out += QString("[%1%2]").arg(c.toLower()).arg(c.toUpper());
    else
      out += c;
  }
  return out;
}

// A caption given in the message wins. Plain, Question and Error boxes, and any other kind, fall
// back to the application title.
QString captionFor(const Message& message) {
  if (!message.caption.empty()) return toQString(message.caption);
  switch (message.kind) {
    case Kind::Confirmation: return "Confirm";
    case Kind::Information: return "Information";
    case Kind::Warning: return "Warning";
    default: return applicationTitle();
  }
}

QMessageBox::Icon iconFor(Kind kind) {
  switch (kind) {
    case Kind::Plain: return QMessageBox::NoIcon;
    case Kind::Confirmation:
    case Kind::Question: return QMessageBox::Question;
    case Kind::Information: return QMessageBox::Information;
    case Kind::Warning: return QMessageBox::Warning;
    case Kind::Error: return QMessageBox::Critical;
  }
  // Reached only for a value outside the listed kinds.
  return QMessageBox::NoIcon;
}

// Qt's dialogs list only names that are UTF-8: a folder they cannot show
// (or one that is gone) gives way to the nearest folder above it they can.
QString initialFolder(const std::string& folder) {
  // The path is cut back one '/' component at a time until the prefix can round-trip through
  // QString and exists. "/home/x/gone" yields "/home/x". "/gone" cuts to position 0 and yields
  // "/". A relative name with no '/' left is returned as it stands.
  std::string path = vks::fs::excludeTrailingSlash(vks::fs::resolve(folder));
  auto shown = [](const std::string& p) { return pathFromQString(pathToQString(p)) == p && vks::fs::directoryExists(p); };
  size_t cut = path.size();
  while (cut > 1 && !shown(path.substr(0, cut))) {
    cut = path.rfind('/', cut - 1);
    if (cut == std::string::npos) return pathToQString(path);
  }
  return cut <= 1 && !path.empty() && path[0] == '/' ? QString("/") : pathToQString(path.substr(0, cut));
}

}  // namespace

QString qtNameFilters(const std::string& filter) {
  if (filter.empty()) return {};
  QStringList parts = toQString(filter).split('|');
  QStringList filters;
  // The parts alternate label, patterns. With an odd count the last label is its own pattern list:
  // "Paks" gives "Paks ([pP][aA][kK][sS])". For example "Text|*.txt;*.log|All|*.*" gives "Text
  // (*.[tT][xX][tT] *.[lL][oO][gG]);;All (*)".
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    QString label = parts[i].trimmed();
    QString patterns = i + 1 < parts.size() ? parts[i + 1] : label;
    QStringList qtPatterns;
    for (const QString& p : patterns.split(';', Qt::SkipEmptyParts))
      if (!p.trimmed().isEmpty()) qtPatterns << caseInsensitivePattern(p);
    // An entry whose pattern list is empty or only blanks is dropped. An empty label is replaced
    // by its patterns.
    if (qtPatterns.isEmpty()) continue;
    if (label.isEmpty()) label = patterns.trimmed();
    filters << QString("%1 (%2)").arg(label, qtPatterns.join(' '));
  }
  return filters.join(";;");
}

// A modal dialog comes first, so a box raised from inside a dialog stacks above it. With no active
// window the result is null and the box has no owner.
QWidget* dialogOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

QString toQString(const std::string& text) {
  return QString::fromStdString(vks::rtf::repairUtf8(text));
}

QString pathToQString(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string pathFromQString(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::unique_ptr<QMessageBox> makeMessageBox(const Message& message, QWidget* owner) {
  // Only questions get Yes and No; every other kind shows a single Ok.
  QMessageBox::StandardButtons buttons =
      message.kind == Kind::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
  auto box = std::make_unique<QMessageBox>(iconFor(message.kind), captionFor(message),
                                           toQString(message.text), buttons, owner);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileRequest& request, QWidget* owner) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  // Qt's own dialog: it honours the case-insensitive patterns on every desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Shows only the labels in the filter list, since the patterns carry the bracketed case forms.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // The chosen file must exist only when opening with mustExist set; saving always allows a new
  // name.
  dialog->setFileMode(!request.save && request.mustExist ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
  if (request.save && !request.overwritePrompt) dialog->setOption(QFileDialog::DontConfirmOverwrite);
  if (request.showHidden) dialog->setFilter(dialog->filter() | QDir::Hidden);
  if (!request.title.empty()) dialog->setWindowTitle(toQString(request.title));
  if (!request.initialDir.empty()) dialog->setDirectory(initialFolder(request.initialDir));
  QString filters = qtNameFilters(request.filter);
  // Splitting on ";;" reverses the join in qtNameFilters, giving one entry per label.
  if (!filters.isEmpty()) dialog->setNameFilters(filters.split(";;"));
  if (!request.defaultExt.empty()) dialog->setDefaultSuffix(toQString(request.defaultExt));
  if (!request.fileName.empty()) dialog->selectFile(pathToQString(request.fileName));
  return dialog;
}

std::unique_ptr<QFileDialog> makeFolderDialog(const FolderRequest& request, QWidget* owner) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // ReadOnly is what takes the "create folder" action away from Qt's dialog.
  dialog->setOption(QFileDialog::ReadOnly, !request.allowNewFolder);
  if (!request.title.empty()) dialog->setWindowTitle(toQString(request.title));
  if (!request.initialFolder.empty()) dialog->setDirectory(initialFolder(request.initialFolder));
  return dialog;
}

}  // namespace vks::dialogs

using namespace vks::dialogs;

// The box is built fresh and destroyed when the call returns. exec blocks until it closes.
Answer QtDialogProvider::show(const Message& message) {
  auto box = makeMessageBox(message, dialogOwner());
  // A program waiting on a box says so, for whoever watches one that seems stuck.
  std::fprintf(stderr, "message box \"%s\": %s\n", box->windowTitle().toUtf8().constData(),
               box->text().toUtf8().constData());
  std::fflush(stderr);
  int result = box->exec();
  // A non-question box reports Ok however it was closed. A question reports Yes only for the Yes
  // button; Escape or closing the window counts as No.
  if (message.kind != Kind::Question) return Answer::Ok;
  return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::string QtDialogProvider::chooseFile(const FileRequest& request) {
  auto dialog = makeFileDialog(request, dialogOwner());
  // Cancel and an empty selection both give an empty string, so callers cannot tell them apart.
  // Only the first selected file is returned.
  if (dialog->exec() != QDialog::Accepted) return {};
  QStringList files = dialog->selectedFiles();
  return files.isEmpty() ? std::string() : pathFromQString(files.first());
}

std::string QtDialogProvider::chooseFolder(const FolderRequest& request) {
  auto dialog = makeFolderDialog(request, dialogOwner());
  if (dialog->exec() != QDialog::Accepted) return {};
  QStringList folders = dialog->selectedFiles();
  return folders.isEmpty() ? std::string() : pathFromQString(folders.first());
}
