// Windows that a menu item creates anew: the previous instance is freed, the
// global never dangles, and a window whose run is in progress is neither
// freed nor closed by the user from under it.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "LauncherFixture.h"
#include "common/GuardedConnect.h"
#include "common/WindowLifetime.h"
#include "launcher/GamePathForm.h"
#include "launcher/LangManagerForm.h"
#include "launcher/tools/CsvToTabForm.h"
#include "launcher/tools/LogDlg.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "launcher/tools/TPakDir_form.h"
#include "launcher/tools/TabToCsvForm.h"
#include "support/Modal.h"

using namespace vks::test;

namespace {

template <class T>
int instancesOf(QWidget* owner) {
  int count = 0;
  for (QObject* child : owner->children()) count += dynamic_cast<T*>(child) != nullptr;
  return count;
}

// Opens the window of menu item `open` three times, closing it each time.
template <class T>
void openAndCloseThreeTimes(TVKS_Main_Form* main, QPointer<T>& global, const std::function<void()>& open) {
  std::vector<QPointer<T>> opened;
  for (int i = 0; i < 3; ++i) {
    whenModal<T>([&](T* shown) {
      opened.emplace_back(shown);
      shown->close();
    });
    open();
  }
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(instancesOf<T>(main), 1);
  EXPECT_TRUE(opened[0].isNull());
  EXPECT_TRUE(opened[1].isNull());
  EXPECT_EQ(global, opened[2]);
}

}  // namespace

TEST_F(LauncherTest, MenuWindowsOpenedThreeTimesLeaveOneInstance) {
  prepare();
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  PAK_Viewer_dlgLog = new TPAK_Viewer_dlgLog(f);  // made at start-up, never renewed
  openAndCloseThreeTimes(f, PAK_Viewer_Form, [f] { f->K3Pak1Click(); });
  openAndCloseThreeTimes(f, PakDir_form, [f] { f->K3PakDirVisual1Click(); });
  openAndCloseThreeTimes(f, Tab_to_CSV_form, [f] { f->OrvexTabtoCSVconverter1Click(); });
  openAndCloseThreeTimes(f, CSV_to_TAB_Form, [f] { f->OrvexCSVtoTABconverter1Click(); });
  openAndCloseThreeTimes(f, Game_Path_Form, [f] { f->K3Pathlocation1Click(); });
  openAndCloseThreeTimes(f, Lang_Manager_form, [f] { f->Languages1Click(); });
  EXPECT_FALSE(Application->Terminated());

  // Windows go with their owner; the globals do not dangle.
  form.reset();
  EXPECT_TRUE(PAK_Viewer_Form.isNull());
  EXPECT_TRUE(PakDir_form.isNull());
  EXPECT_TRUE(Tab_to_CSV_form.isNull());
  EXPECT_TRUE(CSV_to_TAB_Form.isNull());
  EXPECT_TRUE(Game_Path_Form.isNull());
  EXPECT_TRUE(Lang_Manager_form.isNull());
  EXPECT_TRUE(PAK_Viewer_dlgLog.isNull());
}

// The menu renews the viewer while a handler of the shown viewer still
// runs: that viewer stays until its run is over and it is closed.
TEST_F(LauncherTest, RunningWindowIsFreedOnlyAfterItsRun) {
  prepare();
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  QPointer<TPAK_Viewer_Form> first, second;
  bool firstAliveAfterSecond = false;
  QTimer closeSecond;
  closeSecond.setInterval(5);
  QObject::connect(&closeSecond, &QTimer::timeout, [&] {
    auto* shown = dynamic_cast<TPAK_Viewer_Form*>(QApplication::activeModalWidget());
    if (shown && shown != first) {
      closeSecond.stop();
      second = shown;
      shown->close();
    }
  });
  whenModal<TPAK_Viewer_Form>([&](TPAK_Viewer_Form* shown) {
    first = shown;
    vks::runGuarded(shown, [&] {
      closeSecond.start();
      f->K3Pak1Click();
      firstAliveAfterSecond = !first.isNull() && first->isVisible();
    });
    EXPECT_FALSE(first.isNull());
    shown->close();
  });
  f->K3Pak1Click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(firstAliveAfterSecond);
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(PAK_Viewer_Form, second);
  EXPECT_EQ(instancesOf<TPAK_Viewer_Form>(f), 1);
}

// While a handler of a window runs, the user cannot close it; the program
// itself can, and once the run is over so can the user.
TEST_F(LauncherTest, UserCannotCloseAWindowWhileItsHandlerRuns) {
  prepare();
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  f->show();
  QWindow* window = f->windowHandle();
  ASSERT_NE(window, nullptr);
  // A close request arriving at the native window, as from the window manager.
  auto closeButton = [window] {
    QCloseEvent request;
    QCoreApplication::sendEvent(window, &request);
  };
  bool closedDuringRun = true;
  bool programCouldClose = false;
  vks::runGuarded(f, [&] {
    closeButton();
    closedDuringRun = !f->isVisible();
    auto* child = new QDialog(f);
    child->show();
    vks::runGuarded(child, [&] { programCouldClose = child->close(); });
  });
  EXPECT_FALSE(closedDuringRun);
  EXPECT_TRUE(programCouldClose);
  EXPECT_FALSE(vks::isWindowRunning(f));
  closeButton();
  EXPECT_FALSE(f->isVisible());
}
