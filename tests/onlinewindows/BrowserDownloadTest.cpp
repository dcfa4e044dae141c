// The browser's preview download, the download and install of ticked mods,
// Abort and closing during a download, against the stand-in site and the
// test MariaDB, on a launcher started in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TestDatabase.h"
#include "common/Controls.h"
#include "core/online/Cipher.h"
#include "launcher/LauncherFixture.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/RichEditURL.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "support/Modal.h"
#include "support/SiteFixture.h"
#include "support/WhenReady.h"
#include "support/ZipFixtures.h"

using namespace vks::online;
namespace stdfs = std::filesystem;

namespace vks::test {

namespace {

// Fills a w×h picture with one colour and returns its PNG encoding as raw bytes. A test can serve
// it, or cache it, and then compare the shown size: pngBytes(9, 7) must come out as a 9×7 picture.
std::string pngBytes(int w, int h) {
  QImage png(w, h, QImage::Format_RGB32);
  png.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  png.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Runs action once from the event loop as soon as ready() holds (polled),
// so a test acts in the middle of a download without guessing times.
void when(std::function<bool()> ready, std::function<void()> action) { whenReady(std::move(ready), std::move(action), 2); }

}  // namespace

class BrowserDownloadTest : public LauncherTest {
protected:
  // prepare() has to run before start(), because start() brings up the launcher that the browser
  // is opened on.
  void SetUp() override {
    prepare();
    start();
    const ConnectionFields a = db.account();
    // The five fields go host;port;user;password;db in that order and are enciphered with
    // DefaultConnectionTextKey. The browser then reaches the test database straight from
    // DbInfoText and does not ask a site for it.
    DbInfoText = Encrypt(a.host + ";" + a.port + ";" + a.user + ";" + a.password + ";" + a.db, DefaultConnectionTextKey);
    // The slow-download tests rely on throttle.txt being on the second site, so files served from
    // `slow` arrive slowly enough to act while they are still coming in.
    slow.put("throttle.txt", "50000");
  }
  // The browser is destroyed before the global pointer is cleared. DbInfoText is emptied so the
  // next test does not inherit this connection text.
  void TearDown() override {
    browser.reset();
    DbInfoText.clear();
    Mods_Internet_DB_form = nullptr;
  }

  // An active mod whose archives the site serves; newest last.
  long long addMod(const std::string& name, const std::string& full, const std::string& prev = "none.zip") {
    // Every mod starts active with downloads 10 and date 5.3.2010. The download counts of 11 and
    // 12 that the tests expect are counted up from that 10.
    db.root("INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, Active, downloads, fsize) VALUES ('" +
            name + "','" + full + "','" + prev + "','5.3.2010',1,10,'0.01');");
    // The new row's ID is taken as MAX(ID). That is the row just inserted, because only this test
    // inserts rows.
    return std::stoll(db.root("SELECT MAX(ID) FROM mods;"));
  }
  // Reads back the download counter, so a test can tell whether a download was counted or not.
  long long downloads(long long id) {
    return std::stoll(db.root("SELECT downloads FROM mods WHERE ID=" + std::to_string(id) + ";"));
  }

  // The new window is built before reset destroys the previous one. The global is then pointed at
  // the new window, so any code that reads Mods_Internet_DB_form sees this window.
  TMods_Internet_DB_form* openBrowser() {
    browser.reset(new TMods_Internet_DB_form(form.get()));
    Mods_Internet_DB_form = browser.get();
    return browser.get();
  }
  // Searches for the exact item text and returns -1 when it is absent. Items carry a leading
  // space, as in " Mod A".
  int position(const std::string& item) {
    for (int k = 0; k < browser->CheckListBox1->count(); ++k)
      if (browser->CheckListBox1->itemText(k) == item) return k;
    return -1;
  }
  void tick(const std::string& item) { browser->CheckListBox1->setChecked(position(item), true); }
  // True only when a finished or aborted run has put everything back: all buttons and the list
  // enabled, Abort (Button4) and the progress bar hidden, and Downloading() false.
  bool controlsBack() {
    return browser->Button1->isEnabled() && browser->Button2->isEnabled() && browser->Button5->isEnabled() &&
           browser->Button6->isEnabled() && browser->CheckListBox1->isEnabled() && !browser->Button4->isVisible() &&
           !browser->ProgressBar1->isVisible() && !browser->Downloading();
  }
  // Holds once the named mod is downloading and bytes have arrived, shown by the progress bar
  // being above zero. This keeps an action from firing between two mods or before the transfer
  // starts.
  bool downloading(const std::string& item) {
    return browser->Downloading() && browser->Label5->text().toStdString() == item &&
           browser->ProgressBar1->value() > 0;
  }
  // Opens the browser shown with every mod listed; action runs once item is
  // downloading.
  void duringDownloadOf(const std::string& item, std::function<void()> action) {
    // The window is shown so that visibility checks and real input events reach it. Button1Click
    // ticks every mod, and the dialogs are cleared so only the run's own messages are counted. The
    // test's Button3Click then starts the run, which keeps the event loop going so the poll can
    // fire.
    openBrowser();
    browser->show();
    browser->Button1Click();
    dialogs.clear();
    when([this, item] { return downloading(item); }, std::move(action));
  }

  TestDatabase db;
  // `site` serves files at full speed. `slow` carries throttle.txt, so the tests can act on a mod
  // that is still downloading.
  Site site, slow;
  std::unique_ptr<TMods_Internet_DB_form> browser;
};

TEST_F(BrowserDownloadTest, DownloadsInstallsCountsAndOffersTheRestart) {
  site.put("files/A_full.zip", modZip("Mod A"));
  site.put("files/B_full.zip", modZip("Mod B"));
  const long long a = addMod("Mod A", site.url("files/A_full.zip"));
  const long long b = addMod("Mod B", site.url("files/B_full.zip"));
  openBrowser();
  tick(" Mod A");
  tick(" Mod B");
  ASSERT_TRUE(browser->Button3->isEnabled());
  dialogs.clear();
  // No to the restart: nothing is started, and the ticks stay set for the second click below.
  dialogs.answers = {vks::dialogs::Answer::No};
  // Button3Click returns only after the whole batch is downloaded and installed, which is why the
  // assertions can follow at once.
  browser->Button3Click();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{
                                 "Mods downloding already finished ! You must restart the program to add them into "
                                 "your modlist ! Do you want to do that now ?"}));
  EXPECT_TRUE(stdfs::exists(launcher.dir + "FanMods/Mod A/ModName.ini"));
  EXPECT_TRUE(stdfs::exists(launcher.dir + "FanMods/Mod B/data/patch.bin"));
  // Each installed mod adds one to its counter: 10 becomes 11.
  EXPECT_EQ(downloads(a), 11);
  EXPECT_EQ(downloads(b), 11);
  EXPECT_TRUE(QueryExecuted);
  EXPECT_TRUE(controlsBack());
  EXPECT_TRUE(shell.titlesAtStart.empty());

  // Yes: the ticks go, the launcher starts itself under the closing title.
  dialogs.answers = {vks::dialogs::Answer::Yes};
  // The ticks are still set after the No, so this second run downloads both mods again. That is
  // why Mod A ends at 12.
  browser->Button3Click();
  EXPECT_EQ(shell.titlesAtStart, (std::vector<std::string>{"OVKS (closing...)"}));
  EXPECT_FALSE(browser->CheckListBox1->checked(position(" Mod A")));
  EXPECT_EQ(downloads(a), 12);
}

TEST_F(BrowserDownloadTest, FailuresAreReportedEachAndTheRestOfTheBatchGoesOn) {
  // The second entry's path climbs out of its folder. The whole Evil mod must then be dropped, and
  // nothing may be written outside.
  site.put("files/Evil_full.zip", buildZip({{"Evil/ok.txt", noise(4000), false}, {"../../escaped.txt", "x"}}));
  site.put("files/Tiny_full.zip", buildZip({{"Tiny/ok.txt", "x"}}));
  site.put("files/Good_full.zip", modZip("Good"));
  const long long evil = addMod("Evil", site.url("files/Evil_full.zip"));
  // Nothing is put at Gone's address, so its link fails.
  addMod("Gone", site.url("files/Gone_full.zip"));
  // Tiny gets no message of its own and no folder under FanMods.
  addMod("Tiny", site.url("files/Tiny_full.zip"));
  const long long good = addMod("Good", site.url("files/Good_full.zip"));
  openBrowser();
  // Ticks all four mods.
  browser->Button1Click();
  dialogs.clear();
  browser->Button3Click();
  const auto texts = dialogs.texts();
  // The list is newest first (Good, Tiny, Gone, Evil), so Gone's message comes before Evil's, and
  // the closing message comes last.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Cant download - \" Gone\" mod. Download Link is broken !");
  EXPECT_EQ(texts[1].rfind("\" Evil\": ", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2].rfind("Mods downloding already finished !", 0), 0u);
  EXPECT_TRUE(stdfs::exists(launcher.dir + "FanMods/Good/ModName.ini"));
  EXPECT_FALSE(stdfs::exists(launcher.dir + "FanMods/Evil"));
  EXPECT_FALSE(stdfs::exists(launcher.dir + "FanMods/Tiny"));
  // The climbing entry must not land in the temporary root either.
  EXPECT_FALSE(stdfs::exists(tmp / "escaped.txt"));
  // Failed mods keep their count of 10; only Good rises to 11.
  EXPECT_EQ(downloads(evil), 10);
  EXPECT_EQ(downloads(good), 11);
  EXPECT_TRUE(controlsBack());
}

TEST_F(BrowserDownloadTest, AbortInTheSecondOfThreeKeepsTheFirstAndOffersNoRestart) {
  site.put("files/A_full.zip", modZip("Mod A"));
  // Mod B comes from the slow site, so the callback runs while it is still downloading.
  slow.put("files/B_full.zip", modZip("Mod B", 400000));
  site.put("files/C_full.zip", modZip("Mod C"));
  const long long a = addMod("Mod A", site.url("files/A_full.zip"));
  const long long b = addMod("Mod B", slow.url("files/B_full.zip"));
  const long long c = addMod("Mod C", site.url("files/C_full.zip"));
  // These flags are filled in during the run and checked only after Button3Click returns.
  bool timer2KeptOff = false, othersOff = false;
  duringDownloadOf(" Mod B", [&] {
    browser->Timer2Timer();  // fires during the download: Button6 stays off
    timer2KeptOff = !browser->Button6->isEnabled();
    othersOff = !browser->Button1->isEnabled() && !browser->Button3->isEnabled() &&
                !browser->CheckListBox1->isEnabled() && browser->Button4->isVisible();
    dialogs.answers = {vks::dialogs::Answer::Yes};
    browser->Button4->click();
  });
  browser->Button3Click();
  EXPECT_TRUE(timer2KeptOff);
  EXPECT_TRUE(othersOff);
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{
                "Do you want to cancel downloading ? In the next time downloading will starts from begining !",
                "Downloading was canceled by user ! (All mods what was downloaded before canel - added to mods list "
                "seccusfully !)"}));
  // The aborted Mod B is not counted. Mod C, downloaded before it, rises to 11. Mod A was never
  // started and stays at 10.
  EXPECT_EQ(downloads(b), 10);
  // The partial download of Mod B must not be left in Temp/down.
  EXPECT_TRUE(stdfs::is_empty(launcher.dir + "Temp/down"));
  EXPECT_FALSE(stdfs::exists(launcher.dir + "FanMods/Mod B"));
  // The list is newest first, so Mod C came before Mod B and Mod A after it.
  EXPECT_TRUE(stdfs::exists(launcher.dir + "FanMods/Mod C/ModName.ini"));
  EXPECT_EQ(downloads(c), 11);
  EXPECT_FALSE(stdfs::exists(launcher.dir + "FanMods/Mod A"));
  EXPECT_EQ(downloads(a), 10);
  EXPECT_TRUE(shell.titlesAtStart.empty());
  EXPECT_TRUE(controlsBack());
  // Abort leaves the browser open, unlike Escape or the close box.
  EXPECT_TRUE(browser->isVisible());
}

// During a download only Abort takes input: a click on "Delete temporary
// files on exit" and typing into the description are dropped, not acted on
// meanwhile nor afterwards; a real click on Abort ends the download.
TEST_F(BrowserDownloadTest, InputDuringADownloadReachesOnlyAbort) {
  slow.put("files/B_full.zip", modZip("Mod B", 400000));
  addMod("Mod B", slow.url("files/B_full.zip"));
  bool sentDuringRun = false;
  duringDownloadOf(" Mod B", [&] {
    sentDuringRun = true;
    // These inputs are sent while the download runs, and the checks below require them to be
    // dropped.
    QTest::mouseClick(browser->CheckBox1, Qt::LeftButton);
    // Read-only is lifted so the typed keys would be taken if they reached the view. The check
    // then proves they did not.
    browser->RichEditURL1->setReadOnly(false);
    QTest::keyClicks(browser->RichEditURL1, "typed");
    dialogs.answers = {vks::dialogs::Answer::Yes};
    QTest::mouseClick(browser->Button4, Qt::LeftButton);
  });
  // The state before the run: the callback only runs inside the Button3Click below.
  const bool ticked = browser->CheckBox1->isChecked();
  browser->Button3Click();
  // Input queued during the download would be delivered here. Checking afterwards proves it was
  // dropped, not put off.
  QCoreApplication::processEvents();
  EXPECT_TRUE(sentDuringRun);
  EXPECT_EQ(browser->CheckBox1->isChecked(), ticked);
  EXPECT_EQ(browser->RichEditURL1->toPlainText().indexOf("typed"), -1);
  ASSERT_EQ(dialogs.texts().size(), 2u);
  EXPECT_EQ(dialogs.texts()[1].rfind("Downloading was canceled by user !", 0), 0u);
  EXPECT_FALSE(stdfs::exists(launcher.dir + "FanMods/Mod B"));
  EXPECT_TRUE(controlsBack());

  // Afterwards the window takes input again.
  QTest::mouseClick(browser->CheckBox1, Qt::LeftButton);
  // Once the run is over, the same click flips the box.
  EXPECT_NE(browser->CheckBox1->isChecked(), ticked);
}

// Unpacking a downloaded mod lets the event loop run: the window paints
// while the archive is unpacked, and Abort stops the unpack there, as it
// stops a download: nothing of the mod stays, and no error follows.
TEST_F(BrowserDownloadTest, AbortDuringTheUnpackStopsIt) {
  site.put("files/B_full.zip", modZip("Mod B", 400000));
  const long long b = addMod("Mod B", site.url("files/B_full.zip"));
  openBrowser();
  browser->show();
  tick(" Mod B");
  dialogs.clear();
  bool firedMidRun = false;
  {
    // whenReady is tied to `context`, which goes out of scope right after the run, so the poll
    // cannot outlive the run.
    QObject context;
    // The status bar shows "Extracting zip archives" only while the unpack is going on, so the
    // click lands mid-unpack.
    whenReady(&context, [&] { return browser->StatusBar1->simpleText().find("Extracting zip archives") != std::string::npos; },
              [&] {
                firedMidRun = true;
                dialogs.answers = {vks::dialogs::Answer::Yes};
                QTest::mouseClick(browser->Button4, Qt::LeftButton);
              }, 0);
    browser->Button3Click();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(firedMidRun) << "no event ran during the unpack";
  ASSERT_EQ(dialogs.texts().size(), 2u);
  EXPECT_EQ(dialogs.texts()[1].rfind("Downloading was canceled by user !", 0), 0u);
  EXPECT_FALSE(stdfs::exists(launcher.dir + "FanMods/Mod B"));
  // A mod cancelled while unpacking is not counted: it stays at 10.
  EXPECT_EQ(downloads(b), 10);
  EXPECT_TRUE(controlsBack());
}

TEST_F(BrowserDownloadTest, EscapeOrTheCloseBoxDuringADownloadAbortsThenCloses) {
  slow.put("files/B_full.zip", modZip("Mod B", 400000));
  addMod("Mod B", slow.url("files/B_full.zip"));
  // The same scenario runs once with the Escape key and once with close(). Each pass opens a fresh
  // browser through duringDownloadOf.
  for (const bool escape : {true, false}) {
    bool stillOpen = false, refusedFirst = false;
    duringDownloadOf(" Mod B", [&] {
      dialogs.answers = {vks::dialogs::Answer::No};  // first: keep downloading
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      escape ? (void)QCoreApplication::sendEvent(browser.get(), &key) : (void)browser->close();
      // After the No, the window must still be open and still downloading.
      refusedFirst = browser->isVisible() && browser->Downloading();
      dialogs.answers = {vks::dialogs::Answer::Yes};
      escape ? (void)QCoreApplication::sendEvent(browser.get(), &key) : (void)browser->close();
      // Read inside the callback, the window is still visible after the Yes: the close waits for
      // the run to end.
      stillOpen = browser->isVisible();
    });
    browser->Button3Click();
    EXPECT_TRUE(refusedFirst) << escape;
    EXPECT_TRUE(stillOpen) << escape;  // closes only after the run ended
    // Asked twice (No, then Yes), then told it was cancelled.
    ASSERT_EQ(dialogs.texts().size(), 3u) << escape;
    EXPECT_EQ(dialogs.texts()[0], dialogs.texts()[1]) << escape;
    EXPECT_EQ(dialogs.texts()[2].rfind("Downloading was canceled by user !", 0), 0u) << escape;
    // The close comes from the event loop after the run returns, so up to 20 rounds of events are
    // given for it.
    for (int i = 0; i < 20 && browser->isVisible(); ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(browser->isVisible()) << escape;
    // The main form shows again once the browser has closed.
    EXPECT_TRUE(form->isVisible()) << escape;
    EXPECT_FALSE(stdfs::exists(launcher.dir + "FanMods/Mod B")) << escape;
    EXPECT_TRUE(stdfs::is_empty(launcher.dir + "Temp/down")) << escape;
  }
}

TEST_F(BrowserDownloadTest, APreviewIsFetchedShownAndCached) {
  // P holds a readme, a PNG named example.jpg, and a padding entry. The picture must be recognised
  // by its content, not by its extension.
  site.put("files/P_prev.zip",
           buildZip({{"Readme.txt", "Fetched description"}, {"example.jpg", pngBytes(9, 7)}, {"pad.bin", noise(3000), false}}));
  site.put("files/Q_prev.zip", buildZip({{"Readme.txt", "Only text"}, {"pad.bin", noise(3000), false}}));
  site.put("files/R_prev.zip", buildZip({{"other.bin", noise(3000), false}}));
  const long long p = addMod("P", "x", site.url("files/P_prev.zip"));
  addMod("Q", "x", site.url("files/Q_prev.zip"));
  const long long r = addMod("R", "x", site.url("files/R_prev.zip"));
  // none.gif exists but cannot be read as a picture. Q's expected 3×2 size comes from none.png.
  tmp.write("launcher/none.gif", "not a picture");
  tmp.write("launcher/none.png", pngBytes(3, 2));
  openBrowser();
  dialogs.clear();

  // Changing the current row fetches the preview before setCurrentRow returns.
  browser->CheckListBox1->setCurrentRow(position(" P"));
  EXPECT_TRUE(dialogs.texts().empty());
  EXPECT_EQ(browser->Image1->picture().size(), QSize(9, 7));
  EXPECT_EQ(browser->RichEditURL1->toPlainText().toStdString(), "Fetched description");
  const std::string cache = OnlineModCacheDir(p);
  // The stamp holds the mod's updated_date. A later selection compares it to decide whether the
  // cache can be used.
  EXPECT_EQ(vks::ini::readString(cache + "/DateUpdate.ini", "Main", "Date", ""), "5.3.2010");
  // The downloaded preview archive is not kept once it has been unpacked.
  EXPECT_FALSE(stdfs::exists(cache + "/" + std::to_string(p) + "prev.zip"));
  EXPECT_TRUE(controlsBack());
  // The count of 10 is the one addMod stored.
  EXPECT_NE(browser->StatusBar1->simpleText().find("Downloads count = \"10\""), std::string::npos);

  // No picture in the archive: the first placeholder that exists.
  browser->CheckListBox1->setCurrentRow(position(" Q"));
  EXPECT_EQ(browser->Image1->picture().size(), QSize(3, 2));
  EXPECT_EQ(browser->RichEditURL1->toPlainText().toStdString(), "Only text");

  // Neither readme nor picture: text 176 and no stamp.
  browser->CheckListBox1->setCurrentRow(position(" R"));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"There is no readme or image file !"}));
  EXPECT_FALSE(stdfs::exists(OnlineModCacheDir(r) + "/DateUpdate.ini"));

  // Back to P: from the cache, without asking the site.
  const int requests = site.server.requests();
  browser->CheckListBox1->setCurrentRow(position(" P"));
  EXPECT_EQ(site.server.requests(), requests);
  EXPECT_EQ(browser->RichEditURL1->toPlainText().toStdString(), "Fetched description");
}

TEST_F(BrowserDownloadTest, ABrokenPreviewLinkSaysSo) {
  addMod("P", "x", site.url("files/gone_prev.zip"));
  openBrowser();
  dialogs.clear();
  // The only mod is the current item, and its preview link points at a file the site does not
  // have.
  browser->CheckListBox1Click();
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"Link is broken ! Can not download readme and description file !"}));
  EXPECT_TRUE(controlsBack());
}

TEST_F(BrowserDownloadTest, TheMenuItemAsksTheSiteForTheConnectionText) {
  addMod("Mod A", site.url("files/A_full.zip"));
  const ConnectionFields a = db.account();
  // The enciphered text is followed by a CRLF and an HTML comment. The one-mod list below shows
  // the connection still works with that trailer.
  site.put("db_inf.tr.txt", Encrypt(a.host + ";" + a.port + ";" + a.user + ";" + a.password + ";" + a.db,
                                    DefaultConnectionTextKey) + "\r\n<!-- hosted -->");
  // The connection text is emptied and UpdateHostFound cleared, so the menu item has to look for a
  // host among UpdateHosts.
  DbInfoText.clear();
  UpdateHosts = {site.server.host()};
  UpdateHostFound = false;
  int listed = -1;
  // The menu item opens the browser modally. The hook reads the mod count and closes the window
  // with Button5.
  whenModal<TMods_Internet_DB_form>([&](TMods_Internet_DB_form* window) {
    listed = window->CheckListBox1->count();
    window->Button5Click();
  });
  form->InternetMoDsDB1->trigger();
  EXPECT_EQ(listed, 1);
  EXPECT_TRUE(UpdateHostFound);
  EXPECT_EQ(BaseURL, site.server.baseUrl());
  for (const auto& t : dialogs.texts()) EXPECT_EQ(t.find("disabled"), std::string::npos) << t;

  // No site answers: text 283 and no browser.
  site.put("get_ip.txt", "not an address");
  UpdateHostFound = false;
  dialogs.clear();
  form->InternetMoDsDB1->trigger();
  // Id 283 is the updater's too; the shipped file holds the updater's shorter text.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"There is no connection to the internet !"}));
  // The browser opened by the menu item is not owned by the fixture, so it is deleted here by
  // hand.
  delete Mods_Internet_DB_form;
  Mods_Internet_DB_form = nullptr;
  UpdateHosts.clear();
}

}  // namespace vks::test
