// The skin manager: the list of skins, the preview, storing and applying the
// layout, "$" hex positions, and Defaults with its restart.
#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "LauncherFixture.h"
#include "launcher/tools/SkinManagerForm.h"
#include "support/PictureBytes.h"
#include "platform/colours.h"

using namespace vks::test;
using vks::dialogs::Answer;
namespace stdfs = std::filesystem;

namespace {

class SkinManagerTest : public LauncherTest {
protected:
  // show() lets later checks read isVisible() and real widget geometry.
  void open(const std::string& mainKeys = "") {
    prepare("1.0.0.95642", mainKeys);
    start();
    window.reset(new TSkin_Manager_Form(form.get()));
    window->show();
  }

  // Writes a solid-colour JPEG into the Skins folder and returns its full path. EXPECT is used,
  // since gtest's ASSERT cannot be used in a function that returns a value.
  std::string skin(const std::string& name, int width, int height, QColor colour) {
    stdfs::create_directories(launcher.dir + "Skins");
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = launcher.dir + "Skins/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPG"));
    return path;
  }

  std::unique_ptr<TSkin_Manager_Form> window;
};

}  // namespace

TEST_F(SkinManagerTest, ListsSkinsAfterDefaultAndSelectsTheStoredOne) {
  prepare();
  stdfs::remove_all(launcher.dir + "Skins");  // only the pictures made here
  skin("b.jpg", 64, 48, Qt::blue);
  const std::string chosen = skin("a.jpg", 64, 48, Qt::red);
  skin("notes.png", 8, 8, Qt::green);  // not a JPEG name: not listed
  // The stored Skin value is the full path, not the bare file name.
  vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Skin", chosen);
  start();
  window.reset(new TSkin_Manager_Form(form.get()));
  // Default comes first, then the JPEG names in sorted order, even though b.jpg was written first.
  ASSERT_EQ(window->ComboBox1->count(), 3);
  EXPECT_EQ(window->ComboBox1->itemText(0), "Default");
  EXPECT_EQ(window->ComboBox1->itemText(1), "a.jpg");
  EXPECT_EQ(window->ComboBox1->itemText(2), "b.jpg");
  EXPECT_EQ(window->ComboBox1->currentIndex(), 1);
  // SkinFiles parallels the combo items. Default maps to an empty string, and the stored path
  // selects index 1.
  EXPECT_EQ(SkinFiles, (std::vector<std::string>{"", chosen, launcher.dir + "Skins/b.jpg"}));
  // A threshold rather than an exact value, because JPEG compression shifts the red slightly.
  EXPECT_EQ(window->Image1->picture().pixelColor(2, 2).red() > 200, true);
}

// Skins whose file names are not UTF-8 (Latin-1, CP1251) are listed with
// their letters, as the mod list shows names, and previewed from their own files.
TEST_F(SkinManagerTest, SkinsNamedInOtherCodePagesAreListedAndPreviewed) {
  prepare();
  stdfs::remove_all(launcher.dir + "Skins");
  // Identical JPEG bytes saved under two file names that are raw non-UTF-8 bytes.
  const std::string bytes = vks::test::pictureBytes("JPG", {64, 48}, Qt::red);
  ASSERT_FALSE(bytes.empty());
  stdfs::create_directories(launcher.dir + "Skins");
  const struct {
    const char* label;
    std::string name;
  } cases[] = {{"Latin-1", "No\xEBl.jpg"}, {"CP1251", "\xCD\xEE\xF7\xFC.jpg"}};
  for (const auto& c : cases) std::ofstream(launcher.dir + "Skins/" + c.name, std::ios::binary) << bytes;
  start();
  window.reset(new TSkin_Manager_Form(form.get()));
  ASSERT_EQ(window->ComboBox1->count(), 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int item = 0;
    while (item < 3 && SkinFiles[size_t(item)] != launcher.dir + "Skins/" + c.name) ++item;
    ASSERT_LT(item, 3);
    // Each byte of the name is read as one Latin-1 letter, for both names.
    EXPECT_EQ(window->ComboBox1->itemText(item), QString::fromLatin1(c.name));
    window->ComboBox1->setCurrentIndex(item);
    // The handler is called directly to load the preview for the chosen item.
    window->ComboBox1Change();
    EXPECT_EQ(window->Image1->picture().pixelColor(2, 2).red() > 200, true);
  }
  // front() is only evaluated when the check fails, and then the list is not empty.
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
}

// A launcher folder as the build lays it out brings its own skins.
TEST_F(SkinManagerTest, TheShippedSkinsAreListed) {
  // VKS_SOURCE_DIR points at the source tree. Directory iteration order is unspecified, so the
  // shipped names are sorted before comparing. Index 0, Default, is skipped.
  open();
  std::vector<std::string> shipped;
  for (const auto& entry : stdfs::directory_iterator(std::string(VKS_SOURCE_DIR) + "/data/Skins"))
    shipped.push_back(entry.path().filename().string());
  ASSERT_FALSE(shipped.empty());
  std::sort(shipped.begin(), shipped.end());
  std::vector<std::string> listed;
  for (int i = 1; i < window->ComboBox1->count(); ++i) listed.push_back(window->ComboBox1->itemText(i).toStdString());
  EXPECT_EQ(listed, shipped);
  window->ComboBox1->setCurrentIndex(1);
  window->ComboBox1Change();
  EXPECT_FALSE(window->Image1->picture().isNull());
}

// The 3000x2000 picture must fit inside Image1 and keep its 3:2 ratio, checked exactly as width*2
// == height*3.
TEST_F(SkinManagerTest, PreviewIsDecodedAtItsOwnSize) {
  prepare();
  stdfs::remove_all(launcher.dir + "Skins");
  skin("big.jpg", 3000, 2000, Qt::gray);
  start();
  window.reset(new TSkin_Manager_Form(form.get()));
  window->ComboBox1->setCurrentIndex(1);
  window->ComboBox1Change();
  const QImage preview = window->Image1->picture();
  EXPECT_LE(preview.width(), window->Image1->width());
  EXPECT_LE(preview.height(), window->Image1->height());
  EXPECT_EQ(preview.width() * 2, preview.height() * 3);
  // Choosing Default shows the main form's own Image4 picture.
  window->ComboBox1->setCurrentIndex(0);
  window->ComboBox1Change();
  EXPECT_EQ(window->Image1->picture(), form->Image4->picture());
}

TEST_F(SkinManagerTest, BrokenSkinKeepsThePreviousPreview) {
  prepare();
  stdfs::remove_all(launcher.dir + "Skins");
  stdfs::create_directories(launcher.dir + "Skins");
  std::ofstream(launcher.dir + "Skins/broken.jpg") << "not a picture";
  start();
  window.reset(new TSkin_Manager_Form(form.get()));
  const QImage before = window->Image1->picture();
  window->ComboBox1->setCurrentIndex(1);
  // A file that fails to decode makes the handler throw, and the preview stays unchanged.
  EXPECT_THROW(window->ComboBox1Change(), std::exception);
  EXPECT_EQ(window->Image1->picture(), before);
}

// Row arrays are zero-based: RowX[6] stores label7x and ColorBox[2] stores label3color. Rows left
// untouched are stored too, such as label1color as clBlack. Ok also applies the layout to the main
// form. With a skin chosen, Image5 shows and Image4 hides. The unticked CheckBox1 is stored as
// Proporcional=false and makes Image5 non-proportional.
TEST_F(SkinManagerTest, OkStoresAndAppliesTheLayout) {
  prepare();
  const std::string path = skin("a.jpg", 64, 48, Qt::red);
  start();
  window.reset(new TSkin_Manager_Form(form.get()));
  window->show();
  window->ComboBox1->setCurrentIndex(1);
  window->RowX[0]->setTextValue("100");
  window->RowY[0]->setTextValue("200");
  window->RowX[6]->setTextValue("5");
  window->ColorBox[2]->setCurrentIndex(window->ColorBox[2]->findText("clRed"));
  window->CheckBox1->setChecked(false);
  window->Button1->click();

  EXPECT_EQ(ini("Main", "Skin"), path);
  EXPECT_EQ(ini("Main", "label1x"), "100");
  EXPECT_EQ(ini("Main", "label1y"), "200");
  EXPECT_EQ(ini("Main", "label7x"), "5");
  EXPECT_EQ(ini("Main", "label3color"), "clRed");
  EXPECT_EQ(ini("Main", "label1color"), "clBlack");
  EXPECT_EQ(ini("Main", "disableskin"), "false");
  EXPECT_EQ(ini("Main", "Proporcional"), "false");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(form->Label1->pos(), QPoint(100, 200));
  EXPECT_EQ(form->Label7->x(), 5);
  EXPECT_EQ(form->Label3->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_FALSE(form->Image5->isHidden());
  EXPECT_TRUE(form->Image4->isHidden());
  EXPECT_FALSE(form->Image5->proportional());
}

// CheckBox2 turns skins off and disables the skin list. Ok then hides both pictures.
TEST_F(SkinManagerTest, NoSkinHidesBothPictures) {
  open();
  window->CheckBox2->click();
  EXPECT_FALSE(window->ComboBox1->isEnabled());
  window->Button1Click();
  EXPECT_EQ(ini("Main", "disableskin"), "true");
  EXPECT_TRUE(form->Image4->isHidden());
  EXPECT_TRUE(form->Image5->isHidden());
  // What shows instead is the framework's light button face, behind the labels' default black.
  const QImage shot = form->Panel1->grab().toImage();
  const QColor face = QColor::fromRgb(vks::colours::toRgb(vks::colours::stringToColor("clBtnFace")));
  for (QPoint empty : {QPoint(4, 4), QPoint(shot.width() - 4, 380), QPoint(4, shot.height() - 4)})
    EXPECT_EQ(shot.pixelColor(empty), face) << empty.x() << "," << empty.y();
}

// A "$" prefix marks hex, so $20 places Label1 at x=32. $000000FF matches clRed, so the box shows
// that name.
TEST_F(SkinManagerTest, StoredPositionsInFrameworkIntegerForms) {
  open("label1x=$20\r\nlabel1y=64\r\nlabel2color=$000000FF\r\n");
  EXPECT_EQ(window->RowX[0]->textValue(), "$20") << "shown as stored";
  EXPECT_EQ(window->RowY[0]->textValue(), "64");
  EXPECT_EQ(window->ColorBox[1]->currentText(), "clRed");
  // The main window read the same forms at start-up.
  EXPECT_EQ(form->Label1->pos(), QPoint(32, 64));
  // The arrows step the value the text stands for.
  window->RowX[0]->stepBy(1);
  // Stepping from $20 means 32+1, written back as the decimal "33".
  EXPECT_EQ(window->RowX[0]->textValue(), "33");
  window->RowY[0]->setTextValue("4999");
  window->RowY[0]->stepBy(5);
  // 4999 plus 5 shows 5000, the largest value the row allows.
  EXPECT_EQ(window->RowY[0]->textValue(), "5000");
}

// Values a player's vks.ini may hold that are no number or no colour: the
// window opens, shows them as they stand, and Ok stores the texts as typed.
TEST_F(SkinManagerTest, BadStoredValuesAreShownAndCanBeReplaced) {
  // Bad texts are shown as stored, and rows after them are still filled. Rows without a stored key
  // show the main form's current values.
  open("label3x=abc\r\nlabel4y=77\r\nlabel2color=clBogus\r\nlabel5color=clWrong\r\n");
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->RowX[2]->textValue(), "abc");
  EXPECT_EQ(window->RowY[3]->textValue(), "77") << "rows after the bad one are filled too";
  EXPECT_EQ(window->RowX[6]->textValue(), std::to_string(form->Label7->x()));
  EXPECT_EQ(window->ColorBox[1]->currentText(), "clBogus");
  EXPECT_EQ(window->ColorBox[4]->currentText(), "clWrong");

  window->ColorBox[1]->setCurrentIndex(window->ColorBox[1]->findText("clRed"));  // replaced
  // Clearing the dialog log first means only the messages from Ok are counted.
  dialogs.clear();
  window->Button1->click();
  EXPECT_EQ(ini("Main", "label3x"), "abc") << "stored as typed";
  EXPECT_EQ(ini("Main", "label4y"), "77");
  EXPECT_EQ(ini("Main", "label1x"), std::to_string(form->Label1->x()));
  EXPECT_EQ(ini("Main", "label2color"), "clRed");
  // clWrong was never picked, and the box stores the row's default instead of it.
  EXPECT_EQ(ini("Main", "label5color"), "clSilver") << "left as it was: the row's default, which start-up can read";
  // Applying meets the text that is no number, as start-up does.
  ASSERT_EQ(dialogs.texts().size(), 1u);
  // Storing succeeds, and only applying reports the bad integer, once.
  EXPECT_NE(dialogs.texts()[0].find("'abc' is not a valid integer value"), std::string::npos) << dialogs.texts()[0];
}

TEST_F(SkinManagerTest, CancelStoresNothing) {
  open();
  window->RowX[0]->setTextValue("333");
  window->Button2->click();
  EXPECT_EQ(ini("Main", "label1x"), "<none>");
  // Cancel shares its caption with the main form's Button6.
  EXPECT_EQ(window->Button2->text(), form->Button6->text());
}

// The first click of Defaults finds no queued answer, so it is answered No: nothing is deleted and
// nothing is started. After Yes, the layout and Skin keys go while disableskin stays. The title
// already reads closing when the launcher is started again, and the application is terminated.
TEST_F(SkinManagerTest, DefaultsDeletesKeysAndRestartsWithClosingTitleFirst) {
  open("Skin=x.jpg\r\nlabel1x=5\r\nlabel7color=clRed\r\nProporcional=false\r\ndisableskin=true\r\n");
  window->Button3->click();  // No
  EXPECT_EQ(ini("Main", "label1x"), "5");
  EXPECT_TRUE(shell.calls.empty());

  dialogs.answers.push_back(Answer::Yes);
  window->Button3->click();
  for (const char* key : {"Skin", "label1x", "label7color", "Proporcional"}) EXPECT_EQ(ini("Main", key), "<none>");
  EXPECT_EQ(ini("Main", "disableskin"), "true");
  ASSERT_EQ(shell.titlesAtStart.size(), 1u);
  EXPECT_EQ(shell.titlesAtStart[0], "OVKS (closing...)");
  EXPECT_EQ(shell.calls[0].target, launcher.exe);
  EXPECT_TRUE(Application->Terminated());
  // messages[1] is the second box shown during the run.
  EXPECT_EQ(dialogs.messages[1].caption, "Zandrel");
}

// namedColours() must include both plain colours and system colours such as clBtnFace, and must
// exclude clNone and clDefault.
TEST(SkinColours, BoxListsTheFrameworkColours) {
  const auto colours = vks::colours::namedColours();
  auto has = [&](const std::string& name) {
    for (const auto& c : colours)
      if (name == c.name) return true;
    return false;
  };
  EXPECT_TRUE(has("clBlack") && has("clSilver") && has("clMoneyGreen") && has("clBtnFace"));
  EXPECT_FALSE(has("clNone") || has("clDefault"));
}
