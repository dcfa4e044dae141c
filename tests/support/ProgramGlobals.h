#pragma once
// The state the routines of both GUI programs keep, each changed as a run
// changes it, for tests of a program's reset of its globals. For tests that
// link the windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "common/KeyboardState.h"
#include "common/LangLine.h"
#include "common/QtTranslations.h"
#include "platform/texts.h"
#include "support/TempDir.h"

namespace vks::test {

struct ProgramGlobal {
  const char* name;
  std::function<void(const TempDir& tmp)> change;
  std::function<bool()> atStart;  // as at program start
};

inline std::string qtYesText() {
  QMessageBox box(QMessageBox::Question, "Orvex", "?", QMessageBox::Yes | QMessageBox::No);
  return box.button(QMessageBox::Yes)->text().toStdString();
}

inline std::vector<ProgramGlobal> programGlobals() {
  return {
      {"language file",
       [](const TempDir& tmp) { SetLanguageFile(tmp.write("Languages.ini", "[English]\r\n6=Changed\r\n")); },
       [] { return LanguageFile().empty() && GetLangLine("English", 6, "Ready") == "Ready"; }},
      {"Qt's translation", [](const TempDir&) { UseQtTranslations("German"); },
       [] { return qtYesText() == "&Yes"; }},
      {"the logic's texts",
       [](const TempDir&) { vks::setTextSource([](int, const std::string&) { return std::string("Changed"); }); },
       [] { return vks::lang(6, "Ready") == "Ready"; }},
      {"keys down",
       [](const TempDir&) {
         vks::KeyboardState::install(QCoreApplication::instance());
         QLineEdit edit;
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(&edit, &press);
       },
       [] {
         return !vks::KeyboardState::isDown(vks::vk::Return) &&
                vks::KeyboardState::instance().asyncKeyState(vks::vk::Return) == 0;
       }},
  };
}

// Changes each global, runs reset and expects it back as at program start.
inline void expectResetPutsBack(const std::function<void()>& reset) {
  for (const ProgramGlobal& global : programGlobals()) {
    SCOPED_TRACE(global.name);
    TempDir tmp;
    global.change(tmp);
    ASSERT_FALSE(global.atStart()) << "the change did not take";
    reset();
    EXPECT_TRUE(global.atStart());
  }
}

}  // namespace vks::test
