// Every command of the main window against what it must do: the tool windows
// each menu item opens, the web links, the checkable items and their
// settings, the list buttons, and the support report.
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "LauncherFixture.h"
#include "launcher/GamePathForm.h"
#include "launcher/LangManagerForm.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/tools/CsvToTabForm.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "launcher/tools/SaveGameManagerForm.h"
#include "launcher/tools/SkinManagerForm.h"
#include "launcher/tools/TPakDir_form.h"
#include "launcher/tools/TabToCsvForm.h"
#include "platform/fs.h"
#include "support/FileTree.h"
#include "support/NonUtf8Names.h"
#include "core/mods/SupportReport.h"
#include "support/WindowSystemInput.h"
#include "support/WhenReady.h"

using namespace vks::test;
using vks::dialogs::Answer;
using vks::shell::ActionKind;
namespace stdfs = std::filesystem;

namespace {

// Runs trigger; inspect sees the modal window it opened while that is open,
// which is then closed. False when none opened.
bool modalOpenedBy(const std::function<void()>& trigger, const std::function<void(QWidget*)>& inspect) {
  // Set only from the timer callback, so it stays false when no modal window became active while
  // trigger ran.
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  // The timer is the connection's context, so the lambda can never run after poll is destroyed at
  // the end of this function.
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before inspect so that a second tick cannot inspect the same window again while it
      // is still open.
      poll.stop();
      seen = true;
      inspect(modal);
      // Rejecting ends the dialog's own event loop, which lets trigger return; a modal widget that
      // is not a QDialog is inspected but left open.
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  // Started before trigger because trigger blocks inside the modal window's event loop, and only
  // that loop can deliver the timer's ticks.
  poll.start();
  trigger();
  return seen;
}

// Also false for a null w, since dynamic_cast of a null pointer yields null.
template <class T>
bool isA(QWidget* w) {
  return dynamic_cast<T*>(w) != nullptr;
}

class MainCommands : public LauncherTest {
protected:
  void SetUp() override {
    // The two mod folders are made between prepare and start, so start's scan lists exactly two
    // mods; several tests below assert that count of 2.
    prepare();
    stdfs::create_directories(launcher.dir + "FanMods/ModA/common");
    std::ofstream(launcher.dir + "FanMods/ModA/common/ModA.p0x") << "patch";
    stdfs::create_directories(launcher.dir + "FanMods/ModB/common");
    std::ofstream(launcher.dir + "FanMods/ModB/common/ModB.p0x") << "patch";
    start();
  }

  // Keeps the targets of OpenUrl calls in the order the shell recorded them; calls of any other
  // kind are skipped.
  std::vector<std::string> urlsOpened() {
    std::vector<std::string> urls;
    for (const auto& call : shell.callsOf(ActionKind::OpenUrl)) urls.push_back(call.target);
    return urls;
  }
};

}  // namespace

TEST_F(MainCommands, MenuItemsOpenTheirWindowModallyAsNewInstances) {
  struct Case {
    const char* name;
    // A pointer to a member, so one table row names the menu item of whichever form the fixture
    // holds.
    QAction* TVKS_Main_Form::*item;
    std::function<bool(QWidget*)> expected;
  } cases[] = {
      {"K3Pak1", &TVKS_Main_Form::K3Pak1, isA<TPAK_Viewer_Form>},
      {"K3PakDirVisual1", &TVKS_Main_Form::K3PakDirVisual1, isA<TPakDir_form>},
      {"OrvexTabtoCSVconverter1", &TVKS_Main_Form::OrvexTabtoCSVconverter1, isA<TTab_to_CSV_form>},
      {"OrvexCSVtoTABconverter1", &TVKS_Main_Form::OrvexCSVtoTABconverter1, isA<TCSV_to_TAB_Form>},
      {"K3Pathlocation1", &TVKS_Main_Form::K3Pathlocation1, isA<TGame_Path_Form>},
      {"SaveManager1", &TVKS_Main_Form::SaveManager1, isA<TSaveGame_Manager_Form>},
      {"Languages1", &TVKS_Main_Form::Languages1, isA<TLang_Manager_form>},
      {"Selectotherskin1", &TVKS_Main_Form::Selectotherskin1, isA<TSkin_Manager_Form>},
  };
  for (const auto& c : cases) {
    // Read once per case; the same action is then triggered twice.
    QAction* item = form.get()->*c.item;
    // Triggering twice checks that a second use opens a new window rather than failing after the
    // first window was rejected.
    for (int time = 1; time <= 2; ++time) {
      bool expected = false;
      QWidget* parent = nullptr;
      ASSERT_TRUE(modalOpenedBy([&] { item->trigger(); },
                                [&](QWidget* shown) {
                                  expected = c.expected(shown);
                                  // Taken inside inspect, because the window may be gone once
                                  // modalOpenedBy has rejected it.
                                  parent = shown->parentWidget();
                                }))
          << c.name << " " << time;
      EXPECT_TRUE(expected) << c.name << " " << time;
      // Each tool window must be a child of the main form.
      EXPECT_EQ(parent, form.get()) << c.name << " " << time;
    }
  }
  // After all the modal windows are closed, the main window must still take input.
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainCommands, CheckAndUncheckAllFollowedByTheIntegrateButton) {
  // Two mods come from SetUp; Button4 ticks all, Button3 unticks all, and Button1 must follow.
  ASSERT_EQ(form->CheckListBox1->count(), 2);
  form->Button4->click();
  EXPECT_TRUE(form->CheckListBox1->checked(0) && form->CheckListBox1->checked(1));
  EXPECT_TRUE(form->Button1->isEnabled());
  form->Button3->click();
  EXPECT_FALSE(form->CheckListBox1->checked(0) || form->CheckListBox1->checked(1));
  EXPECT_FALSE(form->Button1->isEnabled());
}

// "Prepare game" follows the ticks however they change, also when the list is
// filled anew.
TEST_F(MainCommands, IntegrateButtonFollowsTicksThroughEveryChangeOfTheList) {
  // Each step acts and then checks Button1 against the ticks that are left: after "the first
  // unticked" the second is still ticked, so Button1 stays enabled.
  TCheckListBox* list = form->CheckListBox1;
  ASSERT_EQ(list->count(), 2);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool enabled;
  } steps[] = {
      {"a click ticks the first", [&] { list->item(0)->setCheckState(Qt::Checked); }, true},
      {"the second ticked too", [&] { list->setChecked(1, true); }, true},
      {"the first unticked", [&] { list->item(0)->setCheckState(Qt::Unchecked); }, true},
      {"the second unticked", [&] { list->setChecked(1, false); }, false},
      {"Check All", [&] { form->Button4->click(); }, true},
      {"Uncheck All", [&] { form->Button3->click(); }, false},
      {"ticked again", [&] { list->setChecked(1, true); }, true},
      {"the list filled anew", [&] {
         // The refilled items start unticked, so Button1 must turn off even though no tick was
         // removed.
         list->clear();
         list->addItem(" One");
         list->addItem(" Two");
       }, false},
      {"a mod of the new list ticked", [&] { list->setChecked(0, true); }, true},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(form->Button1->isEnabled(), step.enabled) << step.what;
  }
}

// Ticking all of nothing leaves no tick, so Button1 stays off.
TEST_F(MainCommands, CheckAllOnEmptyListLeavesPrepareDisabled) {
  form->CheckListBox1->clear();
  form->Button4->click();
  EXPECT_FALSE(form->Button1->isEnabled());
}

TEST_F(MainCommands, CloseButtonAndMenuCloseTheWindow) {
  // Both ways of closing are tried in turn; the form is shown again before each, because the first
  // close hides it.
  for (auto close : {std::function<void()>([&] { form->Button6->click(); }),
                     std::function<void()>([&] { form->Exit1->trigger(); })}) {
    form->show();
    close();
    EXPECT_FALSE(form->isVisible());
  }
}

TEST_F(MainCommands, WebLinksOpenTheirAddressesMaximised) {
  struct Case {
    std::function<void()> click;
    std::string url;  // empty: nothing opens
  } cases[] = {
      {[&] { form->Image2Click(); }, ForumModSectionURL},
      {[&] { form->Image3Click(); }, PartnerSiteURL},
      {[&] { form->Label7->setText("Visit www.example.org/mods today"); form->Label7Click(); },
       "http://www.example.org/mods"},
      {[&] { form->Label7->setText("see www.example.org"); form->Label7Click(); }, "http://www.example.org"},
      {[&] { form->Label7->setText("no address here"); form->Label7Click(); }, ""},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that the checks count only that case's calls.
    shell.clear();
    c.click();
    // An empty url means no shell call at all is allowed.
    if (c.url.empty()) {
      EXPECT_TRUE(shell.calls.empty());
      continue;
    }
    ASSERT_EQ(shell.calls.size(), 1u) << c.url;
    EXPECT_EQ(shell.calls[0].target, c.url);
    // These links must open in a maximised window; a link in a description does not, as the mod
    // list test checks.
    EXPECT_TRUE(shell.calls[0].maximised);
  }
}

TEST_F(MainCommands, AskOnTheForumHintsThenOpensThreadOfTheLanguage) {
  struct Case {
    const char* lang;
    const char* url;
  } cases[] = {{"Russian", HelpThreadRussianURL}, {"Ukrainian", HelpThreadRussianURL},
               {"English", HelpThreadOtherURL}, {"German", HelpThreadOtherURL}};
  for (const auto& c : cases) {
    // The global language name is set before the trigger, since the item reads it to choose the
    // thread.
    LangName = c.lang;
    shell.clear();
    dialogs.clear();
    form->Askontheforum1->trigger();
    // Exactly one plain hint comes before the address is opened.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Plain);
    EXPECT_EQ(urlsOpened(), std::vector<std::string>{c.url}) << c.lang;
  }
}

TEST_F(MainCommands, CheckableItemsWriteTheirSettings) {
  struct Case {
    QAction* TVKS_Main_Form::*item;
    const char* key;
  } cases[] = {{&TVKS_Main_Form::Checkforupdatesonstartup1, "Check_for_updates"},
               {&TVKS_Main_Form::QuitfromVKSafterlaunchingofgamefromStarter1, "ExAftLaunch"}};
  for (const auto& c : cases) {
    QAction* item = form.get()->*c.item;
    // Starting from the current state keeps the test valid whatever the items' default is.
    const bool before = item->isChecked();
    item->trigger();
    EXPECT_EQ(item->isChecked(), !before) << c.key;
    // The setting records the new state: an item that was unchecked is now "On".
    EXPECT_EQ(ini("Main", c.key), before ? "Off" : "On");
    item->trigger();
    EXPECT_EQ(item->isChecked(), before) << c.key;
    EXPECT_EQ(ini("Main", c.key), before ? "On" : "Off");
  }
}

TEST_F(MainCommands, ReportAsksThenWritesAndOpensIt) {
  // With no answer queued, the question is answered No (as the comment says), so nothing may be
  // written or opened.
  form->Generatedetailedreport1->trigger();  // No
  EXPECT_TRUE(shell.calls.empty());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Question);
  EXPECT_EQ(dialogs.messages[0].caption, "Zandrel");

  // A queued Yes answers the next question.
  dialogs.answers.push_back(Answer::Yes);
  form->Generatedetailedreport1->trigger();
  const auto opened = shell.callsOf(ActionKind::OpenDocument);
  ASSERT_EQ(opened.size(), 1u);
  const QDate today = QDate::currentDate();
  // The expected name uses day, month and year with std::to_string, so no zero padding, and lies
  // in the launcher folder.
  EXPECT_EQ(opened[0].target, launcher.dir + "vks_report_" + std::to_string(today.day()) + "-" +
                                  std::to_string(today.month()) + "-" + std::to_string(today.year()) + ".txt");
  const std::string text = readAll(opened[0].target);
  // The report must list the mods' patch files and the game's executable.
  EXPECT_NE(text.find("ModA.p0x"), std::string::npos);
  EXPECT_NE(text.find("Orvex.exe"), std::string::npos);
}

// The report's walks over the folders let the event loop run: a timer fires
// before the report is written, and a click on "Start game" queued then is
// dropped.
TEST_F(MainCommands, TheReportPaintsWhileItWalksTheFolders) {
  // The window is shown so that the test watches a window that can be painted during the run.
  form->show();
  const QDate today = QDate::currentDate();
  const std::string report = launcher.dir + vks::mods::SupportReportName(today.day(), today.month(), today.year());
  dialogs.answers.push_back(Answer::Yes);
  bool inRun = false, firedMidRun = false;
  {
    // Leaving this block destroys context, which ends the whenReady watch.
    QObject context;
    // The condition holds only inside the trigger and before the report file exists, that is,
    // while the folders are still being walked.
    whenReady(&context, [&] { return inRun && !stdfs::exists(report); },
              [&] {
                firedMidRun = true;
                queueClick(form->Button5);
              }, 0);
    // inRun brackets the trigger, so the watch cannot fire before or after the run.
    inRun = true;
    form->Generatedetailedreport1->trigger();
    inRun = false;
  }
  // Delivers anything still queued, so a click left over from the run would show up as a second
  // shell call.
  QCoreApplication::processEvents();
  EXPECT_TRUE(firedMidRun) << "no event ran while the report walked the folders";
  const auto calls = shell.calls;
  // Only the report opens: the queued "Start game" click must have caused no shell call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, ActionKind::OpenDocument);
  EXPECT_EQ(calls[0].target, report);
}

// A home folder whose name is not UTF-8 (Latin-1, CP1251) is hidden from the
// report like any other: the per-user folder below it shows as "~".
TEST_F(MainCommands, TheReportHidesAHomeFolderWhateverItsBytes) {
  // HOME and XDG_DATA_HOME are saved as strings because getenv's pointer may not outlive the
  // setenv calls below.
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  const char* oldData = getenv("XDG_DATA_HOME");
  const std::string savedData = oldData ? oldData : "";
  // With XDG_DATA_HOME unset, the saves below are found under HOME's ".local/share".
  unsetenv("XDG_DATA_HOME");
  for (const NonUtf8Folder& c : kNonUtf8Folders) {
    SCOPED_TRACE(c.label);
    // tmp / c.folder ends in a slash, since ".local/..." is appended to it directly; HOME itself
    // is then set without the slash.
    const std::string home = tmp / c.folder;
    vks::fs::forceDirectories(home + ".local/share/Orvex/Saves");
    vks::fs::writeFile(home + ".local/share/Orvex/Saves/hero.sav", "save");
    setenv("HOME", vks::fs::excludeTrailingSlash(home).c_str(), 1);
    shell.clear();
    dialogs.answers.push_back(Answer::Yes);
    form->Generatedetailedreport1->trigger();
    const auto opened = shell.callsOf(ActionKind::OpenDocument);
    ASSERT_EQ(opened.size(), 1u);
    const std::string text = *vks::fs::readFile(opened[0].target);
    // The report may not contain the home folder's path in any form of its bytes; the save file
    // below it must appear under "~".
    EXPECT_EQ(text.find(vks::fs::excludeTrailingSlash(home)), std::string::npos);
    EXPECT_NE(text.find("~/.local/share/Orvex/Saves/hero.sav"), std::string::npos);
  }
  // The environment is put back so that later tests see the original HOME and XDG_DATA_HOME.
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
  if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
}

// Without a program for web addresses and documents (no browser, no
// xdg-open on the path), the report and the links say so: the report's box
// names the file written, a link's box the address.
TEST_F(MainCommands, WithoutADesktopViewerTheReportAndLinksSaySo) {
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // PATH is set to the empty temporary folder, so no opener program can be found, and the browser
  // variables are removed as well.
  setenv("PATH", tmp.path().c_str(), 1);
  unsetenv("BROWSER");
  unsetenv("DEFAULT_BROWSER");
  vks::shell::DesktopActions desktop;
  {
    // The real desktop actions replace the recording shell only inside this block.
    vks::shell::ScopedActions real(&desktop);
    dialogs.answers.push_back(Answer::Yes);
    form->Generatedetailedreport1->trigger();
    form->Image2Click();
  }
  setenv("PATH", path.c_str(), 1);
  const QDate today = QDate::currentDate();
  const std::string report = launcher.dir + "vks_report_" + std::to_string(today.day()) + "-" +
                             std::to_string(today.month()) + "-" + std::to_string(today.year()) + ".txt";
  EXPECT_TRUE(vks::fs::fileExists(report));
  // Three boxes are expected: the report's question, the report's note and the link's note.
  ASSERT_EQ(dialogs.texts().size(), 3u);
  // The note names the written file, and the test checks that this file exists.
  EXPECT_EQ(dialogs.texts()[1], "No program could open this file. It was written to:\r\n" + report);
  EXPECT_EQ(dialogs.texts()[2],
            std::string("No program could open this web address. Please open it in your browser:\r\n") + ForumModSectionURL);
}

// The longest texts of each language: every menu stays on the bar and no
// button cuts its caption.
TEST_F(MainCommands, EveryLanguageLaysOutTheMainWindow) {
  // Every language is applied to the same window, so each must fit the window's width.
  for (const char* lang : {"English", "Russian", "German", "Ukrainian"}) {
    LangName = lang;
    // Captions are applied again for the newly set LangName.
    form->ApplyCaptions(1, 89);
    // The menu bar's preferred width must not be more than the window's width, so no menu is
    // pushed off the bar.
    EXPECT_LE(form->MainMenu1->sizeHint().width(), form->width()) << lang;
    for (QPushButton* button : {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5,
                                form->Button6, form->Button7, form->Button9})
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width()) << lang << " "
                                                                                         << button->text().toStdString();
  }
}
