// The Qt dialog provider: the boxes it builds, filters that ignore letter
// case, and real round trips through modal dialogs answered by a timer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include "common/QtDialogs.h"
#include "common/Application.h"
#include "support/NonUtf8Names.h"
#include "support/TempDir.h"
#include "support/WhenReady.h"

namespace {

using namespace vks::dialogs;

// Runs action on the next modal dialog once it is open.
void whenModalOpens(std::function<void(QWidget*)> action) {
  // Must be called before the blocking call that opens the dialog; action then gets the active
  // modal widget once one exists.
  vks::test::whenReady([] { return QApplication::activeModalWidget() != nullptr; },
                       [action] { action(QApplication::activeModalWidget()); });
}

// Sets the application title for its scope and puts the old one back on destruction, so the
// following tests see the title they had before.
class ApplicationTitle {
public:
  explicit ApplicationTitle(const QString& title) : old_(Application->Title()) {
    Application->SetTitle(title.toStdString());
  }
  ~ApplicationTitle() { Application->SetTitle(old_); }

private:
  std::string old_;
};

// Plain and Error take the application title as caption; Confirmation, Information and Warning
// take fixed words; Question takes the caption it is given and offers Yes and No.
TEST(QtDialogs, MessageBoxesOfEveryKind) {
  ApplicationTitle title("Orvex - Zandrel");
  struct Case {
    Kind kind;
    std::string caption;
    QMessageBox::Icon icon;
    QString shownCaption;
    QMessageBox::StandardButtons buttons;
  } cases[] = {
      {Kind::Plain, "", QMessageBox::NoIcon, "Orvex - Zandrel", QMessageBox::Ok},
      {Kind::Confirmation, "", QMessageBox::Question, "Confirm", QMessageBox::Ok},
      {Kind::Information, "", QMessageBox::Information, "Information", QMessageBox::Ok},
      {Kind::Warning, "", QMessageBox::Warning, "Warning", QMessageBox::Ok},
      {Kind::Error, "", QMessageBox::Critical, "Orvex - Zandrel", QMessageBox::Ok},
      {Kind::Question, "Delete mod", QMessageBox::Question, "Delete mod",
       QMessageBox::Yes | QMessageBox::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // The text holds markup and one byte that is not valid UTF-8; the box must show the markup as
    // literal text and that byte as the same character as the UTF-8 pair before it.
    auto box = makeMessageBox({c.kind, "Text <b>as is</b> caf\xC3\xA9 \xE9", c.caption}, nullptr);
    EXPECT_EQ(box->icon(), c.icon);
    EXPECT_EQ(box->windowTitle(), c.shownCaption);
    EXPECT_EQ(box->standardButtons(), c.buttons);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QString::fromUtf8("Text <b>as is</b> caf\xC3\xA9 \xC3\xA9"));
  }
}

TEST(QtDialogs, ShowWaitsForTheAnswer) {
  QtDialogProvider dialogs;
  whenModalOpens([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    box->button(QMessageBox::Yes)->click();
  });
  // The timer clicks Yes inside the modal loop of show(), and show() returns the Answer for that
  // button.
  EXPECT_EQ(dialogs.show({Kind::Question, "Sure?", "Q"}), Answer::Yes);
  whenModalOpens([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
  EXPECT_EQ(dialogs.show({Kind::Question, "Sure?", "Q"}), Answer::No);
  whenModalOpens([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
  EXPECT_EQ(dialogs.show({Kind::Plain, "Done", ""}), Answer::Ok);
}

TEST(QtDialogs, FiltersIgnoreLetterCase) {
  // "description|pattern" pairs become Qt filters joined by ";;", each letter written as a [xX]
  // class; "*.*" becomes "*", and patterns split by "; " are joined with a space.
  EXPECT_EQ(qtNameFilters("Orvex Volumes (*.pak)|*.pak|All Files (*.*)|*.*"),
            "Orvex Volumes (*.pak) (*.[pP][aA][kK]);;All Files (*.*) (*)");
  EXPECT_EQ(qtNameFilters("Orvex.exe|Orvex.exe"), "Orvex.exe ([oO][rR][vV][eE][xX].[eE][xX][eE])");
  EXPECT_EQ(qtNameFilters("Tables|*.tab; *.csv"), "Tables (*.[tT][aA][bB] *.[cC][sS][vV])");
  // A lone pattern serves as its own description.
  EXPECT_EQ(qtNameFilters("*.ttf"), "*.ttf (*.[tT][tT][fF])");
  EXPECT_EQ(qtNameFilters(""), "");

  // The patterns list names in any case even where matching is case-sensitive.
  vks::test::TempDir dir;
  for (const char* name : {"A.PAK", "b.pak", "c.Pak", "d.txt", "Orvex.exe", "ORVEX.EXE"}) dir.write(name, "x");
  QDir folder(QString::fromStdString(dir.path()));
  auto listed = [&](const std::string& filter) {
    QString patterns = qtNameFilters(filter);
    // Keeps what lies inside the last parentheses: the pattern list.
    patterns = patterns.mid(patterns.lastIndexOf('(') + 1).chopped(1);
    // Matching here is case-sensitive, so only the bracket classes let A.PAK and c.Pak through.
    QStringList names = folder.entryList(patterns.split(' '), QDir::Files | QDir::CaseSensitive, QDir::Name);
    return names.join(',');
  };
  EXPECT_EQ(listed("Volumes|*.pak"), "A.PAK,b.pak,c.Pak");
  EXPECT_EQ(listed("Orvex.exe|Orvex.exe"), "ORVEX.EXE,Orvex.exe");
  // The case-sensitive name sort puts capitals first, hence ORVEX.EXE before b.pak.
  EXPECT_EQ(listed("All|*.*"), "A.PAK,ORVEX.EXE,Orvex.exe,b.pak,c.Pak,d.txt");
}

TEST(QtDialogs, FileDialogFollowsTheRequest) {
  vks::test::TempDir dir;
  FileRequest open;
  open.title = "Open volume";
  open.initialDir = dir.path();
  open.filter = "Orvex Volumes (*.pak)|*.pak";
  open.defaultExt = "pak";
  open.mustExist = true;
  auto dialog = makeFileDialog(open, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Open volume");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  // mustExist makes the dialog accept only an existing file.
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->defaultSuffix(), "pak");
  EXPECT_EQ(dialog->directory().absolutePath() + "/", QString::fromStdString(dir.path()));

  FileRequest save;
  save.save = true;
  auto saveDialog = makeFileDialog(save, nullptr);
  EXPECT_EQ(saveDialog->acceptMode(), QFileDialog::AcceptSave);
  // A save dialog skips Qt's overwrite question unless overwritePrompt is set.
  EXPECT_TRUE(saveDialog->testOption(QFileDialog::DontConfirmOverwrite));
  save.overwritePrompt = true;
  EXPECT_FALSE(makeFileDialog(save, nullptr)->testOption(QFileDialog::DontConfirmOverwrite));
}

// Hidden files (dot names) are listed in the file dialog when the request
// asks for them, and only then.
TEST(QtDialogs, FileDialogListsHiddenFilesWhenAsked) {
  vks::test::TempDir dir;
  dir.write(".hidden.pak", "h");
  dir.write("plain.pak", "p");
  for (bool showHidden : {false, true}) {
    SCOPED_TRACE(showHidden);
    FileRequest open;
    open.initialDir = dir.path();
    open.filter = "Orvex Volumes (*.pak)|*.pak";
    open.mustExist = true;
    open.showHidden = showHidden;
    auto dialog = makeFileDialog(open, nullptr);
    // "listView" is the list view of Qt's own file dialog; finding it shows that the dialog is not
    // a native one.
    auto* view = dialog->findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    auto listed = [&] {
      QStringList names;
      for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        names << view->model()->index(r, 0, view->rootIndex()).data().toString();
      names.sort();
      return names.join(',');
    };
    const QString expected = showHidden ? ".hidden.pak,plain.pak" : "plain.pak";
    QDeadlineTimer deadline(60000);
    while (listed() != expected && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(listed(), expected);
  }
}

// Qt's dialogs list only names that are UTF-8: asked to start in a folder
// named in another code page, or below one, a dialog starts at the nearest
// folder above it that it can show, never in a folder of U+FFFD names.
TEST(QtDialogs, DialogsStartAtTheNearestFolderTheyCanShow) {
  vks::test::TempDir dir;
  dir.write("Caf\xC3\xA9/Mods/x.txt", "x");
  // The temporary folder's path ends in "/"; it is chopped to compare with absolutePath().
  const QString top = QString::fromStdString(dir.path()).chopped(1);
  struct Case {
    std::string asked;
    QString shown;
  } cases[] = {
      {dir / (std::string(vks::test::kNonUtf8Folders[0].folder) + "Mods"), top},
      {dir / (std::string(vks::test::kNonUtf8Folders[1].folder) + "Mods/Deeper"), top},
      {dir / "Caf\xC3\xA9/Mods", top + QString::fromUtf8("/Caf\xC3\xA9/Mods")},
      {dir / "Caf\xC3\xA9/Gone", top + QString::fromUtf8("/Caf\xC3\xA9")},
  };
  // Each non-UTF-8 folder gets Mods/Deeper, so every path asked for exists on disk and the dialog
  // still falls back to the top folder.
  for (const auto& c : vks::test::kNonUtf8Folders) dir.write(std::string(c.folder) + "Mods/Deeper/x.txt", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    FileRequest open;
    open.initialDir = c.asked;
    EXPECT_EQ(makeFileDialog(open, nullptr)->directory().absolutePath(), c.shown);
    // The folder picker must fall back to the same folder as the file dialog.
    EXPECT_EQ(makeFolderDialog({"Pick", c.asked, true}, nullptr)->directory().absolutePath(), c.shown);
  }
}

TEST(QtDialogs, FolderPickerPreselectsAndMayForbidNewFolders) {
  vks::test::TempDir dir;
  dir.write("Mods/x.txt", "x");
  // false in the third field forbids new folders, which the dialog sets as ReadOnly.
  auto noNew = makeFolderDialog({"Select folder to compress", dir / "Mods", false}, nullptr);
  EXPECT_TRUE(noNew->testOption(QFileDialog::ReadOnly));
  EXPECT_EQ(noNew->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(noNew->windowTitle(), "Select folder to compress");
  EXPECT_EQ(noNew->directory().absolutePath(), QString::fromStdString(dir / "Mods"));
  EXPECT_FALSE(makeFolderDialog({"t", "", true}, nullptr)->testOption(QFileDialog::ReadOnly));

  // A folder written in another letter case is found; accepting returns it.
  QtDialogProvider dialogs;
  whenModalOpens([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
  // Asked for MODS, the picker returns the folder with the spelling it has on disk.
  EXPECT_EQ(dialogs.chooseFolder({"Pick", dir / "MODS", true}), dir / "Mods");
  whenModalOpens([](QWidget* w) { qobject_cast<QFileDialog*>(w)->reject(); });
  // A rejected picker returns an empty string.
  EXPECT_EQ(dialogs.chooseFolder({"Pick", dir / "Mods", true}), "");
}

}  // namespace
