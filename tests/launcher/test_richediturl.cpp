// The link-aware rich text view: addresses become links by themselves, a left
// press on one selects it and reports it, nothing else reports anything.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/RichEditURL.h"
#include "platform/dialogs.h"
#include "support/TempDir.h"

namespace {

// The texts of the document's links, in order.
std::vector<std::string> linkTexts(TRichEditURL& edit) {
  std::vector<std::string> links;
  int position = 0;
  int end = edit.document()->characterCount();
  while (position < end) {
    auto [start, stop] = edit.linkRangeAt(position);
    if (start < 0) {
      ++position;
      continue;
    }
    QTextCursor c(edit.document());
    c.setPosition(start);
    c.setPosition(stop, QTextCursor::KeepAnchor);
    links.push_back(c.selectedText().toStdString());
    position = stop;
  }
  return links;
}

QTextCharFormat formatAt(TRichEditURL& edit, int position) {
  QTextCursor c(edit.document());
  c.setPosition(position + 1);  // the format of the character before the cursor
  return c.charFormat();
}

class RichEditURLTest : public ::testing::Test {
protected:
  RichEditURLTest() {
    edit.resize(500, 200);
    edit.show();
    edit.OnURLClick = [this](TRichEditURL* sender, const std::string& url) {
      senders.push_back(sender);
      clicks.push_back(url);
    };
  }

  // The middle of the character at a document position, in viewport coordinates.
  QPoint pointAt(int position) {
    QTextCursor c(edit.document());
    c.setPosition(position);
    QRect left = edit.cursorRect(c);
    c.setPosition(position + 1);
    QRect right = edit.cursorRect(c);
    return QPoint((left.x() + right.x()) / 2, left.center().y());
  }

  void send(QEvent::Type type, int position, Qt::MouseButton button) {
    QPoint local = pointAt(position);
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, edit.viewport()->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &event);
  }

  int find(const QString& text) { return edit.toPlainText().indexOf(text); }

  TRichEditURL edit;
  std::vector<std::string> clicks;
  std::vector<TRichEditURL*> senders;
};

struct DetectCase {
  const char* text;
  std::vector<std::string> links;
};

TEST_F(RichEditURLTest, ShowsAddressesAsLinks) {
  const DetectCase cases[] = {
      {"See http://example.com/mods.", {"http://example.com/mods"}},
      {"www.forum.org and https://a.b/c?d=1&e=2, then", {"www.forum.org", "https://a.b/c?d=1&e=2"}},
      {"Write to mailto:me@x.org or get ftp://files.net/x.zip!", {"mailto:me@x.org", "ftp://files.net/x.zip"}},
      {"(see http://a.com/x) and http://w.org/Foo_(bar) too", {"http://a.com/x", "http://w.org/Foo_(bar)"}},
      {"HTTP://UPPER.COM\nWWW.Next.Line", {"HTTP://UPPER.COM", "WWW.Next.Line"}},
      {"no links: www. http:// awww.x.org user@mail.org", {}},
      {"\xD0\xA4\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC: http://x.ru/\xD0\xBC\xD0\xBE\xD0\xB4 \xD1\x82\xD1\x83\xD1\x82",
       {"http://x.ru/\xD0\xBC\xD0\xBE\xD0\xB4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    edit.setPlainText(QString::fromUtf8(c.text));
    EXPECT_EQ(linkTexts(edit), c.links);
  }
  edit.setPlainText("go to http://example.com now");
  QTextCharFormat link = formatAt(edit, find("example"));
  EXPECT_TRUE(link.isAnchor());
  EXPECT_EQ(link.anchorHref(), "http://example.com");
  EXPECT_TRUE(link.fontUnderline());
  EXPECT_EQ(link.foreground().color(), edit.palette().color(QPalette::Link));
  QTextCharFormat plain = formatAt(edit, find("now"));
  EXPECT_FALSE(plain.isAnchor());
  EXPECT_FALSE(plain.fontUnderline());
}

TEST_F(RichEditURLTest, DetectionFollowsEveryNewText) {
  edit.setHtml("<p>first <b>http://bold.org</b></p><p>plain</p>");
  EXPECT_EQ(linkTexts(edit), std::vector<std::string>{"http://bold.org"});
  EXPECT_EQ(formatAt(edit, find("bold.org")).fontWeight(), QFont::Bold);  // the rest stays

  auto* doc = new QTextDocument(&edit);
  doc->setPlainText("other www.doc.net");
  edit.setDocument(doc);
  EXPECT_EQ(linkTexts(edit), std::vector<std::string>{"www.doc.net"});

  // An edit that breaks an address takes the link back from the part that is no longer one.
  edit.setPlainText("go http://a.com/page now");
  QTextCursor c(edit.document());
  c.setPosition(find("/page"));
  c.insertText(" ");
  EXPECT_EQ(linkTexts(edit), std::vector<std::string>{"http://a.com"});
  EXPECT_FALSE(formatAt(edit, find("/page")).isAnchor());
  EXPECT_FALSE(formatAt(edit, find("/page")).fontUnderline());

  edit.setPlainText("None");
  EXPECT_TRUE(linkTexts(edit).empty());
  EXPECT_FALSE(formatAt(edit, 0).isAnchor());
}

TEST_F(RichEditURLTest, LeftPressSelectsLinkAndReportsIt) {
  edit.setPlainText("Mod page: http://forum.example.com/mods/42 for details");
  int at = find("example");
  send(QEvent::MouseButtonPress, at, Qt::LeftButton);
  ASSERT_EQ(clicks, std::vector<std::string>{"http://forum.example.com/mods/42"});
  EXPECT_EQ(senders, std::vector<TRichEditURL*>{&edit});
  EXPECT_EQ(edit.textCursor().selectedText(), "http://forum.example.com/mods/42");

  // The button going up, moves and a double click report nothing, and the link stays selected.
  send(QEvent::MouseButtonRelease, at, Qt::LeftButton);
  send(QEvent::MouseMove, at + 3, Qt::NoButton);
  EXPECT_EQ(edit.textCursor().selectedText(), "http://forum.example.com/mods/42");
  send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(RichEditURLTest, OtherPressesReportNothing) {
  edit.setPlainText("Mod page: http://forum.example.com/mods/42 for details");
  send(QEvent::MouseButtonPress, find("example"), Qt::RightButton);
  send(QEvent::MouseButtonPress, find("details"), Qt::LeftButton);
  send(QEvent::MouseButtonPress, find("Mod"), Qt::MiddleButton);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(RichEditURLTest, ReadOnlyViewStillReportsClicks) {
  edit.setReadOnly(true);
  edit.setPlainText("Forum:\nwww.orvex-mods.net/thread?id=7");
  send(QEvent::MouseButtonPress, find("mods"), Qt::LeftButton);
  EXPECT_EQ(clicks, std::vector<std::string>{"www.orvex-mods.net/thread?id=7"});
}

TEST_F(RichEditURLTest, FailingHandlerShowsItsErrorAndViewGoesOn) {
  vks::dialogs::ScriptedProvider dialogs;
  vks::dialogs::ScopedProvider scope(&dialogs);
  edit.setPlainText("a http://one.org b http://two.org");
  int calls = 0;
  edit.OnURLClick = [&](TRichEditURL*, const std::string&) {
    ++calls;
    throw std::runtime_error("handler failed");
  };
  send(QEvent::MouseButtonPress, find("one"), Qt::LeftButton);
  send(QEvent::MouseButtonPress, find("two"), Qt::LeftButton);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"handler failed", "handler failed"}));
  EXPECT_EQ(dialogs.messages.at(0).kind, vks::dialogs::Kind::Error);
  EXPECT_EQ(edit.textCursor().selectedText(), "http://two.org");

  edit.OnURLClick = nullptr;  // unbound: the press only selects
  send(QEvent::MouseButtonPress, find("one"), Qt::LeftButton);
  EXPECT_EQ(edit.textCursor().selectedText(), "http://one.org");
  EXPECT_NO_THROW(edit.DoURLClick("http://x"));
}

TEST_F(RichEditURLTest, LoadsDescriptionFiles) {
  vks::test::TempDir dir;
  std::string rtf = dir.write("Mod/readme.rtf",
                              "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}"
                              "{\\b Big Mod}\\par Caf\\'e9 at http://mods.org/big\\par}");
  ASSERT_TRUE(edit.LoadFromFile(rtf));
  EXPECT_EQ(edit.toPlainText().toStdString(), "Big Mod\nCaf\xC3\xA9 at http://mods.org/big\n");
  EXPECT_EQ(formatAt(edit, find("Big")).fontWeight(), QFont::Bold);
  EXPECT_NE(formatAt(edit, find("Caf")).fontWeight(), QFont::Bold);
  EXPECT_EQ(linkTexts(edit), std::vector<std::string>{"http://mods.org/big"});
  send(QEvent::MouseButtonPress, find("mods.org"), Qt::LeftButton);
  EXPECT_EQ(clicks, std::vector<std::string>{"http://mods.org/big"});

  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"notes.txt", "{\\rtf1 raw} www.a.org", "{\\rtf1 raw} www.a.org"},  // .txt is always plain
      {"readme.rtf", "not rich \xE9", "not rich \xC3\xA9"},              // no header: plain text
      {"about.doc", "{\\rtf1 rich}", "rich"},
      {"r.TXT", "line1\r\nline2", "line1\nline2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(edit.LoadFromFile(dir.write(c.name, c.bytes)));
    EXPECT_EQ(edit.toPlainText().toStdString(), c.shown);
    EXPECT_NE(formatAt(edit, 0).fontWeight(), QFont::Bold);  // nothing left of the bold text before
  }
  EXPECT_FALSE(edit.LoadFromFile(dir / "missing.rtf"));
}

// A description is read up to a bound; a longer one is shown cut, never in
// the middle of a character, with a note that says so.
TEST_F(RichEditURLTest, ShowsAtMostTheBoundOfADescriptionAndSaysItWasCut) {
  vks::test::TempDir dir;
  const size_t bound = TRichEditURL::MaxDescriptionBytes;
  const std::string note = "[The description is larger than 1 MB: only its beginning is shown.]";
  std::string words;
  while (words.size() < bound) words += "words of a description at http://mods.example.invalid/page\n";
  words.resize(bound);
  struct Case {
    const char* name;
    std::string bytes;
    std::string shownStart;  // the document begins with it
    size_t shownLength;      // characters of the description shown
    bool cut;
    bool wrapsAnywhere;      // one word of a megabyte would take Qt a minute to lay out
  } cases[] = {
      {"whole.txt", std::string(bound, 'a'), "aaa", bound, false, true},
      {"over.txt", std::string(bound, 'a') + "TAIL", "aaa", bound, true, true},
      {"straddles.txt", std::string(bound - 1, 'a') + "\xC3\xA9 TAIL", "aaa", bound - 1, true, true},
      {"rich.rtf", "{\\rtf1 " + std::string(bound, 'b') + "TAIL}", "bbb", bound - 7, true, true},
      {"words.txt", words + "TAIL", "word", bound, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(edit.LoadFromFile(dir.write(c.name, c.bytes)));
    const QString shown = edit.toPlainText();
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(c.shownStart)));
    EXPECT_FALSE(shown.contains("TAIL"));
    EXPECT_FALSE(shown.contains(QChar(0xFFFD)));
    EXPECT_FALSE(shown.contains(QChar(0xC3)));  // no half character read as Latin-1
    EXPECT_EQ(shown.endsWith(QString::fromStdString(note)), c.cut);
    EXPECT_EQ(static_cast<size_t>(shown.size()), c.shownLength + (c.cut ? 2 + note.size() : 0));
    EXPECT_EQ(edit.wordWrapMode() == QTextOption::WrapAnywhere, c.wrapsAnywhere);
  }
}

}  // namespace
