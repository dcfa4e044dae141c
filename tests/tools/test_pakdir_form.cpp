// The folder packer window: interactive packing, the protocol of a caller
// that drives it unshown, and the menu item that opens it.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

#include <cstdio>

#include "support/PakFixtures.h"
#include "ToolWindowFixture.h"
#include "core/pak/PakWriter.h"
#include "launcher/tools/TPakDir_form.h"
#include "platform/fs.h"
#include "common/Controls.h"
#include "support/Modal.h"
#include "support/NonUtf8Names.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;
namespace fs = vks::fs;

namespace {

class PakDirFormTest : public ToolWindowTest {
protected:
  void SetUp() override {
    ToolWindowTest::SetUp();
    form = new TPakDir_form(main.get());
    PakDir_form = form;
  }

  // A small folder to pack: two files and a subfolder.
  std::string sourceFolder(const std::string& path) {
    fs::forceDirectories(path + "/sub");
    fs::writeFile(path + "/b.txt", "bee");
    fs::writeFile(path + "/a.txt", "ay");
    fs::writeFile(path + "/sub/c.txt", std::string(70000, 'c'));
    return path;
  }

  static std::vector<std::string> childNames(const std::string& volumeFile) {
    OpenedVolume v(volumeFile);
    EXPECT_TRUE(v.messages.empty());
    std::vector<std::string> names;
    for (int i = 0; i < v.volume.Root->GetCount(); ++i) names.push_back(v.volume.Root->GetItem(i)->EntryName);
    return names;
  }

  TPakDir_form* form = nullptr;
};

const std::vector<std::string> kPackedNames = {"b.txt", "a.txt", "sub"};

}  // namespace

TEST_F(PakDirFormTest, CaptionsComeFromTheLanguageFileAndTheMainWindow) {
  EXPECT_EQ(form->windowTitle().toStdString(), "Orvex - PakDir (Visual)");
  EXPECT_EQ(form->Label2->text().toStdString(), "Folder to compress :");
  EXPECT_EQ(form->Label1->text().toStdString(), "Result File Name :");
  EXPECT_EQ(form->Button1->text().toStdString(), "Save");
  EXPECT_EQ(form->Button2->text().toStdString(), "Browse");
  EXPECT_EQ(form->Button3->text().toStdString(), "Browse");
  EXPECT_EQ(form->Button4->text(), main->Button6->text());
  EXPECT_TRUE(form->Edit2->isReadOnly());
  EXPECT_FALSE(form->Edit1->isReadOnly());
}

TEST_F(PakDirFormTest, InteractivePackWritesTheVolumeAndSaysSo) {
  ToolInteractive = true;
  const std::string folder = sourceFolder(tmp / "work/src");
  dialogs.folders.push_back(folder);
  form->Button3Click();
  ASSERT_EQ(dialogs.folderRequests.size(), 1u);
  EXPECT_EQ(dialogs.folderRequests[0].title, "Select folder to compress");
  EXPECT_EQ(dialogs.folderRequests[0].initialFolder, AppDir);
  EXPECT_EQ(form->Edit2->text().toStdString(), folder);
  dialogs.files.push_back(tmp / "work/out.vol");
  form->Button2Click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_TRUE(dialogs.fileRequests[0].save);
  EXPECT_EQ(dialogs.fileRequests[0].initialDir, AppDir);
  EXPECT_EQ(dialogs.fileRequests[0].filter, "");
  EXPECT_EQ(dialogs.fileRequests[0].defaultExt, "");

  form->Button1Click();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Successfully packed !"}));
  EXPECT_EQ(childNames(tmp / "work/out.vol"), kPackedNames);
}

// A folder whose name is not UTF-8, chosen in the dialog, is packed into a
// volume beside it under the next patch name, and a volume name chosen in
// such a folder is written there: the fields show letters, the files keep
// their bytes.
TEST_F(PakDirFormTest, FoldersNamedInOtherCodePagesArePackedBesideThemselves) {
  ToolInteractive = true;
  for (const NonUtf8Folder& c : kNonUtf8Folders) {
    SCOPED_TRACE(c.label);
    const std::string parent = tmp / c.folder;
    const std::string folder = sourceFolder(parent + "Donn\xE9" "es");
    dialogs.clear();
    dialogs.folders = {folder};
    form->Button3Click();
    EXPECT_EQ(form->Edit2->text(), QString::fromStdString(tmp / c.shown) + QString::fromUtf8("Donn\xC3\xA9" "es"));
    form->Button1Click();
    EXPECT_EQ(ShownPath(form->Edit1), parent + "Donn\xE9" "es.p00");
    EXPECT_EQ(childNames(parent + "Donn\xE9" "es.p00"), kPackedNames);

    dialogs.files = {parent + "chosen \xE9.vol"};
    form->Button2Click();
    form->Button1Click();
    EXPECT_EQ(childNames(parent + "chosen \xE9.vol"), kPackedNames);
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Successfully packed !", "Successfully packed !"}));
  }
}

TEST_F(PakDirFormTest, ChoosingAnotherFolderEmptiesTheVolumeAndCancelEmptiesBoth) {
  const std::string folder = sourceFolder(tmp / "work/src");
  form->Edit2->setText(QString::fromStdString(folder));
  form->Edit1->setText(QString::fromStdString(tmp / "x.pak"));
  dialogs.folders.push_back(tmp / "work");
  form->Button3Click();
  EXPECT_EQ(form->Edit2->text().toStdString(), tmp / "work");
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  form->Edit1->setText("y.pak");
  form->Button3Click();  // cancelled
  EXPECT_TRUE(form->Edit2->text().isEmpty());
  EXPECT_TRUE(form->Edit1->text().isEmpty());
}

// A driving caller: Edit2 set, Edit1 left empty, ToolInteractive false. The volume gets the next free patch name of the
// folder's name beside the folder; its full path stays in Edit1.
TEST_F(PakDirFormTest, DrivenWithoutVolumeNameTakesTheNextPatchNameSilently) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      {{}, "strings.p00"},  // the packed folder itself is no patch
      {{"strings.pak"}, "strings.p00"},
      {{"strings.pak", "strings.p00"}, "strings.p01"},
      {{"strings.pak", "strings.p00", "strings.p05"}, "strings.p06"},
      {{"strings.p00", "strings.p01", "strings.p02", "strings.p03", "strings.p04", "strings.p05", "strings.p06",
        "strings.p07", "strings.p08", "strings.p09"},
       "strings.p10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    for (const auto& f : fs::find(game.dataCompiled + "*"))
      if (!f.isDirectory()) fs::deleteFile(game.dataCompiled + f.name);
    for (const auto& name : c.present) fs::writeFile(game.dataCompiled + name, "old");
    const std::string folder = sourceFolder(game.dataCompiled + "strings");
    GameDir.clear();  // read again from the settings by the naming
    dialogs.clear();

    ToolInteractive = false;
    form->Edit2->setText(QString::fromStdString(folder));
    form->Edit1->setText("");
    form->Button1Click();

    EXPECT_EQ(form->Edit1->text().toStdString(), game.dataCompiled + c.expected);
    EXPECT_EQ(NextPatchName, c.expected);
    EXPECT_EQ(PatchBaseName, "strings");
    EXPECT_EQ(GameDir, game.root);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(childNames(game.dataCompiled + c.expected), kPackedNames);
    for (const auto& name : c.present) EXPECT_EQ(*fs::readFile(game.dataCompiled + name), "old") << name;
  }
}

TEST_F(PakDirFormTest, DrivenWithAFolderEndingInASeparatorNamesTheVolumeAfterTheFolder) {
  const std::string folder = sourceFolder(game.dataCommon + "gui2");
  form->Edit2->setText(QString::fromStdString(folder + "/"));
  form->Button1Click();
  EXPECT_EQ(form->Edit1->text().toStdString(), game.dataCommon + "gui2.p00");
  EXPECT_EQ(childNames(game.dataCommon + "gui2.p00"), kPackedNames);
}

TEST_F(PakDirFormTest, DrivenWithAGivenVolumeWritesItThere) {
  const std::string folder = sourceFolder(tmp / "work/src");
  form->Edit2->setText(QString::fromStdString(folder));
  form->Edit1->setText(QString::fromStdString(game.dataCommon + "Projects.p07"));
  form->Button1Click();
  EXPECT_EQ(form->Edit1->text().toStdString(), game.dataCommon + "Projects.p07");
  EXPECT_EQ(childNames(game.dataCommon + "Projects.p07"), kPackedNames);
  EXPECT_TRUE(dialogs.messages.empty());
}

// When .p99 is taken there is no next name: nothing is written, no patch is
// overwritten, and the caller gets the error.
TEST_F(PakDirFormTest, NoFreePatchNameLeftRefusesToPack) {
  fs::writeFile(game.dataCompiled + "strings.p99", "last");
  const std::string folder = sourceFolder(game.dataCompiled + "strings");
  form->Edit2->setText(QString::fromStdString(folder));
  EXPECT_THROW(form->Button1Click(), vks::pak::PakWriter::EPakWriteError);
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_EQ(*fs::readFile(game.dataCompiled + "strings.p99"), "last");
  EXPECT_EQ(fs::find(game.dataCompiled + "*").size(), 2u);

  // From the button the user sees the error box.
  ToolInteractive = true;
  form->Button1->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Error);
  EXPECT_NE(dialogs.messages[0].text.find("strings"), std::string::npos);
}

TEST_F(PakDirFormTest, EmptyFolderFieldIsToldEvenWhenDriven) {
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive);
    dialogs.clear();
    ToolInteractive = interactive;
    form->Edit2->setText("");
    form->Edit1->setText(QString::fromStdString(tmp / "never.pak"));
    form->Button1Click();
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Folder or file is empty !"}));
    EXPECT_FALSE(fs::exists(tmp / "never.pak"));
  }
}

TEST_F(PakDirFormTest, AVolumeThatCannotBeCreatedRaises) {
  const std::string folder = sourceFolder(tmp / "work/src");
  fs::forceDirectories(tmp / "work/taken.pak");
  form->Edit2->setText(QString::fromStdString(folder));
  form->Edit1->setText(QString::fromStdString(tmp / "work/taken.pak"));
  EXPECT_THROW(form->Button1Click(), std::exception);
  EXPECT_TRUE(dialogs.messages.empty());
  form->Button1->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Error);
  // The box names the system's error by code and by its text.
  EXPECT_EQ(dialogs.messages[0].text,
            "Stream write error: \"" + tmp / "work/taken.pak" + "\" (Error: $00000005. Access is denied.)");
}

TEST_F(PakDirFormTest, ClosingResetsToolInteractive) {
  ToolInteractive = true;
  form->close();  // hidden, as after a driven use
  EXPECT_FALSE(ToolInteractive);

  ToolInteractive = true;
  whenModal<TPakDir_form>([](TPakDir_form* shown) { shown->Button4Click(); });
  form->exec();
  EXPECT_FALSE(ToolInteractive);
}

// The menu item replaces the packer in use (freed) with a new one
// with ToolInteractive set, and leaves it as the packer that later runs drive.
TEST_F(PakDirFormTest, MenuItemOpensAFreshInteractivePacker) {
  form->Edit2->setText("/some/folder");
  form->Edit1->setText("/some/volume.pak");
  ToolInteractive = false;
  bool interactiveWhileOpen = false;
  TPakDir_form* opened = nullptr;
  whenModal<TPakDir_form>([&](TPakDir_form* shown) {
    interactiveWhileOpen = ToolInteractive;
    opened = shown;
    shown->Button4->click();
  });
  QPointer<TPakDir_form> previous = form;
  main->K3PakDirVisual1Click();
  EXPECT_TRUE(interactiveWhileOpen);
  EXPECT_FALSE(ToolInteractive);
  EXPECT_TRUE(previous.isNull());  // the previous packer is freed
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(PakDir_form, opened);
}

// What the packer leaves out is named in the log after the success message;
// driven, the same lines wait in PackLog for the caller. During the pack the
// window cannot be closed and a second pack is refused.
TEST_F(PakDirFormTest, SkippedItemsAreNamedAndThePackCannotBeInterrupted) {
  const std::string folder = sourceFolder(tmp / "work/src");
  symlink(".", (folder + "/loop").c_str());
  fs::writeFile(folder + "/odd\\name.txt", "x");
  form->show();
  bool attempted = false;
  QTimer::singleShot(0, form, [&] {
    attempted = true;
    EXPECT_TRUE(form->IsRunning());
    form->Button4Click();
    form->close();
    form->reject();
    form->Button1Click();
  });
  ToolInteractive = true;
  form->Edit2->setText(QString::fromStdString(folder));
  form->Edit1->setText(QString::fromStdString(tmp / "work/out.vol"));
  form->Button1Click();
  EXPECT_TRUE(attempted);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Successfully packed !"}));
  EXPECT_EQ(childNames(tmp / "work/out.vol"), kPackedNames);
  ASSERT_EQ(logTexts.size(), 1u);
  EXPECT_NE(logTexts[0].find("Warning: Symbolic link not followed, skipped: \"" + folder + "/loop\""), std::string::npos);
  EXPECT_NE(logTexts[0].find("odd\\name.txt"), std::string::npos);
  EXPECT_EQ(form->PackLog().size(), 2u);

  ToolInteractive = false;
  form->Edit2->setText(QString::fromStdString(folder));
  form->Edit1->setText(QString::fromStdString(tmp / "work/driven.vol"));
  form->Button1Click();
  EXPECT_EQ(form->PackLog().size(), 2u);
  EXPECT_EQ(logTexts.size(), 1u);
}

// Input the window system delivers during a pack is dropped, not kept for
// later: a click on the disabled Save packs nothing more once the pack is
// over, and a close request is refused, not carried out at the end.
// Afterwards the same click works again.
TEST_F(PakDirFormTest, InputDuringAPackIsDroppedNotReplayed) {
  const std::string folder = sourceFolder(tmp / "work/src");
  form->show();
  ToolInteractive = true;
  form->Edit2->setText(QString::fromStdString(folder));
  form->Edit1->setText(QString::fromStdString(tmp / "work/first.vol"));
  bool queuedDuringRun = false;
  QTimer::singleShot(0, form, [&] {
    queuedDuringRun = form->IsRunning() && !form->Button1->isEnabled();
    queueClick(form->Button1);
    queueCloseRequest(form);
  });
  form->Button1Click();
  ASSERT_TRUE(queuedDuringRun);
  EXPECT_EQ(childNames(tmp / "work/first.vol"), kPackedNames);

  form->Edit1->setText(QString::fromStdString(tmp / "work/second.vol"));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(fs::exists(tmp / "work/second.vol"));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Successfully packed !"}));
  EXPECT_TRUE(form->isVisible());

  queueClick(form->Button1);
  QCoreApplication::processEvents();
  EXPECT_EQ(childNames(tmp / "work/second.vol"), kPackedNames);
}

// The folder chosen and then renamed away: Save tells the error, names the
// folder and the system's reason, never "Successfully packed !"; the volume
// it would have replaced stays and the window can be used again.
TEST_F(PakDirFormTest, AFolderRenamedAwayAfterChoosingFailsThePackAndSaysWhy) {
  ToolInteractive = true;
  const std::string folder = sourceFolder(tmp / "work/src");
  dialogs.folders.push_back(folder);
  form->Button3Click();
  fs::writeFile(tmp / "work/out.vol", "the old volume");
  form->Edit1->setText(QString::fromStdString(tmp / "work/out.vol"));
  ASSERT_EQ(::rename(folder.c_str(), (tmp / "work/moved").c_str()), 0);

  form->Button1->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Error);
  EXPECT_EQ(dialogs.messages[0].text, "Cannot read folder \"" + folder +
                                          "\" (Error: $00000002. The system cannot find the file specified.)");
  EXPECT_EQ(*fs::readFile(tmp / "work/out.vol"), "the old volume");
  for (QWidget* w : std::initializer_list<QWidget*>{form->Button1, form->Button2, form->Button3, form->Button4})
    EXPECT_TRUE(w->isEnabled());
}
