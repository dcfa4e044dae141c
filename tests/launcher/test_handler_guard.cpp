// Handlers that throw: whichever way a handler runs (signal, picture click,
// event filter, link click, timer, a plain event handler), the error reaches
// the user through the dialog layer and the launcher goes on working.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>

#include "LauncherFixture.h"
#include "common/GuardedConnect.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/RichEditURL.h"
#include "platform/ini.h"

using namespace vks::test;

namespace {

// A desktop whose browser cannot be started.
class FailingBrowser : public vks::shell::RecordingActions {
public:
  bool openUrl(const std::string& url, bool) override { throw std::runtime_error("No browser for " + url); }
};

// A control whose own event handler throws, outside any guard of ours.
class ThrowingControl : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("control failed"); }
};

void press(QWidget* widget, QEvent::Type type = QEvent::MouseButtonPress, QPoint at = {3, 3}) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Runs the event loop until the posted work (timers) has had its turn.
void runEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The middle of the first character of text in the description view.
QPoint pointOf(TRichEditURL* view, const QString& text) {
  QTextCursor c(view->document());
  c.setPosition(view->toPlainText().indexOf(text) + 1);
  return view->cursorRect(c).center();
}

}  // namespace

TEST_F(LauncherTest, EveryWayAHandlerRunsShowsItsErrorAndTheLauncherGoesOn) {
  prepare();
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  f->show();
  FailingBrowser browser;
  vks::shell::ScopedActions scope(&browser);
  f->Label7->setText("Forum: www.zandrel-mods.net/help now");
  ReadmeView->setPlainText("More at http://mods.example.org/page");
  auto* control = new ThrowingControl(f->Panel1);
  auto* button = new QPushButton("x", f->Panel1);
  vks::connectHandler(button, &QPushButton::clicked, f, [] { throw std::runtime_error("button failed"); });

  struct Route {
    const char* name;
    std::function<void()> run;
    std::string error;
  } routes[] = {
      {"signal", [&] { button->click(); }, "button failed"},
      {"picture click", [&] { press(f->Image2); }, "No browser for " + std::string(ForumModSectionURL)},
      {"label click through the event filter", [&] { press(f->Label7, QEvent::MouseButtonRelease); },
       "No browser for http://www.zandrel-mods.net/help"},
      {"link in the description",
       [&] { press(ReadmeView->viewport(), QEvent::MouseButtonPress, pointOf(ReadmeView, "mods.example")); },
       "No browser for http://mods.example.org/page"},
      {"guarded timer",
       [&] {
         auto* timer = new QTimer(f);
         timer->setSingleShot(true);
         vks::connectHandler(timer, &QTimer::timeout, f, [] { throw std::runtime_error("timer failed"); });
         timer->start(0);
         runEventsFor(50);
       },
       "timer failed"},
      {"plain timer", [&] {
         QTimer::singleShot(0, f, [] { throw std::runtime_error("plain timer failed"); });
         runEventsFor(50);
       },
       "plain timer failed"},
      {"event handler of a control", [&] { press(control); }, "control failed"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    for (int time = 0; time < 2; ++time) {  // the second time shows the handler still works
      dialogs.clear();
      route.run();
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Error);
      EXPECT_EQ(dialogs.messages[0].text, route.error);
    }
  }
  EXPECT_FALSE(Application->Terminated());
  // Still usable: a working handler does its job.
  f->CheckListBox1->addItem(" Mod");
  f->Button4->click();
  EXPECT_TRUE(f->CheckListBox1->checked(0));
  EXPECT_TRUE(f->Button1->isEnabled());
}

// vks.ini read-only: the language items switch the interface, say that the
// choice could not be stored, and the launcher goes on.
TEST_F(LauncherTest, LanguageItemsWithSettingsNotWritableShowAnErrorAndGoOn) {
  prepare();
  tmp.write("launcher/Languages.ini", "[English]\r\n91=Pick:\r\n[German]\r\n91=Wähle:\r\n[Russian]\r\n91=Выбор:\r\n");
  auto* f = start();
  ASSERT_FALSE(Application->Terminated());
  const std::string stored = ini("Main", "Language");
  ASSERT_EQ(chmod((launcher.dir + "vks.ini").c_str(), 0444), 0);
  struct Case {
    QAction* item;
    const char* label;
  } cases[] = {{f->Deutch1, "Wähle:"}, {f->Russian1, "Выбор:"}, {f->English1, "Pick:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dialogs.clear();
    c.item->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, vks::dialogs::Kind::Error);
    EXPECT_NE(dialogs.messages[0].text.find("vks.ini"), std::string::npos) << dialogs.messages[0].text;
    EXPECT_EQ(f->Label1->text().toStdString(), c.label);
  }
  EXPECT_FALSE(Application->Terminated());
  chmod((launcher.dir + "vks.ini").c_str(), 0644);
  EXPECT_EQ(ini("Main", "Language"), stored);
}
