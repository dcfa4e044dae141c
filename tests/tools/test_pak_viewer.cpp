// The archive viewer: opening a volume (tree, list, colours, log), the three
// interactive extractions, command mode as a driving caller uses it,
// the destination that follows the volume, and hostile entry names.
#include <QLabel>
#include <filesystem>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "support/PakFixtures.h"
#include "ToolWindowFixture.h"
#include "core/pak/PakWriter.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "core/pak/PakText.h"
#include "platform/fs.h"
#include "common/Controls.h"
#include "support/Modal.h"
#include "support/NonUtf8Names.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;
namespace fs = vks::fs;
using vks::pak::OrvexPak::TOrvexPakEntry;

namespace {

constexpr fs::FileTime kT0 = 133000000000000000ull;  // 2022-06-14

class ViewerTest : public ToolWindowTest {
protected:
  void SetUp() override {
    ToolWindowTest::SetUp();
    viewer = new TPAK_Viewer_Form(main.get());
    PAK_Viewer_Form = viewer;
  }

  // A volume whose root holds "sub" and kLongFolder files: a list long
  // enough to show its progress.
  static constexpr int kLongFolder = 1200;
  std::string longFolderVolume() {
    Bytes tree;
    tree.root(kLongFolder + 1).dir("sub", 1).file("s", 48, 0, 0);
    for (int i = 0; i < kLongFolder; ++i) tree.file("f" + std::to_string(i), 48, 0, 0);
    return tmp.write("vol/many.pak", volume("", tree.data));
  }
  // Opens the volume at "sub", so that selecting the root lists the long folder.
  void openAtSub(const std::string& volumePath) {
    open(volumePath);
    viewer->trvFileView->setCurrentItem(treeNode("sub"));
  }

  // Packs a folder with a big (compressed) file, a read-only hidden file,
  // a deleted marker with and one without a target, and nested folders.
  std::string packedVolume(const std::string& name = "strings.pak") {
    const std::string src = tmp / ("pack/" + fs::changeFileExt(name, ""));
    tmp.write("pack/" + fs::changeFileExt(name, "") + "/big.dat", std::string(70000, 'z'));
    tmp.write("pack/" + fs::changeFileExt(name, "") + "/small.txt", "small");
    tmp.write("pack/" + fs::changeFileExt(name, "") + "/old.txt.deleted", "");
    tmp.write("pack/" + fs::changeFileExt(name, "") + "/gone.deleted", "");
    tmp.write("pack/" + fs::changeFileExt(name, "") + "/ui/fonts/a.ttf", "font");
    tmp.write("pack/" + fs::changeFileExt(name, "") + "/ui/b.xml", "<b/>");
    fs::setAttributes(src + "/small.txt", fs::AttrReadOnly | fs::AttrHidden | fs::AttrArchive);
    fs::setFileTimes(src + "/small.txt", kT0 + 10, kT0 + 20);
    fs::setFileTimes(src + "/big.dat", kT0 + 30, kT0 + 40);
    fs::setFileTimes(src + "/ui/fonts/a.ttf", kT0 + 50, kT0 + 60);
    fs::setFileTimes(src + "/ui/fonts", kT0 + 70, kT0 + 80);
    const std::string volume = tmp / ("vol/" + name);
    fs::forceDirectories(tmp / "vol");
    vks::pak::PakWriter::PackFolder(src, volume);
    return volume;
  }

  void open(const std::string& volume) {
    dialogs.files.push_back(volume);
    viewer->btnFileNameClick();
  }

  void setRoot(const std::string& path) { viewer->edtRootPath->setText(QString::fromStdString(path)); }
  std::string root() const { return viewer->edtRootPath->text().toStdString(); }

  QTreeWidgetItem* listItem(const std::string& name) {
    for (int i = 0; i < viewer->livFileView->topLevelItemCount(); ++i)
      if (viewer->livFileView->topLevelItem(i)->text(0).toStdString() == name) return viewer->livFileView->topLevelItem(i);
    ADD_FAILURE() << "no list item " << name;
    return nullptr;
  }

  QTreeWidgetItem* treeNode(const std::string& name) {
    auto found = viewer->trvFileView->findItems(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchRecursive);
    if (found.size() != 1) {
      ADD_FAILURE() << "no single tree node " << name;
      return nullptr;
    }
    return found[0];
  }

  bool controlsEnabled() const {
    return viewer->btnFileName->isEnabled() && viewer->trvFileView->isEnabled() && viewer->livFileView->isEnabled() &&
           viewer->edtRootPath->isEnabled() && viewer->btnRootPath->isEnabled() && viewer->btnExtractAll->isEnabled() &&
           viewer->btnExtractDir->isEnabled() && viewer->btnExtractSel->isEnabled();
  }

  // What the packed volume extracts to, checked file by file.
  void expectExtracted(const std::string& dest) {
    EXPECT_FALSE(fs::exists(dest + "/old.txt"));
    EXPECT_EQ(fs::getAttributes(dest + "/small.txt"), fs::AttrReadOnly | fs::AttrHidden | fs::AttrArchive);
    auto small = fs::getFileTimes(dest + "/small.txt");
    EXPECT_EQ(small->lastAccess, kT0 + 10);
    EXPECT_EQ(small->lastWrite, kT0 + 20);
    EXPECT_EQ(fs::getFileTimes(dest + "/big.dat")->lastWrite, kT0 + 40);
    EXPECT_EQ(fs::getFileTimes(dest + "/ui/fonts/a.ttf")->lastWrite, kT0 + 60);
    EXPECT_EQ(fs::getFileTimes(dest + "/ui/fonts")->lastWrite, kT0 + 80);
    EXPECT_FALSE(fs::exists(dest + "/old.txt.deleted"));
    EXPECT_FALSE(fs::exists(dest + "/gone"));
    // Contents last: reading moves the access times.
    EXPECT_EQ(*fs::readFile(dest + "/big.dat"), std::string(70000, 'z'));
    EXPECT_EQ(*fs::readFile(dest + "/small.txt"), "small");
    EXPECT_EQ(*fs::readFile(dest + "/ui/fonts/a.ttf"), "font");
    EXPECT_EQ(*fs::readFile(dest + "/ui/b.xml"), "<b/>");
  }

  TPAK_Viewer_Form* viewer = nullptr;
};

// Entries with names that would write outside the destination, and one good file.
std::string hostileVolume(const TempDir& dir) {
  Bytes tree;
  tree.root(5).file("../escaped", 48, 4, 4).file("a/b", 48, 4, 4).file("C:x", 48, 4, 4).dir("..", 1)
      .file("evil", 48, 4, 4).file("good", 48, 4, 4);
  return dir.write("vol/hostile.pak", volume("data", tree.data));
}

// Calls seen(object) for each event of one type that reaches an object of the
// program while it lives.
class EventCounter : public QObject {
public:
  EventCounter(QEvent::Type type, std::function<void(QObject*)> seen) : type_(type), seen_(std::move(seen)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == type_) seen_(watched);
    return false;
  }

private:
  QEvent::Type type_;
  std::function<void(QObject*)> seen_;
};

const char* kMarkerWarning = "Warning: Entry is marked for deletion, but target file does not exist (gone)";

}  // namespace

TEST_F(ViewerTest, WindowAndCaptions) {
  EXPECT_EQ(viewer->windowTitle().toStdString(), "Orvex - PAK Viewer");
  EXPECT_GE(viewer->minimumWidth(), 640);
  EXPECT_GE(viewer->minimumHeight(), 480);
  EXPECT_TRUE(viewer->edtFileName->isReadOnly());
  EXPECT_EQ(viewer->btnExtractAll->text().toStdString(), "Extract &All");
  EXPECT_EQ(viewer->mmiOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  std::vector<std::string> headers;
  for (int c = 0; c < viewer->livFileView->columnCount(); ++c)
    headers.push_back(viewer->livFileView->headerItem()->text(c).toStdString());
  EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Size", "Flags", "Attributes", "Created", "Modified",
                                               "Accessed"}));
  EXPECT_EQ(viewer->livFileView->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(ViewerTest, OpeningShowsTheTreeTheListAndItsColours) {
  const std::string volume = packedVolume();
  open(volume);
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].initialDir, GameDir + "Data/");
  EXPECT_EQ(dialogs.fileRequests[0].filter, "Orvex Volumes (*.pak)|*.pak|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs.fileRequests[0].defaultExt, "pak");
  EXPECT_TRUE(dialogs.fileRequests[0].mustExist);
  EXPECT_TRUE(dialogs.fileRequests[0].showHidden);
  EXPECT_TRUE(logTexts.empty());
  EXPECT_EQ(viewer->edtFileName->text().toStdString(), volume);
  EXPECT_EQ(root(), tmp / "vol/strings");
  EXPECT_TRUE(controlsEnabled());

  // Tree: folders only, the root selected and expanded.
  QTreeWidgetItem* top = viewer->trvFileView->topLevelItem(0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->text(0).toStdString(), "<root>");
  EXPECT_EQ(viewer->trvFileView->currentItem(), top);
  ASSERT_NE(treeNode("fonts"), nullptr);
  EXPECT_TRUE(treeNode("ui")->isExpanded());
  EXPECT_EQ(top->childCount(), 1);

  // List: the root's children in record order (files descending, then folders).
  std::vector<std::string> names;
  for (int i = 0; i < viewer->livFileView->topLevelItemCount(); ++i)
    names.push_back(viewer->livFileView->topLevelItem(i)->text(0).toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"small.txt", "old.txt", "gone", "big.dat", "ui"}));
  QTreeWidgetItem* big = listItem("big.dat");
  EXPECT_EQ(big->text(1).toStdString(), vks::pak::FormatGroupedNumber("70000") + " byte(s)");
  EXPECT_EQ(big->text(2).toStdString(), "PAC");
  EXPECT_EQ(big->text(5).toStdString(), vks::pak::FileTimeToText(kT0 + 40));
  EXPECT_EQ(big->text(6).toStdString(), vks::pak::FileTimeToText(kT0 + 30));
  EXPECT_EQ(listItem("ui")->text(1).toStdString(), "2 file(s)");
  EXPECT_EQ(listItem("small.txt")->text(3).toStdString(), "PRHA");
  QTreeWidgetItem* marker = listItem("gone");
  EXPECT_EQ(marker->text(2).toStdString(), "-P");
  for (int c = 4; c <= 6; ++c) EXPECT_TRUE(marker->text(c).isEmpty());
  EXPECT_EQ(viewer->stbStatus->simpleText(),
            "Directories: 2 | Files: 6  | Bytes: " + vks::pak::FormatGroupedNumber("70013"));

  // Colours: red for a deleted marker, blue for a compressed entry.
  struct Case { const char* name; QColor colour; } cases[] = {
      {"gone", Qt::red}, {"old.txt", Qt::red}, {"big.dat", Qt::blue}, {"small.txt", QColor(1, 2, 3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStyleOptionViewItem option;
    option.palette.setColor(QPalette::Text, QColor(1, 2, 3));
    viewer->livFileViewCustomDrawItem(listItem(c.name), option);
    EXPECT_EQ(option.palette.color(QPalette::Text), c.colour);
  }

  // Double click on a folder shows it.
  viewer->livFileView->setCurrentItem(listItem("ui"));
  viewer->livFileViewDblClick();
  EXPECT_EQ(viewer->trvFileView->currentItem(), treeNode("ui"));
  EXPECT_EQ(viewer->livFileView->topLevelItemCount(), 2);
  // On a file nothing happens.
  viewer->livFileView->setCurrentItem(listItem("b.xml"));
  viewer->livFileViewDblClick();
  EXPECT_EQ(viewer->trvFileView->currentItem(), treeNode("ui"));
}

TEST_F(ViewerTest, ExtractAllRestoresFilesAndCarriesOutMarkers) {
  const std::string volume = packedVolume();
  open(volume);
  const std::string dest = tmp / "out/strings";
  tmp.write("out/strings/old.txt", "to be deleted");
  fs::setAttributes(dest + "/old.txt", fs::AttrReadOnly | fs::AttrArchive);
  tmp.write("out/strings/small.txt", "older and longer");
  fs::setAttributes(dest + "/small.txt", fs::AttrReadOnly);
  setRoot(dest);
  viewer->btnExtractAllClick();

  expectExtracted(dest);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(logTexts, (std::vector<std::string>{kMarkerWarning}));
  EXPECT_EQ(viewer->Log().WarningCount, 1);
  EXPECT_EQ(viewer->Log().ErrorCount, 0);
  EXPECT_TRUE(controlsEnabled());
  EXPECT_EQ(viewer->prbExtract->value(), 0);
  EXPECT_EQ(viewer->prbExtract->maximum(), 6);
}

TEST_F(ViewerTest, ExtractDirectoryAndSelection) {
  const std::string volume = packedVolume();
  open(volume);
  const std::string dest = tmp / "out";
  setRoot(dest);

  viewer->trvFileView->setCurrentItem(treeNode("fonts"));
  viewer->btnExtractDirClick();
  EXPECT_EQ(*fs::readFile(dest + "/ui/fonts/a.ttf"), "font");
  EXPECT_FALSE(fs::exists(dest + "/ui/b.xml"));
  EXPECT_TRUE(logTexts.empty());

  viewer->trvFileView->setCurrentItem(viewer->trvFileView->topLevelItem(0));
  listItem("big.dat")->setSelected(true);
  listItem("ui")->setSelected(true);
  viewer->btnExtractSelClick();
  EXPECT_EQ(fs::fileSize(dest + "/big.dat"), 70000u);
  EXPECT_EQ(*fs::readFile(dest + "/ui/b.xml"), "<b/>");
  EXPECT_FALSE(fs::exists(dest + "/small.txt"));
  EXPECT_TRUE(logTexts.empty());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(controlsEnabled());
}

TEST_F(ViewerTest, ExtractionsWithNothingToDoSaySo) {
  viewer->btnExtractAllClick();  // no volume open
  viewer->btnExtractDirClick();  // no folder selected
  viewer->btnExtractSelClick();  // no item selected
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"Nothing to do.", "No directory selected.", "No entry selected."}));
  // A selection of an empty folder holds no file.
  Bytes tree;
  tree.root(1).dir("empty", 0);
  open(tmp.write("vol/e.pak", volume("", tree.data)));
  dialogs.clear();
  listItem("empty")->setSelected(true);
  viewer->btnExtractSelClick();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Nothing to do."}));
  EXPECT_TRUE(controlsEnabled());
}

TEST_F(ViewerTest, LogCountsErrorsAndWarnings) {
  // Warnings on two entries, then a broken name terminator that ends the tree.
  Bytes tree;
  tree.root(3).file("w1", 48, 0, 0, 1).file("w2", 48, 0, 0, 0, 0x20).u32(0x20020).u32(2).raw("xy").u8(7);
  open(tmp.write("vol/broken.pak", volume("", tree.data)));
  ASSERT_EQ(logTexts.size(), 1u);
  EXPECT_EQ(logTexts[0],
            "Warning: Unsupported Compression ($00000001, \"w1\")\n"
            "Warning: Attribute Packed missing ($00000020, \"w2\")\n"
            "Error: Invalid string terminator! (#07)");
  EXPECT_EQ(viewer->Log().ErrorCount, 1);
  EXPECT_EQ(viewer->Log().WarningCount, 2);
  EXPECT_EQ(viewer->Log().HintCount, 0);
  // What was read before the break is shown.
  EXPECT_EQ(viewer->livFileView->topLevelItemCount(), 2);
}

TEST_F(ViewerTest, DestinationFollowsTheOpenVolume) {
  const std::string strings = packedVolume("strings.pak");
  const std::string projects = packedVolume("projects.pak");
  open(strings);
  EXPECT_EQ(root(), tmp / "vol/strings");
  open(projects);
  EXPECT_EQ(root(), tmp / "vol/projects");
  setRoot(tmp / "dest");
  open(strings);
  EXPECT_EQ(root(), tmp / "dest/strings");
  viewer->mmiCloseClick();
  EXPECT_EQ(root(), tmp / "dest");
  EXPECT_TRUE(viewer->edtFileName->text().isEmpty());
  EXPECT_EQ(viewer->trvFileView->topLevelItemCount(), 0);
  EXPECT_EQ(viewer->OpenVolume().Handle, -1);
  // Cancelling the dialog changes nothing.
  viewer->btnFileNameClick();
  EXPECT_EQ(root(), tmp / "dest");
}

// A volume in a folder whose name is not UTF-8: the destination follows it,
// everything is extracted there (the volume is opened again by its bytes),
// and a destination picked in such a folder takes the files as well.
TEST_F(ViewerTest, VolumesAndDestinationsInFoldersNamedInOtherCodePages) {
  const std::string packed = packedVolume();
  for (const NonUtf8Folder& c : kNonUtf8Folders) {
    SCOPED_TRACE(c.label);
    const std::string folder = tmp / c.folder;
    fs::forceDirectories(folder);
    ASSERT_TRUE(fs::copyFile(packed, folder + "strings.pak"));
    viewer->mmiCloseClick();
    open(folder + "strings.pak");
    EXPECT_EQ(viewer->edtFileName->text(), QString::fromStdString(tmp / c.shown) + "strings.pak");
    EXPECT_EQ(ShownPath(viewer->edtRootPath), folder + "strings");
    viewer->btnExtractAllClick();
    EXPECT_EQ(fs::readFile(folder + "strings/small.txt"), "small");
    EXPECT_EQ(fs::readFile(folder + "strings/ui/fonts/a.ttf"), "font");

    const std::string destination = folder + "Dest \xE9t\xE9";
    fs::forceDirectories(destination);
    dialogs.folders = {destination};
    viewer->btnRootPathClick();
    EXPECT_EQ(ShownPath(viewer->edtRootPath), destination);
    viewer->btnExtractAllClick();
    EXPECT_EQ(fs::readFile(destination + "/big.dat"), std::string(70000, 'z'));
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().string().find("\xEF\xBF\xBD"), std::string::npos) << entry.path();
}

TEST(ViewerRootPath, FollowsTheVolumeBaseName) {
  using vks::pak::RootPathForVolume;
  struct Case { std::string root, oldVolume, newVolume, expected; } cases[] = {
      {"", "", "/g/Data/strings.pak", "/g/Data/strings"},
      {"/x/Strings", "/g/strings.pak", "/g/projects.pak", "/x/projects"},
      {"/x/strings/", "/g/strings.pak", "/g/projects.p01", "/x/projects"},
      {"/x/other", "/g/strings.pak", "/g/projects.pak", "/x/other/projects"},
      {"/x/other/", "/g/strings.pak", "/g/projects.pak", "/x/other/projects"},
      {"", "/g/strings.pak", "/g/projects.pak", "projects"},
  };
  for (const auto& c : cases) EXPECT_EQ(RootPathForVolume(c.root, c.oldVolume, c.newVolume), c.expected) << c.root;
  EXPECT_EQ(vks::pak::RootPathAfterClose("/x/STRINGS", "/g/strings.pak"), "/x");
  EXPECT_EQ(vks::pak::RootPathAfterClose("/x/other", "/g/strings.pak"), "/x/other");
  EXPECT_EQ(vks::pak::RootPathAfterClose("/x/other", ""), "/x/other");
}

// A driving caller: AutoExtractVolume and edtRootPath set, then the click;
// progress in the main window, nothing shown by the viewer.
TEST_F(ViewerTest, CommandModeExtractsWithProgressInTheMainWindow) {
  const std::string volume = packedVolume();
  const std::string dest = game.dataCompiled + "strings";
  tmp.write("game/Data/compiled/strings/old.txt", "to be deleted");
  AutoExtractVolume = volume;
  setRoot(dest);
  std::string statusDuring;
  bool progressShown = false, labelShown = false;
  int maximum = 0;
  QTimer::singleShot(0, main.get(), [&] {
    statusDuring = main->StatusBar1->simpleText();
    progressShown = main->ProgressBar1->isVisibleTo(main.get());
    labelShown = main->Label4->isVisibleTo(main.get());
    maximum = main->ProgressBar1->maximum();
  });
  viewer->btnExtractAllClick();

  expectExtracted(dest);
  EXPECT_EQ(statusDuring, "Extracting - \"strings.pak\", into \"" + dest + "\"");
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(labelShown);
  EXPECT_EQ(maximum, 6);
  EXPECT_TRUE(AutoExtractVolume.empty());
  EXPECT_FALSE(main->ProgressBar1->isVisibleTo(main.get()));
  EXPECT_FALSE(main->Label4->isVisibleTo(main.get()));
  EXPECT_EQ(main->ProgressBar1->value(), 0);
  EXPECT_EQ(main->StatusBar1->simpleText(), "Ready");
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(logTexts.empty());  // the marker warning stays in the log
  EXPECT_EQ(viewer->Log().WarningCount, 1);
  EXPECT_EQ(viewer->edtFileName->text().toStdString(), volume);
  EXPECT_TRUE(controlsEnabled());
}

TEST_F(ViewerTest, CommandModeOnAMissingOrEmptyVolumeHasNothingToDo) {
  struct Case { const char* what; std::string volume; } cases[] = {
      {"missing", tmp / "vol/none.pak"},
      {"empty file", tmp.write("vol/empty.pak", "")},
      {"not a volume", tmp.write("vol/text.pak", std::string(100, 'x'))},
      {"no entries", tmp.write("vol/bare.pak", volume("", Bytes().root(0).data))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.clear();
    dialogs.statusAtMessage.clear();
    AutoExtractVolume = c.volume;
    setRoot(tmp / "out");
    viewer->btnExtractAllClick();
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Nothing to do."}));
    EXPECT_EQ(dialogs.statusAtMessage,
              (std::vector<std::string>{"Extracting - \"" + fs::extractFileName(c.volume) + "\", into \"" +
                                        tmp / "out" + "\""}));
    EXPECT_EQ(main->StatusBar1->simpleText(), "Ready");
    EXPECT_TRUE(AutoExtractVolume.empty());
    EXPECT_FALSE(main->ProgressBar1->isVisibleTo(main.get()));
    EXPECT_FALSE(fs::exists(tmp / "out"));
    EXPECT_TRUE(logTexts.empty());
  }
}

TEST_F(ViewerTest, BrokenDataRaisesAfterRestoringEverything) {
  Bytes tree;
  tree.root(1).file("f", 48, 6, 1000, 2);
  const std::string broken = tmp.write("vol/broken.pak", volume("garbage", tree.data));
  AutoExtractVolume = broken;
  setRoot(tmp / "out");
  EXPECT_THROW(viewer->btnExtractAllClick(), vks::pak::EPakExtractError);
  EXPECT_TRUE(AutoExtractVolume.empty());
  EXPECT_FALSE(main->ProgressBar1->isVisibleTo(main.get()));
  EXPECT_EQ(main->StatusBar1->simpleText(), "Ready");
  EXPECT_TRUE(controlsEnabled());

  // Interactively the user sees the error box.
  open(broken);
  viewer->btnExtractAll->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Error);
  EXPECT_TRUE(controlsEnabled());
  EXPECT_EQ(viewer->prbExtract->value(), 0);
}

TEST_F(ViewerTest, HostileNamesAreRefusedWithErrorLines) {
  const std::string volume = hostileVolume(tmp);
  const std::vector<std::string> errors = {
      "Error: Unsafe entry name, not extracted (\"../escaped\")",
      "Error: Unsafe entry name, not extracted (\"a/b\")",
      "Error: Unsafe entry name, not extracted (\"C:x\")",
      "Error: Unsafe entry name, not extracted (\"..\")",
  };
  auto joined = [&] {
    std::string s;
    for (const auto& e : errors) s += (s.empty() ? "" : "\n") + e;
    return s;
  };
  const std::string dest = tmp / "deep/dest";

  // Interactive: error lines in the log, the good file written.
  open(volume);
  setRoot(dest);
  viewer->btnExtractAllClick();
  EXPECT_EQ(logTexts, (std::vector<std::string>{joined()}));
  EXPECT_EQ(viewer->Log().ErrorCount, 4);
  EXPECT_EQ(*fs::readFile(dest + "/good"), "data");

  // Command mode: the same lines in a message; the run goes on.
  fs::deleteFile(dest + "/good");
  AutoExtractVolume = volume;
  viewer->btnExtractAllClick();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{joined()}));
  EXPECT_EQ(*fs::readFile(dest + "/good"), "data");
  EXPECT_TRUE(AutoExtractVolume.empty());

  // Nothing was written anywhere else.
  EXPECT_EQ(fs::find(dest + "/*").size(), 1u);
  EXPECT_EQ(fs::find(tmp / "deep/*").size(), 1u);
  EXPECT_FALSE(fs::exists(tmp / "escaped"));
  EXPECT_FALSE(fs::exists(tmp / "deep/escaped"));
  EXPECT_FALSE(fs::exists(tmp / "deep/evil"));
}

TEST_F(ViewerTest, LongFolderListsShowProgressWhileListing) {
  for (int count : {999, 1000}) {
    SCOPED_TRACE(count);
    Bytes tree;
    tree.root(uint32_t(count));
    for (int i = 0; i < count; ++i) tree.file("f" + std::to_string(i), 48, 0, 0);
    viewer->prbExtract->setRange(0, 1);
    open(tmp.write("vol/many" + std::to_string(count) + ".pak", volume("", tree.data)));
    EXPECT_EQ(viewer->livFileView->topLevelItemCount(), count);
    EXPECT_EQ(viewer->prbExtract->maximum(), count >= 1000 ? count : 1);
    EXPECT_EQ(viewer->prbExtract->value(), 0);
  }
}

// The Size column takes its widest number whole: a record that claims a
// size above 1 GiB is shown uncut, and a folder of small files gets the
// column's own width back.
TEST_F(ViewerTest, SizeColumnFitsItsWidestNumber) {
  Bytes tree;
  tree.root(2).file("huge.bin", 48, 0, 0xFFFFFFFFu).dir("small", 1).file("s", 48, 0, 1);
  open(tmp.write("vol/huge.pak", volume("", tree.data)));
  QTreeView* list = viewer->livFileView;
  QTreeWidgetItem* huge = listItem("huge.bin");
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->text(1).toStdString(), vks::pak::FormatGroupedNumber("4294967295") + " byte(s)");
  const int needed = list->sizeHintForIndex(viewer->livFileView->indexFromItem(huge, 1)).width();
  EXPECT_GE(list->columnWidth(1), needed);
  EXPECT_GT(needed, 100);

  viewer->trvFileView->setCurrentItem(treeNode("small"));
  EXPECT_EQ(list->columnWidth(1), 100);
}

TEST_F(ViewerTest, ChoosingTheDestinationFolder) {
  fs::forceDirectories(tmp / "chosen");
  dialogs.folders.push_back(tmp / "chosen");
  viewer->btnRootPathClick();
  EXPECT_EQ(root(), tmp / "chosen");
  dialogs.folders.push_back(tmp / "not there");
  viewer->btnRootPathClick();
  ASSERT_EQ(dialogs.folderRequests.size(), 2u);
  EXPECT_EQ(dialogs.folderRequests[0].initialFolder, "");
  EXPECT_EQ(dialogs.folderRequests[1].initialFolder, tmp / "chosen");
  EXPECT_EQ(root(), tmp / "chosen");
}

TEST_F(ViewerTest, AboutBox) {
  viewer->mmiAboutClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Plain);
  EXPECT_EQ(dialogs.messages[0].text, "Orvex - PAK Viewer\n\nVersion 0.0.0.7");
}

// The menu opens a new viewer modally; closing it closes its volume.
TEST_F(ViewerTest, MenuItemOpensANewViewerAndClosingClosesTheVolume) {
  const std::string volume = packedVolume();
  TPAK_Viewer_Form* opened = nullptr;
  int handleWhileOpen = -1;
  whenModal<TPAK_Viewer_Form>([&](TPAK_Viewer_Form* shown) {
    opened = shown;
    dialogs.files.push_back(volume);
    shown->mmiOpen->trigger();
    handleWhileOpen = shown->OpenVolume().Handle;
    shown->mmiExit->trigger();
  });
  QPointer<TPAK_Viewer_Form> previous = viewer;
  main->K3Pak1Click();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(previous.isNull());  // the previous viewer is freed
  EXPECT_EQ(PAK_Viewer_Form, opened);
  EXPECT_GE(handleWhileOpen, 0);
  EXPECT_EQ(opened->OpenVolume().Handle, -1);
  EXPECT_TRUE(opened->edtFileName->text().isEmpty());
  EXPECT_EQ(opened->edtRootPath->text().toStdString(), tmp / "vol");
}

// While an extraction runs, nothing may free the volume's tree under it:
// File > Close, Open (Ctrl+O), closing the window and a second run are all
// refused until the run is over; paint events still run.
TEST_F(ViewerTest, ExtractionCannotBeClosedOrRestartedFromUnderIt) {
  const std::string volume = packedVolume();
  open(volume);
  viewer->show();
  const std::string dest = tmp / "out/strings";
  setRoot(dest);
  bool attempted = false;
  QTimer::singleShot(0, viewer, [&] {
    attempted = true;
    EXPECT_TRUE(viewer->IsRunning());
    EXPECT_FALSE(viewer->mmiClose->isEnabled());
    EXPECT_FALSE(viewer->mmiOpen->isEnabled());
    viewer->mmiClose->trigger();
    viewer->mmiOpen->trigger();
    viewer->mmiCloseClick();
    viewer->btnFileNameClick();
    viewer->btnExtractAllClick();
    viewer->close();
    viewer->reject();
  });
  viewer->btnExtractAllClick();
  EXPECT_TRUE(attempted);
  EXPECT_FALSE(viewer->IsRunning());
  expectExtracted(dest);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_GT(viewer->OpenVolume().Root->GetCount(), 0);
  EXPECT_EQ(viewer->edtFileName->text().toStdString(), volume);
  EXPECT_TRUE(viewer->mmiClose->isEnabled());
  EXPECT_TRUE(viewer->mmiOpen->isEnabled());
  viewer->mmiCloseClick();
  EXPECT_EQ(viewer->OpenVolume().Root->GetCount(), 0);
}

// Input the window system delivers while an extraction runs is dropped, not
// kept for later: a click on the disabled Extract All starts no second
// extraction once the first is over, and a close request (close box,
// Alt+F4) is refused, not carried out at the end. Afterwards the same click
// works again. (No log window after the run, which would take the input.)
TEST_F(ViewerTest, InputDuringAnExtractionIsDroppedNotReplayed) {
  for (int i = 0; i < 5; ++i) tmp.write("pack/plain/f" + std::to_string(i) + ".txt", std::string(100 + i, 'p'));
  fs::forceDirectories(tmp / "vol");
  vks::pak::PakWriter::PackFolder(tmp / "pack/plain", tmp / "vol/plain.pak");
  open(tmp / "vol/plain.pak");
  viewer->show();
  setRoot(tmp / "out/first");
  bool queuedDuringRun = false;
  QTimer::singleShot(0, viewer, [&] {
    queuedDuringRun = viewer->IsRunning() && !viewer->btnExtractAll->isEnabled();
    queueClick(viewer->btnExtractAll);
    queueCloseRequest(viewer);
  });
  viewer->btnExtractAllClick();
  ASSERT_TRUE(queuedDuringRun);
  EXPECT_EQ(*fs::readFile(tmp / "out/first/f4.txt"), std::string(104, 'p'));
  EXPECT_TRUE(logTexts.empty());

  setRoot(tmp / "out/second");
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(fs::exists(tmp / "out/second"));
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_TRUE(controlsEnabled());

  queueClick(viewer->btnExtractAll);
  QCoreApplication::processEvents();
  EXPECT_EQ(*fs::readFile(tmp / "out/second/f4.txt"), std::string(104, 'p'));
}

// Input the window system delivers while a volume is read, or while a long
// folder is listed, is dropped, not kept for later: a path typed into Root
// path and a click on Extract All start no extraction once the work is over,
// and a close request is refused. Afterwards the same click works again.
TEST_F(ViewerTest, InputWhileAVolumeIsReadOrListedIsDroppedNotReplayed) {
  const std::string volumePath = longFolderVolume();

  struct Case {
    const char* name;
    std::function<void()> prepare;  // before the input is queued
    std::function<void()> work;     // the run the input arrives during
  } cases[] = {
      {"reading a volume", [] {}, [&] { open(volumePath); }},
      {"listing a long folder",
       [&] { openAtSub(volumePath); }, [&] { viewer->trvFileView->setCurrentItem(viewer->trvFileView->topLevelItem(0)); }},
  };
  viewer->show();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer->mmiCloseClick();
    c.prepare();
    setRoot(tmp / ("out" + std::to_string(++round)));
    viewer->edtRootPath->setFocus();
    queueTyping(viewer, "typed");
    queueClick(viewer->btnExtractAll);
    queueCloseRequest(viewer);
    c.work();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->livFileView->topLevelItemCount(), kLongFolder + 1);
    EXPECT_TRUE(controlsEnabled());
    const std::string dest = root();
    EXPECT_EQ(dest.find("typed"), std::string::npos);
    EXPECT_FALSE(fs::exists(dest + "/f0")) << "an extraction nobody asked for";

    queueClick(viewer->btnExtractAll);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::fileExists(dest + "/f0"));
  }
}

// Reading a volume and listing a long folder let the event loop run while
// they work: a timer fires in the middle of the run (the tree read so far is
// incomplete, or the progress bar stands between its ends), the window gets
// paint events meanwhile, and a click and a close request queued then are
// dropped, neither acted on during the run nor replayed after it.
TEST_F(ViewerTest, LongRunsPaintWhileTheyWork) {
  const std::string volumePath = longFolderVolume();

  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> work;
    std::function<bool()> midRun;  // the run has begun and is not done
  } cases[] = {
      {"reading a volume", [] {}, [&] { open(volumePath); },
       [&] {
         return viewer->edtFileName->text().toStdString() == volumePath &&
                viewer->OpenVolume().Root->GetCount() < kLongFolder + 1;
       }},
      {"listing a long folder",
       [&] { openAtSub(volumePath); }, [&] { viewer->trvFileView->setCurrentItem(viewer->trvFileView->topLevelItem(0)); },
       [&] { return viewer->prbExtract->value() > 0 && viewer->prbExtract->value() <= kLongFolder; }},
  };
  viewer->show();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer->mmiCloseClick();
    c.prepare();
    QCoreApplication::processEvents();
    setRoot(tmp / ("painted" + std::to_string(++round)));
    int paintsMidRun = 0;
    EventCounter paints(QEvent::Paint, [&](QObject* o) {
      if (o == viewer || (o->isWidgetType() && viewer->isAncestorOf(static_cast<QWidget*>(o))))
        paintsMidRun += c.midRun();
    });
    bool firedMidRun = false;
    {
      QObject context;
      whenReady(&context, c.midRun, [&] {
        firedMidRun = true;
        queueClick(viewer->btnExtractAll);
        queueCloseRequest(viewer);
      }, 0);
      c.work();
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(firedMidRun) << "no event ran during the run";
    EXPECT_GT(paintsMidRun, 0);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->livFileView->topLevelItemCount(), kLongFolder + 1);
    EXPECT_FALSE(fs::exists(root() + "/f0")) << "an extraction nobody asked for";
  }
}
