// A typing limit on an edit: what the user pastes or inserts never brings
// more than the limit into it, while a longer text set by the program is
// shown whole and can still be shortened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include "common/Controls.h"

namespace {

void pasteWithCtrlV(QLineEdit& edit, const QString& text) {
  QApplication::clipboard()->setText(text);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(&edit, &press);
}

TEST(TypingLimit, PastingAndInsertingStopAtTheLimit) {
  const QString clip = "PQRSTUVWXYZ12345";  // 16 characters
  struct Case {
    const char* what;
    QString set;  // by the program
    int selectFrom, selectLength;  // cursor when selectLength is 0
    bool byInsert;
    QString expected;
  } cases[] = {
      {"into an empty edit", "", 0, 0, false, "PQRSTUVWXY"},
      {"over a whole longer set text", "abcdefghijklmn", 0, 14, false, "PQRSTUVWXY"},
      {"inside a longer set text", "abcdefghijklmn", 5, 0, false, "abcdefghijklmn"},
      {"over part of a longer set text", "abcdefghijklmn", 2, 6, false, "abPQijklmn"},
      {"inside a short text", "abc", 1, 0, false, "aPQRSTUVbc"},
      {"insert() over a longer set text", "abcdefghijklmn", 0, 14, true, "PQRSTUVWXY"},
      {"insert() at the end of a full text", "abcdefghij", 10, 0, true, "abcdefghij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QLineEdit edit;
    setTypingLimit(&edit, 10);
    setTextWhole(&edit, c.set);
    EXPECT_EQ(edit.text(), c.set);
    if (c.selectLength)
      edit.setSelection(c.selectFrom, c.selectLength);
    else
      edit.setCursorPosition(c.selectFrom);
    if (c.byInsert)
      edit.insert(clip);
    else
      pasteWithCtrlV(edit, clip);
    EXPECT_EQ(edit.text(), c.expected);
    // What was set stays: shortening works, and the limit holds after.
    edit.end(false);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&edit, &backspace);
    EXPECT_EQ(edit.text(), c.expected.left(c.expected.size() - 1));
    edit.selectAll();
    pasteWithCtrlV(edit, clip);
    EXPECT_EQ(edit.text(), "PQRSTUVWXY");
  }
}

}  // namespace
