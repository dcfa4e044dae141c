// The database browser, statistics and news windows on a launcher started in
// this process, against a real MariaDB.
#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QImage>
#include <QScrollBar>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <unistd.h>

#include "TestDatabase.h"
#include "common/Controls.h"
#include "core/online/Cipher.h"
#include "launcher/LauncherFixture.h"
#include "launcher/LauncherGlobals.h"
#include "common/DescriptionText.h"
#include "launcher/RichEditURL.h"
#include "launcher/online/ModNews.h"
#include "launcher/online/ModStats.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "platform/fs.h"
#include "platform/treewalk.h"
#include "support/PictureBytes.h"
#include "support/Modal.h"
#include "support/TextLayout.h"
#include "support/SiteFixture.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::online;

namespace vks::test {

class BrowserTest : public LauncherTest {
protected:
  void SetUp() override {
    prepare();
    start();
    const ConnectionFields a = db.account();
    // The page text ends in an HTML comment after the cipher text. The second opening in the menu
    // test checks that the comment is dropped.
    DbInfoText = Encrypt(a.host + ";" + a.port + ";" + a.user + ";" + a.password + ";" + a.db,
                         DefaultConnectionTextKey) + "<!-- page 7 -->";
    // The mirror is this test's server with a wrong password unless a test says otherwise.
    storeFallbackServer(*LauncherIni, "127.0.0.1", a.port, a.user, "wrong", a.db);
  }
  void TearDown() override {
    // ModsStats is deleted before the browser it may belong to.
    delete ModsStats;
    ModsStats = nullptr;
    browser.reset();
    DbInfoText.clear();
  }

  // n active mods " Mod 1" .. " Mod n" (newest last), dated d.1.2010.
  void addMods(int n, int firstNumber = 1) {
    // All rows go in one INSERT, which keeps 400 mods fast.
    std::string sql = "INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, Active, downloads, fsize) VALUES ";
    // A comma is placed before every row but the first.
    for (int i = firstNumber; i < firstNumber + n; ++i)
      sql += (i > firstNumber ? "," : "") + std::string("('Mod ") + std::to_string(i) +
             "','http://127.0.0.1:1/f.zip','http://127.0.0.1:1/p.zip','" + std::to_string(i % 28 + 1) +
             ".1.2010',1," + std::to_string(i) + ",'1.5')";
    db.root(sql + ";");
  }

  TMods_Internet_DB_form* openBrowser() {
    browser.reset(new TMods_Internet_DB_form(form.get()));
    Mods_Internet_DB_form = browser.get();
    return browser.get();
  }

  // The item texts in list order, leading space included.
  std::vector<std::string> items() const {
    std::vector<std::string> texts;
    for (int k = 0; k < browser->CheckListBox1->count(); ++k) texts.push_back(browser->CheckListBox1->itemText(k));
    return texts;
  }

  // Parent folders are made first. An ASSERT in this void helper ends only the helper, not the
  // test.
  static void writeFile(const std::string& path, const std::string& content) {
    ASSERT_TRUE(vks::fs::forceDirectories(vks::fs::extractFilePath(path)));
    std::ofstream(path, std::ios::binary) << content;
  }

  bool installed(int k) const { return browser->Installed(k); }

  // An 8×6 PNG of one colour. Different colours give different bytes, so a copied picture can be
  // traced to its source.
  static std::string pngBytes(Qt::GlobalColor colour) { return vks::test::pictureBytes("PNG", {8, 6}, colour); }

  // A left click at a point of the mod list's viewport.
  void clickList(const QPoint& at) {
    // A press carrying the left button, then a release with no buttons held, like a real click.
    // sendEvent delivers both before it returns.
    QWidget* viewport = browser->CheckListBox1->viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(viewport, &event);
    }
  }
  // The check box of list item k, where the style draws it.
  QPoint checkBoxOf(int k) const {
    // Asks the list's own style where it draws the check indicator inside item k's rectangle, so
    // the click lands on the box whatever the style.
    QStyleOptionViewItem option;
    option.initFrom(browser->CheckListBox1);
    option.rect = browser->CheckListBox1->visualItemRect(browser->CheckListBox1->item(k));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    return browser->CheckListBox1->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, browser->CheckListBox1)
        .center();
  }
  // Space carries the text " ", the way a real key press does.
  void pressSpace() {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(browser->CheckListBox1, &event);
  }

  TestDatabase db;
  std::unique_ptr<TMods_Internet_DB_form> browser;
};

TEST_F(BrowserTest, ListsActiveModsNewestFirstAndGreysInstalledOnes) {
  addMods(3);
  // An inactive mod, which must not be listed.
  db.root("INSERT INTO mods (Name, Active) VALUES ('Waiting', 0);");
  // " Mod 2" counts as installed because the main form lists it. " mod 3" differs in case and does
  // not.
  form->CheckListBox1->addItem(" Mod 2");
  form->CheckListBox1->addItem(" mod 3");  // differs in case: not the same mod
  openBrowser();
  EXPECT_TRUE(dialogs.texts().empty());
  // The list is newest first, so insertion order comes out reversed.
  EXPECT_EQ(items(), (std::vector<std::string>{" Mod 3", " Mod 2", " Mod 1"}));
  // OnlineDownloads runs parallel to the list: Mod 3 has 3 downloads.
  EXPECT_EQ(OnlineDownloads, (std::vector<long long>{3, 2, 1}));
  // Mod 3 is dated 3 % 28 + 1 = 4, so it shows as "4.1.2010".
  EXPECT_EQ(OnlineUpdatedDate[0], "4.1.2010");
  EXPECT_FALSE(installed(0));
  EXPECT_TRUE(installed(1));
  EXPECT_FALSE(installed(2));
  // The first item is selected when the window opens.
  EXPECT_EQ(browser->CheckListBox1->itemIndex(), 0);
  EXPECT_EQ(browser->CheckListBox1->toolTip().toStdString(), "Online DB currently consists of 3 mods !");
  EXPECT_TRUE(browser->DbClient->Connected());

  browser->Button1Click();  // check all: the installed mod stays unticked
  EXPECT_TRUE(browser->CheckListBox1->checked(0));
  EXPECT_FALSE(browser->CheckListBox1->checked(1));
  // One tick is enough to offer the download.
  EXPECT_TRUE(browser->Button3->isEnabled());
  browser->Button2Click();
  EXPECT_FALSE(browser->CheckListBox1->checked(0));
  EXPECT_FALSE(browser->Button3->isEnabled());
  // Ticking one mod by hand offers the download; selecting another previews it.
  browser->CheckListBox1->item(2)->setCheckState(Qt::Checked);
  EXPECT_TRUE(browser->Button3->isEnabled());
  browser->CheckListBox1->setCurrentRow(2);
  EXPECT_NE(browser->StatusBar1->simpleText().find("Downloads count = \"1\""), std::string::npos);
}

TEST_F(BrowserTest, TheMenuItemOpensTheBrowserModallyAndReplacesTheLastOne) {
  addMods(1);
  // With UpdateHostFound set, the menu item does not search for a host.
  UpdateHostFound = true;  // the site was found at start-up
  // The second run replaces the browser left by the first.
  for (int run = 0; run < 2; ++run) {
    int listed = -1;
    bool mainHidden = false;
    whenModal<TMods_Internet_DB_form>([&](TMods_Internet_DB_form* window) {
      listed = window->CheckListBox1->count();
      // The main form is hidden while the browser is up.
      mainHidden = !form->isVisible();
      window->Button5Click();
    });
    form->show();
    form->InternetMoDsDB1->trigger();
    EXPECT_EQ(listed, 1);
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(form->isVisible());
    // After the browser closes, the main form's status reads "Ready" again.
    EXPECT_EQ(form->StatusBar1->simpleText(), "Ready");
  }
  // The second opening deciphered the kept page text without its comment.
  EXPECT_EQ(DbInfoText.find("<!-"), std::string::npos);
  // The last browser is not owned by the fixture, so it is deleted here.
  delete Mods_Internet_DB_form;
}

TEST_F(BrowserTest, ListsEveryOneOfFourHundredMods) {
  addMods(400);
  openBrowser();
  ASSERT_EQ(browser->CheckListBox1->count(), 400);
  EXPECT_EQ(OnlineID.size(), 400u);
  // The oldest mod ends up last, at index 399.
  EXPECT_EQ(browser->CheckListBox1->itemText(399), " Mod 1");
}

TEST_F(BrowserTest, WithoutAHostTheMirrorIsUsed) {
  addMods(2);
  const ConnectionFields a = db.account();
  // Here the mirror holds the right password.
  storeFallbackServer(*LauncherIni, a.host, a.port, a.user, a.password, a.db);
  // Three connection texts: empty, "disabled", and one with no host or port. Each must fall back
  // to the mirror without a connect error.
  for (const std::string& page : {std::string(), Encrypt("disabled", DefaultConnectionTextKey),
                                  Encrypt(";;" + a.user + ";" + a.password + ";" + a.db, DefaultConnectionTextKey)}) {
    dialogs.clear();
    DbInfoText = page;
    openBrowser();
    EXPECT_EQ(browser->CheckListBox1->count(), 2) << page;
    for (const auto& t : dialogs.texts()) EXPECT_EQ(t.find("Error on connect"), std::string::npos) << t;
  }
}

TEST_F(BrowserTest, NoServerLeavesAnEmptyListAndTheWindowClosesItself) {
  DbInfoText = Encrypt("disabled", DefaultConnectionTextKey);
  openBrowser();
  // Both messages come, in this order, and the list stays empty.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{
                                 "Internet DB are disabled or on maintence now ! Pls, try again later !",
                                 "Error on connect to DB !"}));
  EXPECT_EQ(browser->CheckListBox1->count(), 0);
  browser->show();
  // The window hides itself only once events run.
  QCoreApplication::processEvents();
  EXPECT_FALSE(browser->isVisible());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(BrowserTest, APortThatIsNoNumberTriesTheMirror) {
  addMods(1);
  const ConnectionFields a = db.account();
  storeFallbackServer(*LauncherIni, a.host, a.port, a.user, a.password, a.db);
  // The port "x" is not a number, so the connect fails, the message names the mirror, and the
  // mirror lists the mod.
  DbInfoText = Encrypt("127.0.0.1;x;u;p;d", DefaultConnectionTextKey);
  openBrowser();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Error on connect to DB ! [Trying to use mirror...]"}));
  EXPECT_EQ(browser->CheckListBox1->count(), 1);
}

TEST_F(BrowserTest, AnEmptyDatabaseSaysSoAndKeepsTheConnection) {
  openBrowser();
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"Mods DB is empty or there is error while getting a list of mods !"}));
  // With no mods there is no count to show.
  EXPECT_TRUE(browser->CheckListBox1->toolTip().isEmpty());
  // An empty result still keeps the connection open.
  EXPECT_TRUE(browser->DbClient->Connected());
}

TEST_F(BrowserTest, CachedPreviewShowsAPictureWhoseExtensionLies) {
  addMods(2);
  openBrowser();
  // A PNG named example.jpg, and a description, cached for the current date.
  const std::string cache = OnlineModCacheDir(OnlineID[1]);
  writeFile(cache + "/example.jpg", vks::test::pictureBytes("PNG", {8, 6}, Qt::red));
  writeFile(cache + "/Readme.txt", "Cached description");
  // A stamp equal to the mod's date marks the cache as current.
  writeFile(cache + "/DateUpdate.ini", "[Main]\r\nDate=" + OnlineUpdatedDate[1] + "\r\n");

  browser->CheckListBox1->setItemIndex(1);
  browser->CheckListBox1Click();
  // PreviewNeeded stays false because the cache was used.
  EXPECT_FALSE(PreviewNeeded);
  EXPECT_EQ(browser->Image1->picture().size(), QSize(8, 6));
  EXPECT_EQ(browser->RichEditURL1->toPlainText().toStdString(), "Cached description");
  // Mod 1's count (1) and size (1.5) come from addMods.
  EXPECT_NE(browser->StatusBar1->simpleText().find("Downloads count = \"1\". Size = \"1.5\" MB."), std::string::npos);

  // The author updated the mod: the cache is stale and the picture stays.
  db.root("UPDATE mods SET updated_date='9.9.2011' WHERE ID=" + std::to_string(OnlineID[1]) + ";");
  openBrowser();
  browser->CheckListBox1->setItemIndex(1);
  browser->CheckListBox1Click();
  EXPECT_TRUE(PreviewNeeded);
  EXPECT_TRUE(browser->Image1->picture().isNull());
}

// A launcher folder whose name is not UTF-8: the cached picture and
// description are opened by the bytes of their paths.
TEST_F(BrowserTest, ACachedPreviewInAFolderNamedInLatin1IsShown) {
  struct Case {
    const char* picture;  // the cached example.jpg
    const char* readmeName;
  };
  const Case cases[] = {{"JPG", "Readme.txt"}, {"PNG", "Readme.rtf"}};  // PNG: the extension lies
  addMods(2);
  // The folder name holds the bytes 0xE9 and 0xEB, which are not valid UTF-8 on their own.
  AppDir = tmp / "Caf\xE9 No\xEBl/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    openBrowser();
    const std::string bytes = vks::test::pictureBytes(c.picture, {10, 7}, Qt::red);
    ASSERT_FALSE(bytes.empty());
    const std::string cache = OnlineModCacheDir(OnlineID[1]);
    // The cache lies under the new AppDir, so the non-UTF-8 bytes are really part of the path.
    ASSERT_NE(cache.find("Caf\xE9 No\xEBl/Temp/"), std::string::npos);
    writeFile(cache + "/example.jpg", bytes);
    // An RTF readme is shown as plain text: "{\rtf1 Cached {\i noel}}" must read "Cached noel",
    // the same as the .txt case.
    writeFile(cache + "/" + c.readmeName, std::string(c.readmeName) == "Readme.rtf" ? "{\\rtf1 Cached {\\i noel}}"
                                                                                    : "Cached noel");
    writeFile(cache + "/DateUpdate.ini", "[Main]\r\nDate=" + OnlineUpdatedDate[1] + "\r\n");
    dialogs.clear();

    browser->CheckListBox1->setItemIndex(1);
    EXPECT_NO_THROW(browser->CheckListBox1Click());
    EXPECT_FALSE(PreviewNeeded);
    EXPECT_EQ(browser->Image1->picture().size(), QSize(10, 7));
    EXPECT_EQ(browser->RichEditURL1->toPlainText().toStdString(), "Cached noel");
    // The text after << is built only when the check fails, so front() is never reached on an
    // empty list.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    // The cache is removed so the next case starts without it.
    vks::fs::removeTree(cache);
  }
}

TEST_F(BrowserTest, AcceptingAPictureNeedsTheModInstalled) {
  addMods(1);
  openBrowser();
  // A cached picture for a mod that is not installed.
  writeFile(OnlineModCacheDir(OnlineID[0]) + "/example.jpg", "picture");
  browser->CheckListBox1->setItemIndex(0);
  browser->Acceptthisimagetomodwhichalreadyexist1Click();
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0].rfind("This operation can only update picture", 0), 0u);

  // Installed: the cached picture replaces the local mod's picture.
  form->CheckListBox1->addItem(" Mod 1");
  // ModPic holds one local picture path, indexed like the main form's list.
  ModPic.assign(1, tmp.write("launcher/FanMods/Mod 1/example.jpg", "old picture"));
  ModReadme.assign(1, "");
  openBrowser();
  dialogs.clear();
  browser->CheckListBox1->setItemIndex(0);
  browser->Acceptthisimagetomodwhichalreadyexist1Click();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Picture updated !"}));
  // The local file now holds the cached bytes.
  EXPECT_EQ(tmp.read("launcher/FanMods/Mod 1/example.jpg"), "picture");
  // These globals are emptied so later tests start without them.
  ModPic.clear();
  ModReadme.clear();
}

// An installed (greyed) mod is selected by a click like any other: its
// preview shows and its picture can be accepted, but neither a click on its
// check box nor the space bar ticks it.
TEST_F(BrowserTest, AGreyedModCanBeSelectedForItsPreviewButNotTicked) {
  addMods(2);
  form->CheckListBox1->addItem(" Mod 1");
  ModPic.assign(1, tmp.write("launcher/FanMods/Mod 1/example.jpg", "old picture"));
  ModReadme.assign(1, "");
  openBrowser();
  // Mod 2 is at index 0 and the installed Mod 1 at index 1.
  ASSERT_EQ(items(), (std::vector<std::string>{" Mod 2", " Mod 1"}));
  for (int k = 0; k < 2; ++k) {
    const std::string cache = OnlineModCacheDir(OnlineID[k]);
    // The item text carries a leading space, so Mod 1's text reads "Description of Mod 1".
    writeFile(cache + "/Readme.txt", "Description of" + items()[k]);
    // Red for Mod 2 and blue for Mod 1, so the copied picture can be traced to Mod 1.
    writeFile(cache + "/example.jpg", pngBytes(k == 0 ? Qt::red : Qt::blue));
    writeFile(cache + "/DateUpdate.ini", "[Main]\r\nDate=" + OnlineUpdatedDate[k] + "\r\n");
  }
  browser->show();
  // Events run so the list is laid out before any item rectangles are measured.
  QCoreApplication::processEvents();
  EXPECT_EQ(browser->CheckListBox1->currentRow(), 0);
  EXPECT_TRUE(installed(1));
  // The installed item is greyed: its foreground differs from the other item's.
  EXPECT_NE(browser->CheckListBox1->item(1)->foreground(), browser->CheckListBox1->item(0)->foreground());

  // A click on the middle of the row, away from the check box, selects the item.
  clickList(browser->CheckListBox1->visualItemRect(browser->CheckListBox1->item(1)).center());
  EXPECT_EQ(browser->CheckListBox1->currentRow(), 1);
  EXPECT_EQ(browser->RichEditURL1->toPlainText().toStdString(), "Description of Mod 1");
  dialogs.clear();
  browser->Acceptthisimagetomodwhichalreadyexist1Click();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Picture updated !"}));
  // The blue bytes show the accepted picture was Mod 1's cache, not Mod 2's.
  EXPECT_EQ(tmp.read("launcher/FanMods/Mod 1/example.jpg"), pngBytes(Qt::blue));

  // The same click and key tick a mod the player does not have.
  for (int k : {0, 1}) {
    clickList(checkBoxOf(k));
    // Only row 0 is ticked; the installed row 1 is not.
    EXPECT_EQ(browser->CheckListBox1->checked(k), k == 0) << k;
  }
  // Everything is unticked before the Space check.
  browser->Button2Click();
  for (int k : {0, 1}) {
    browser->CheckListBox1->setCurrentRow(k);
    pressSpace();
    EXPECT_EQ(browser->CheckListBox1->checked(k), k == 0) << k;
  }
  EXPECT_TRUE(browser->Button3->isEnabled());
  ModPic.clear();
  ModReadme.clear();
}

// Space on an installed (greyed) mod does nothing: the selection stays and
// no other mod's preview is fetched.
TEST_F(BrowserTest, SpaceOnAGreyedModDoesNothing) {
  Site site;
  addMods(3);
  // Every preview link points at p.zip, which the site does not have. Any fetch would show up in
  // its request count.
  db.root("UPDATE mods SET PictDescrLink='" + site.url("p.zip") + "';");
  form->CheckListBox1->addItem(" Mod 2");
  openBrowser();
  ASSERT_EQ(items(), (std::vector<std::string>{" Mod 3", " Mod 2", " Mod 1"}));
  // Mod 1 at index 2 has no cache, so moving the selection onto it would ask the site.
  for (int k = 0; k < 2; ++k) {  // " Mod 1" has no preview yet
    const std::string cache = OnlineModCacheDir(OnlineID[k]);
    writeFile(cache + "/Readme.txt", "Description of" + items()[k]);
    writeFile(cache + "/DateUpdate.ini", "[Main]\r\nDate=" + OnlineUpdatedDate[k] + "\r\n");
  }
  browser->show();
  QCoreApplication::processEvents();
  clickList(browser->CheckListBox1->visualItemRect(browser->CheckListBox1->item(1)).center());
  ASSERT_EQ(browser->CheckListBox1->currentRow(), 1);
  ASSERT_TRUE(installed(1));
  dialogs.clear();
  pressSpace();
  QCoreApplication::processEvents();
  EXPECT_EQ(browser->CheckListBox1->currentRow(), 1);
  EXPECT_FALSE(browser->CheckListBox1->checked(1));
  EXPECT_EQ(browser->RichEditURL1->toPlainText().toStdString(), "Description of Mod 2");
  // No request at all means Space did not move the selection.
  EXPECT_EQ(site.server.requests(), 0);
  EXPECT_TRUE(dialogs.texts().empty());
}

// A cached description of any size opens at once: the first 1 MiB is shown
// with a note that it was cut, also for a 1.5 GiB file (sparse here).
TEST_F(BrowserTest, AHugeCachedDescriptionIsShownCut) {
  addMods(1);
  openBrowser();
  const std::string cache = OnlineModCacheDir(OnlineID[0]);
  std::string text = "FIRST LINE\n";
  while (text.size() < (2u << 20)) text += "a line of the description, http://mods.example.invalid/x\n";
  writeFile(cache + "/Readme.txt", text);
  const std::string readme = cache + "/Readme.txt";
  // The file is stretched to 3 << 29 = 1,610,612,736 bytes (1.5 GiB). Everything after the text
  // reads as zeros.
  ASSERT_EQ(::truncate(readme.c_str(), 3ll << 29), 0);
  {
    std::fstream out(readme, std::ios::in | std::ios::out | std::ios::binary);
    // "LAST LINE\n" is 10 bytes, so it ends exactly at the end of the file.
    out.seekp((3ll << 29) - 10);
    out << "LAST LINE\n";
  }
  writeFile(cache + "/DateUpdate.ini", "[Main]\r\nDate=" + OnlineUpdatedDate[0] + "\r\n");
  // Both openings must come out cut in the same way.
  for (int opening = 0; opening < 2; ++opening) {
    browser->CheckListBox1->setItemIndex(0);
    browser->CheckListBox1Click();
    const QString shown = browser->RichEditURL1->toPlainText();
    EXPECT_TRUE(shown.startsWith("FIRST LINE")) << opening;
    EXPECT_FALSE(shown.contains("LAST LINE")) << opening;
    // The allowance of 100 characters leaves room for the note that the text was cut.
    EXPECT_LE(static_cast<size_t>(shown.size()), TRichEditURL::MaxDescriptionBytes + 100) << opening;
    EXPECT_TRUE(shown.endsWith("[The description is larger than 1 MB: only its beginning is shown.]")) << opening;
  }
}

// A cached description of control bytes (a broken or binary file) is shown
// with a placeholder for each, wrapped in the view.
TEST_F(BrowserTest, ACachedDescriptionOfControlBytesIsShownWithPlaceholdersThatWrap) {
  addMods(1);
  openBrowser()->show();
  const std::string cache = OnlineModCacheDir(OnlineID[0]);
  const size_t bound = TRichEditURL::MaxDescriptionBytes;
  // Each of the bound bytes is 0x01, and each must show as one U+FFFD.
  writeFile(cache + "/Readme.txt", std::string(bound, '\1'));
  writeFile(cache + "/DateUpdate.ini", "[Main]\r\nDate=" + OnlineUpdatedDate[0] + "\r\n");
  browser->CheckListBox1->setItemIndex(0);
  browser->CheckListBox1Click();
  TRichEditURL& view = *browser->RichEditURL1;
  EXPECT_EQ(QString::fromStdString(view.TextAsRead()), QString(qsizetype(bound), QChar(0xFFFD)));
  // More than 1000 laid-out lines show the placeholders wrap. No line may be wider than the text
  // width.
  EXPECT_GT(vks::test::laidOutLineCount(view), 1000u);
  EXPECT_LE(vks::test::widestLine(view), view.document()->textWidth());
}

// A cached description gets the view's bounds of what its layout costs, and
// its addresses are found in the text as read.
TEST_F(BrowserTest, ACachedDescriptionIsShownWithinTheLayoutBounds) {
  addMods(1);
  openBrowser()->show();
  const std::string cache = OnlineModCacheDir(OnlineID[0]);
  writeFile(cache + "/DateUpdate.ini", "[Main]\r\nDate=" + OnlineUpdatedDate[0] + "\r\n");
  const std::string address = "http://mods.example.invalid/" + std::string(1500, 'p');
  // The UTF-16 little-endian byte order mark comes first, so the byte pairs after it are read as
  // UTF-16 units.
  std::string wideSeparators = "\xFF\xFE";
  for (size_t i = 0; i < vks::description::MaxLineBreaks + 10; ++i) wideSeparators += "\x29\x20";
  const std::string layoutNote = "[The description is too long to lay out whole: only its beginning is shown.]";
  struct Case {
    const char* name;
    std::string bytes;
    bool cut;
  } cases[] = {
      {"line feeds", "FIRST" + std::string(vks::description::MaxLineBreaks + 10, '\n'), true},
      {"paragraph separators", wideSeparators, true},
      {"long address", "See " + address + std::string(3000, ')') + " now", false},
  };
  TRichEditURL& view = *browser->RichEditURL1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(cache + "/Readme.txt", c.bytes);
    browser->CheckListBox1->setItemIndex(0);
    browser->CheckListBox1Click();
    EXPECT_EQ(view.toPlainText().endsWith(QString::fromStdString(layoutNote)), c.cut);
    // Each case must be split into only a bounded number of blocks.
    EXPECT_LE(view.document()->blockCount(),
              int(vks::description::MaxLineBreaks / vks::description::LinesPerParagraph) + 3);
  }
  const int start = int(view.toPlainText().indexOf("http://"));
  const auto [linkStart, linkEnd] = view.linkRangeAt(start);
  ASSERT_EQ(linkStart, start);
  EXPECT_EQ(view.textAsRead(linkStart, linkEnd).toStdString(), address);
}

TEST_F(BrowserTest, KeepAliveReportsALostConnection) {
  addMods(1);
  openBrowser();
  // While the connection is alive, the keep-alive says nothing.
  browser->Timer1Timer();
  EXPECT_TRUE(dialogs.texts().empty());
  bool executed = false;
  // Finds the browser's own connection id, so killing it as root breaks only that connection.
  auto id = browser->DbClient->Query("SELECT CONNECTION_ID() AS id", {}, executed);
  db.root("KILL CONNECTION " + id->FieldValue("id") + ";");
  browser->Timer1Timer();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{
                                 "Lost connection with database. It will be needed to close and relaunch this form !"}));
}

TEST_F(BrowserTest, ClosingRemovesTemporaryFilesOnlyWhenAsked) {
  addMods(1);
  // Two passes: first keep the temporary files, then delete them.
  for (bool deleteOnExit : {false, true}) {
    openBrowser();
    writeFile(launcher.dir + "Temp/5/DateUpdate.ini", "[Main]\r\nDate=1\r\n");
    browser->CheckBox1->setChecked(deleteOnExit);
    // CheckBox1Click stores the choice as On or Off under Main/DelTempFiles.
    browser->CheckBox1Click();
    EXPECT_EQ(ini("Main", "DelTempFiles"), deleteOnExit ? "On" : "Off");
    browser->show();
    EXPECT_FALSE(form->isVisible());
    // Button5 disconnects, shows the main form again, and removes Temp only when the setting is
    // On.
    browser->Button5Click();
    EXPECT_FALSE(browser->DbClient->Connected());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(vks::fs::fileExists(launcher.dir + "Temp/5/DateUpdate.ini"), !deleteOnExit);
  }
}

// Removing a big Temp folder as the browser closes lets the event loop run
// while it works: a timer fires when part of the folder is gone, and a click
// queued then is dropped, not acted on.
TEST_F(BrowserTest, RemovingTemporaryFilesPaintsWhileItWorks) {
  addMods(1);
  openBrowser();
  const std::string temp = launcher.dir + "Temp";
  // 4 folders × 250 files gives 1000 files to remove.
  for (int folder = 0; folder < 4; ++folder)
    for (int i = 0; i < 250; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/%d/f%04d", folder, i);
      writeFile(temp + name, "cached");
    }
  browser->CheckBox1->setChecked(true);
  browser->CheckBox1Click();
  browser->show();
  bool firedMidRun = false;
  {
    QObject context;
    // True when Temp is still there but 0/f0000 is already gone, that is, in the middle of the
    // removal.
    whenReady(&context, [&] { return vks::fs::exists(temp) && !vks::fs::exists(temp + "/0/f0000"); }, [&] {
      firedMidRun = true;
      // The click is queued, not sent, so it would arrive while the removal is still going on.
      queueClick(browser->CheckBox1);
    }, 0);
    browser->Button5Click();
  }
  // Two rounds of events deliver anything still queued. The box still being ticked, with the
  // setting still On, shows the click was dropped.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(firedMidRun) << "no event ran during the removal";
  EXPECT_FALSE(vks::fs::exists(temp));
  EXPECT_TRUE(browser->CheckBox1->isChecked()) << "a click during the removal was acted on";
  EXPECT_EQ(ini("Main", "DelTempFiles"), "On");
}

TEST_F(BrowserTest, EscapeClosesLikeTheCloseButton) {
  addMods(1);
  openBrowser();
  browser->show();
  EXPECT_FALSE(form->isVisible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(browser.get(), &escape);
  EXPECT_FALSE(browser->isVisible());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(browser->DbClient->Connected());
}

TEST_F(BrowserTest, StatisticsPagesTenBarsAtATime) {
  addMods(25);
  // Mod 1 and Mod 2 become two "Twin" mods with the same date, and both must still get a bar.
  db.root("UPDATE mods SET Name='Twin', updated_date='1.1.2010' WHERE Name IN ('Mod 1', 'Mod 2');");
  openBrowser();
  browser->show();
  auto* stats = new TModsStats(browser.get());
  ModsStats = stats;
  stats->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(stats->windowTitle().toStdString(), "Mods Generall Statistics");
  EXPECT_EQ(stats->ScrollBar1->minimum(), 1);
  // 25 bars at ten per page make 3 pages, so the scroll bar runs from 1 to 3.
  EXPECT_EQ(stats->ScrollBar1->maximum(), 3);
  EXPECT_EQ(stats->Label1->text().toStdString(), "Online DB currently consists of 25 mods !");
  auto bars = stats->shownBars();
  ASSERT_EQ(bars.size(), 10u);
  // Mod 25 is dated 25 % 28 + 1 = 26, so it shows as 26.1.2010, with 25 downloads.
  EXPECT_EQ(bars[0].label, " Mod 25 (26.1.2010)");
  EXPECT_EQ(bars[0].value, 25);

  stats->ScrollBar1->setValue(3);
  bars = stats->shownBars();
  // Page 3 holds bars 21 to 25, which is 5 bars.
  ASSERT_EQ(bars.size(), 5u);
  EXPECT_EQ(bars[3].label, " Twin (1.1.2010)");
  EXPECT_EQ(bars[4].label, " Twin (1.1.2010)");

  stats->CheckBox1->click();  // all bars on one page
  EXPECT_EQ(stats->shownBars().size(), 25u);
  // With every bar on one page, there is nothing to scroll.
  EXPECT_FALSE(stats->ScrollBar1->isEnabled());
  stats->CheckBox1->click();
  // Unticking returns to page 1.
  EXPECT_EQ(stats->chartPages().page(), 1);
  EXPECT_EQ(stats->ScrollBar1->value(), 1);
  EXPECT_EQ(stats->shownBars().front().value, 25);
}

TEST_F(BrowserTest, StatisticsOfAnEmptyListAndTheNewsWindow) {
  // The "disabled" text leaves the list empty, which the statistics must cope with.
  DbInfoText = Encrypt("disabled", DefaultConnectionTextKey);
  openBrowser();
  auto* stats = new TModsStats(browser.get());
  ModsStats = stats;
  stats->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(stats->shownBars().empty());
  // Even an empty chart has one page.
  EXPECT_EQ(stats->chartPages().pageCount(), 1);
  EXPECT_EQ(stats->Label1->text().toStdString(), "Online DB currently consists of 0 mods !");

  TModNews_Form news;
  EXPECT_EQ(news.windowTitle().toStdString(), "ModNews_Form");
  EXPECT_EQ(news.size(), QSize(924, 480));
  // The news window has no child widgets.
  EXPECT_TRUE(news.findChildren<QWidget*>().empty());
  EXPECT_FALSE(browser->Moddingnews1->isVisible());
}

// The browser's menu renews its statistics and news windows: opened three
// times, each leaves one instance, held by its global; the news window made
// at start-up goes at the first renewal.
TEST_F(BrowserTest, StatisticsAndNewsOpenedThreeTimesLeaveOneInstance) {
  openBrowser();
  ModNews_Form = new TModNews_Form(form.get());
  // QPointer goes null when the start-up window is deleted.
  QPointer<TModNews_Form> startUpNews = ModNews_Form;
  // The window type is taken from the QPointer global. Each of the three openings is closed by the
  // modal hook. The first two windows must be deleted, and the third must be the one the global
  // holds.
  auto threeTimes = [this](QAction* item, auto& global) {
    using Window = std::remove_pointer_t<decltype(global.data())>;
    std::vector<QPointer<Window>> opened;
    for (int i = 0; i < 3; ++i) {
      whenModal<Window>([&](Window* shown) {
        opened.emplace_back(shown);
        shown->close();
      });
      item->trigger();
    }
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_TRUE(opened[0].isNull());
    EXPECT_TRUE(opened[1].isNull());
    EXPECT_EQ(global, opened[2]);
    int instances = 0;
    // Counts the browser's direct children of that window type; exactly one must remain.
    for (QObject* child : browser->children()) instances += dynamic_cast<Window*>(child) != nullptr;
    EXPECT_EQ(instances, 1);
  };
  threeTimes(browser->Statistic1, ModsStats);
  threeTimes(browser->Moddingnews1, ModNews_Form);
  EXPECT_TRUE(startUpNews.isNull());
  // Destroying the browser also deletes both windows, so both globals go null.
  browser.reset();
  EXPECT_TRUE(ModsStats.isNull());
  EXPECT_TRUE(ModNews_Form.isNull());
}

}  // namespace vks::test
