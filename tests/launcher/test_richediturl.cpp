// The link-aware rich text view: addresses become links by themselves, a left
// press on one selects it and reports it, nothing else reports anything.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DescriptionText.h"
#include "common/ShellOpen.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/RichEditURL.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/TempDir.h"
#include "support/TextLayout.h"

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

const QChar Placeholder(0xFFFD);
const QChar ZeroWidthSpace(0x200B);

// The text the view shows, without the breaks it put into long words and paragraphs.
QString shownText(TRichEditURL& edit) { return QString::fromStdString(edit.TextAsRead()); }


// Every line of the document fits the view's width.
bool linesFit(TRichEditURL& edit) { return vks::test::widestLine(edit) <= edit.document()->textWidth(); }

QTextCharFormat formatAt(TRichEditURL& edit, int position) {
  QTextCursor c(edit.document());
  c.setPosition(position + 1);  // the format of the character before the cursor
  return c.charFormat();
}

class RichEditURLTest : public ::testing::Test {
protected:
  RichEditURLTest() {
    ResetLauncherGlobals();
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
      {"[http://w.org/Foo_(bar)).] http://a.org/[x]]]], ok", {"http://w.org/Foo_(bar)", "http://a.org/[x]"}},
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
    bool longWord;           // one word of a megabyte: it gets break opportunities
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
    EXPECT_EQ(edit.toPlainText().contains(ZeroWidthSpace), c.longWord);
    const QString shown = shownText(edit);
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(c.shownStart)));
    EXPECT_FALSE(shown.contains("TAIL"));
    EXPECT_FALSE(shown.contains(Placeholder));
    EXPECT_FALSE(shown.contains(QChar(0xC3)));  // no half character read as Latin-1
    EXPECT_EQ(shown.endsWith(QString::fromStdString(note)), c.cut);
    EXPECT_EQ(static_cast<size_t>(shown.size()), c.shownLength + (c.cut ? 2 + note.size() : 0));
    EXPECT_TRUE(linesFit(edit));
  }
}

// Control characters (a broken or binary file) are shown as a placeholder
// that the font has, and a run of them wraps like a long word.
TEST_F(RichEditURLTest, ShowsControlCharactersAsPlaceholdersThatWrap) {
  vks::test::TempDir dir;
  const size_t bound = TRichEditURL::MaxDescriptionBytes;
  std::string lowBytes;
  while (lowBytes.size() < bound) lowBytes += std::string("\0\1\2\3\4\5\6\7", 8);
  const QString P(Placeholder);
  struct Case {
    const char* name;
    std::string bytes;
    QString shown;
  } cases[] = {
      {"low.txt", lowBytes, QString(qsizetype(bound), Placeholder)},
      {"nul.txt", std::string(bound, '\0'), QString(qsizetype(bound), Placeholder)},
      {"mixed.txt", std::string("a\0b\tc\r\nd\x7F\x1F" "e\xC2\x85" "f\x85" "g\x0B", 17),
       "a" + P + "b\tc\nd" + P + P + "e" + P + "f" + P + "g" + P},
      {"wide.txt", std::string("\xFF\xFE" "a\0\1\0\x1B\0" "b\0", 10), "a" + P + P + "b"},
      {"controls.rtf", "{\\rtf1 a\\'01b\\u7?c\\'7f}", "a" + P + "b" + P + "c" + P},
  };
  EXPECT_TRUE(QFontMetrics(edit.font()).inFontUcs4(Placeholder.unicode()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(edit.LoadFromFile(dir.write(c.name, c.bytes)));
    EXPECT_EQ(shownText(edit), c.shown);
    EXPECT_TRUE(linesFit(edit));
  }
  ASSERT_TRUE(edit.LoadFromFile(dir / "nul.txt"));
  EXPECT_GT(vks::test::laidOutLineCount(edit), 1000u);
}

// The note of a cut description wraps between its words, also after a
// description that is one long word.
TEST_F(RichEditURLTest, NoteOfACutDescriptionWrapsBetweenWords) {
  vks::test::TempDir dir;
  edit.resize(180, 200);
  ASSERT_TRUE(edit.LoadFromFile(dir.write("over.txt", std::string(TRichEditURL::MaxDescriptionBytes + 1, '\1'))));
  const QString text = edit.toPlainText();
  const auto lines = vks::test::linesOfBlockAt(edit, int(text.lastIndexOf("[The description")));
  ASSERT_GT(lines.size(), 2u);
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(text.mid(lines[i].start, lines[i].length).toStdString());
    EXPECT_EQ(text[lines[i].start - 1], ' ');
  }
  EXPECT_TRUE(linesFit(edit));
}

// An address that runs up to the cut may go on in the part not read: it is
// no link. One that ends before the cut is.
TEST_F(RichEditURLTest, AnAddressCutAtTheBoundIsNoLink) {
  vks::test::TempDir dir;
  struct Case {
    const char* end;   // the last bytes read
    const char* rest;  // the bytes after the cut
    std::vector<std::string> links;
  } cases[] = {
      {"see http://mods.example.invalid/pa", "ge more", {"http://first.org"}},
      {"see http://a.org/x,", " more", {"http://first.org"}},
      {"see www.a.org/", "x", {"http://first.org"}},
      {"see(http://a.org/x)", "", {"http://first.org"}},
      {"see http://a.org/x ", "more", {"http://first.org", "http://a.org/x"}},
      {"see <http://a.org/x>", "more", {"http://first.org", "http://a.org/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const size_t headSize = TRichEditURL::MaxDescriptionBytes - std::strlen(c.end);
    std::string head = "at http://first.org ";
    while (head.size() < headSize) head += "words ";
    head.resize(headSize);
    ASSERT_TRUE(edit.LoadFromFile(dir.write("cut.txt", head + c.end + c.rest + "\nTAIL")));
    EXPECT_EQ(linkTexts(edit), c.links);
    EXPECT_TRUE(edit.toPlainText().endsWith("only its beginning is shown.]"));
  }
  // A whole description that ends with an address shows it as a link.
  ASSERT_TRUE(edit.LoadFromFile(dir.write("whole.txt", "see http://a.org/x")));
  EXPECT_EQ(linkTexts(edit), std::vector<std::string>{"http://a.org/x"});
}

// A UTF-16 description cut between the two halves of a surrogate pair loses
// the whole pair; one cut after a pair keeps it.
TEST_F(RichEditURLTest, UTF16CutKeepsWholeSurrogatePairs) {
  vks::test::TempDir dir;
  const size_t bound = TRichEditURL::MaxDescriptionBytes;
  const QString smile = QString::fromUcs4(U"\U0001F600");
  struct Case {
    const char* name;
    bool bigEndian;
    size_t unitsBefore;  // 'a' units between the byte-order mark and the pair
    QString shownEnd;
  } cases[] = {
      {"pair straddles the cut (LE)", false, (bound - 2) / 2 - 1, "aaa"},
      {"pair straddles the cut (BE)", true, (bound - 2) / 2 - 1, "aaa"},
      {"pair ends at the cut (LE)", false, (bound - 2) / 2 - 2, "aa" + smile},
      {"pair ends at the cut (BE)", true, (bound - 2) / 2 - 2, "aa" + smile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = [&](char16_t u) {
      const char high = char(u >> 8), low = char(u & 0xFF);
      return c.bigEndian ? std::string{high, low} : std::string{low, high};
    };
    std::string bytes = unit(0xFEFF);
    for (size_t i = 0; i < c.unitsBefore; ++i) bytes += unit(u'a');
    bytes += unit(0xD83D) + unit(0xDE00) + unit(u'T') + unit(u'A');
    ASSERT_TRUE(edit.LoadFromFile(dir.write("wide.txt", bytes)));
    const QString shown = shownText(edit);
    const QString description = shown.left(shown.indexOf("\n\n[The description"));
    EXPECT_TRUE(description.endsWith(c.shownEnd));
    EXPECT_FALSE(description.contains(Placeholder));
    EXPECT_EQ(description.count(QChar(0xD83D)), description.count(QChar(0xDE00)));
  }
}

// Only the first addresses of a document become links, so that a flood of
// them is laid out like plain text; the others stay plain text.
TEST_F(RichEditURLTest, AddressesPastTheBoundStayPlainText) {
  QString text;
  for (int i = 0; i < TRichEditURL::MaxLinks + 3; ++i) text += QString("www.a%1.org\n").arg(i);
  edit.setPlainText(text);
  const std::vector<std::string> links = linkTexts(edit);
  ASSERT_EQ(links.size(), size_t(TRichEditURL::MaxLinks));
  EXPECT_EQ(links.back(), QString("www.a%1.org").arg(TRichEditURL::MaxLinks - 1).toStdString());
  const QTextCharFormat past = formatAt(edit, find(QString("www.a%1.org").arg(TRichEditURL::MaxLinks)));
  EXPECT_FALSE(past.isAnchor());
  EXPECT_FALSE(past.fontUnderline());
}

// A long run of tabs shows its first tabs and a placeholder for the rest; a
// flood of line breaks shows every line, in few paragraphs of the document.
TEST_F(RichEditURLTest, FloodsOfTabsAndLineBreaksStayShown) {
  vks::test::TempDir dir;
  const size_t maxTabs = vks::description::MaxTabRun;
  const QString P(Placeholder);
  const QString manyTabs(qsizetype(maxTabs), '\t');
  QString aLines;
  for (int i = 0; i < 1000; ++i) aLines += "a\n";
  struct Case {
    const char* name;
    std::string bytes;
    QString shown;
  } cases[] = {
      {"tabs.txt", "x" + std::string(100000, '\t') + "y", "x" + manyTabs + P + "y"},
      {"fewtabs.txt", "x" + std::string(maxTabs, '\t') + "y\tz", "x" + manyTabs + "y\tz"},
      {"tablines.txt", std::string(1000, '\t') + "\n" + std::string(maxTabs + 1, '\t'),
       manyTabs + P + "\n" + manyTabs + P},
      {"lf.txt", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "a\n"; return s; }(), aLines},
      {"crlf.txt", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "a\r\n"; return s; }(), aLines},
      {"cr.txt", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "a\r"; return s; }(), aLines},
      {"empty.txt", std::string(5000, '\n'), QString(5000, '\n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(edit.LoadFromFile(dir.write(c.name, c.bytes)));
    EXPECT_EQ(shownText(edit), c.shown);
    EXPECT_TRUE(linesFit(edit));
    const int lines = int(c.shown.count('\n')) + 1;
    EXPECT_LE(edit.document()->blockCount(), lines / int(vks::description::LinesPerParagraph) + 1);
    int laidOut = 0;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
      laidOut += int(vks::test::linesOfBlockAt(edit, block.position()).size());
    EXPECT_GE(laidOut, lines);  // every line on its own, as many wrapped as need be
  }
  // Lines grouped into one paragraph are as high as lines each in their own.
  edit.setPlainText(aLines);
  const qreal height = edit.document()->size().height();
  ASSERT_TRUE(edit.LoadFromFile(dir.write("lf.txt", aLines.toStdString())));
  EXPECT_EQ(edit.document()->size().height(), height);
}

// UTF-8 of one character, and UTF-16 little-endian with its byte-order mark.
std::string utf8(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

std::string utf16(const std::string& unitsOf, size_t times) {
  const QString text = QString::fromStdString(unitsOf);
  std::string bytes = "\xFF\xFE";
  for (size_t i = 0; i < times; ++i)
    for (QChar c : text) bytes += std::string{char(c.unicode() & 0xFF), char(c.unicode() >> 8)};
  return bytes;
}

std::string times(const std::string& unit, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += unit;
  return text;
}

// What the layout of the view has to do with its text.
struct LayoutCost {
  size_t lineBreaks = 0;       // paragraphs after the first and line separators
  size_t linesInParagraph = 0;  // the most lines of one paragraph
  size_t clusterUnits = 0;     // the longest grapheme cluster
  size_t paragraphUnits = 0;   // the longest paragraph
  bool noncharacters = false;  // the document takes some for marks of its own
};

LayoutCost layoutCostOf(TRichEditURL& edit) {
  LayoutCost cost;
  for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    cost.paragraphUnits = std::max(cost.paragraphUnits, size_t(text.size()));
    const size_t separators = size_t(text.count(QChar::LineSeparator));
    cost.lineBreaks += separators + (block.next().isValid() ? 1 : 0);
    cost.linesInParagraph = std::max(cost.linesInParagraph, separators + 1);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0, end; start < text.size(); start = end) {
      end = clusters.toNextBoundary();
      if (end < 0) end = text.size();
      cost.clusterUnits = std::max(cost.clusterUnits, size_t(end - start));
    }
    for (QChar c : text) cost.noncharacters = cost.noncharacters || c.isNonCharacter();
  }
  return cost;
}

// Every shape of text the layout pays for (line breaks of every kind, long
// clusters, characters no font has) is shown within the bounds of what the
// layout costs; past them the description is cut and says so.
TEST_F(RichEditURLTest, EveryShapeOfTextLaysOutWithinTheBounds) {
  vks::test::TempDir dir;
  const size_t maxBreaks = vks::description::MaxLineBreaks;
  const std::string note = "[The description is too long to lay out whole: only its beginning is shown.]";
  const std::string marks = times(utf8(0x301), 1000);
  const QString P(Placeholder);
  struct Case {
    const char* name;
    std::string bytes;
    bool cut;
    QString shownStart;  // the text as read begins with it
  } cases[] = {
      {"lf.txt", std::string(maxBreaks + 10000, '\n'), true, "\n\n\n"},
      {"cr.txt", std::string(maxBreaks + 10000, '\r'), true, "\n\n\n"},
      {"crlf.txt", times("\r\n", maxBreaks + 10000), true, "\n\n\n"},
      {"crlf-within.txt", times("\r\n", maxBreaks) + "end", false, "\n\n\n"},  // CR LF is one break
      {"lines.txt", times("a\n", maxBreaks + 1) + "end", true, "a\na\n"},
      {"u2028.txt", times(utf8(0x2028), maxBreaks + 10000), true, "\n\n\n"},
      {"u2029.txt", times(utf8(0x2029), maxBreaks + 10000), true, "\n\n\n"},
      {"u2029-wide.txt", utf16(utf8(0x2029), maxBreaks + 10000), true, "\n\n\n"},
      {"u2028-wide.txt", utf16(utf8(0x2028), 5000) + utf16("end", 1).substr(2), false, "\n\n\n"},
      {"mixed.txt", times("a\n\r" + utf8(0x2028) + "b" + utf8(0x2029) + "\r\n", maxBreaks / 4), true, "a\n\n\nb\n\n"},
      {"vt-ff-nel.txt", times("\v\f" + utf8(0x85), 20000), false, P + P + P + P},
      {"cluster.txt", "ab" + marks + " end", true, "a"},
      {"clusters.txt", times("a" + times(utf8(0x301), 60) + " ", 2000), false, "a" + QString(QChar(0x301))},
      {"zwj.txt", "x " + times(utf8(0x1F468) + utf8(0x200D), 200), true, "x "},
      {"cluster.rtf", "{\\rtf1 ab{\\b " + times("\\u769?", 1000) + "} end}", true, "a"},
      {"nonchars.txt", utf16(utf8(0xFDD0) + utf8(0xFDD1), 5000), false, P + P + P},
      {"unassigned.txt", "a" + times(utf8(0x378) + utf8(0xFFFF), 1000), false, QString("a") + QChar(0x378) + P + QChar(0x378)},
      {"oneword.txt", std::string(100000, 'a'), false, "aaa"},
      {"controls.txt", std::string(100000, '\1'), false, P + P + P},
      {"blanks.txt", std::string(100000, ' '), false, "   "},
      {"words.txt", times("a ", 50000), false, "a a "},
      {"wordtabs.txt", times("a\t", vks::description::MaxTabs + 1) + "end", true, "a\ta\t"},
      {"tablines.txt", times("\t\n", vks::description::MaxTabs) + "end", false, "\t\n\t\n"},
      {"scripts.txt", times("a" + utf8(0x3B1), vks::description::MaxScriptChanges) + "end", true, "a" + QString(QChar(0x3B1))},
      {"fewscripts.txt", times("ab " + utf8(0x3B1) + utf8(0x3B2) + " ", vks::description::MaxScriptChanges / 2) + "end", false, "ab "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(edit.LoadFromFile(dir.write(c.name, c.bytes)));
    const QString shown = QString::fromStdString(edit.TextAsRead());
    EXPECT_TRUE(shown.startsWith(c.shownStart)) << shown.left(20).toStdString();
    EXPECT_EQ(shown.endsWith(QString::fromStdString(note)), c.cut);
    EXPECT_FALSE(shown.contains("end") && c.cut);
    const LayoutCost cost = layoutCostOf(edit);
    EXPECT_LE(cost.lineBreaks, maxBreaks + (c.cut ? 2 : 0));
    EXPECT_LE(cost.linesInParagraph, vks::description::LinesPerParagraph);
    EXPECT_LE(cost.clusterUnits, vks::description::MaxClusterUnits);
    EXPECT_LE(cost.paragraphUnits, 2 * vks::description::LongParagraphCharacters);
    EXPECT_FALSE(cost.noncharacters);
    EXPECT_LE(edit.document()->blockCount(), int(maxBreaks / vks::description::LinesPerParagraph) + 3);
  }
  // Lines of prose end their paragraphs at their own line breaks: the view
  // inserts nothing, and every paragraph stays short.
  const std::string line = "A line of ordinary prose, with a few words in it and more.\n";
  const std::string prose = times(line, 1000);
  ASSERT_TRUE(edit.LoadFromFile(dir.write("prose.txt", prose)));
  EXPECT_EQ(edit.toPlainText().toStdString(), prose);
  EXPECT_LE(layoutCostOf(edit).paragraphUnits, vks::description::ParagraphCharacters + line.size());
}

// Addresses are found, trimmed, shown and opened from the text as read: the
// breaks put into long words are no part of them.
TEST_F(RichEditURLTest, AddressesAreFoundAndOpenedFromTheTextAsRead) {
  vks::test::TempDir dir;
  const std::string longPath = "http://mods.example.invalid/" + std::string(1500, 'p');
  struct Case {
    const char* name;
    std::string bytes;
    std::string link;  // the only link, as clicked
  } cases[] = {
      {"long.txt", "See " + longPath + " now", longPath},
      {"flood.txt", "See " + longPath + std::string(5000, ')') + " now", longPath},
      {"bracketed.txt", "(see " + longPath + ").", longPath},
      {"wordy.txt", std::string(1200, 'w') + " www.a.org/" + std::string(990, 'q') + "!", "www.a.org/" + std::string(990, 'q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(edit.LoadFromFile(dir.write(c.name, c.bytes)));
    EXPECT_TRUE(edit.toPlainText().contains(ZeroWidthSpace));  // the layout still gets its breaks
    EXPECT_EQ(edit.TextAsRead(), c.bytes);
    ASSERT_EQ(linkTexts(edit).size(), 1u);
    const int linkStart = find(QString::fromStdString(c.link.substr(0, 10)));
    QTextCursor cursor(edit.document());
    cursor.setPosition(linkStart);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    clicks.clear();
    send(QEvent::MouseButtonPress, linkStart + 2, Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], c.link);
  }
  // An address in a word longer than a paragraph of the view may be laid
  // out in two: it is no link.
  const std::string huge = "See http://a.org/" + std::string(2 * vks::description::LongParagraphCharacters, 'p');
  ASSERT_TRUE(edit.LoadFromFile(dir.write("huge.txt", huge + " www.b.org")));
  EXPECT_GT(edit.document()->blockCount(), 1);
  EXPECT_EQ(linkTexts(edit), std::vector<std::string>{"www.b.org"});
  EXPECT_EQ(edit.TextAsRead(), huge + " www.b.org");
  // A zero-width space of the file itself is part of the text as read.
  const std::string own = "a" + utf8(0x200B) + "b http://x.org/" + utf8(0x200B) + "c";
  ASSERT_TRUE(edit.LoadFromFile(dir.write("own.txt", own)));
  EXPECT_EQ(edit.TextAsRead(), own);
  EXPECT_EQ(linkTexts(edit), std::vector<std::string>{"http://x.org/" + utf8(0x200B) + "c"});
  // Text set by other means has no breaks of the view's own.
  edit.setPlainText(QString::fromStdString(own));
  EXPECT_EQ(edit.TextAsRead(), own);
}

// A box that names an address it could not open shows a bounded piece of it.
TEST(AddressBox, ShowsABoundedPieceOfTheAddress) {
  vks::dialogs::ScriptedProvider dialogs;
  vks::dialogs::ScopedProvider dialogScope(&dialogs);
  vks::shell::RecordingActions shell;
  shell.result = false;
  vks::shell::ScopedActions shellScope(&shell);
  const std::string head = "No program could open this web address. Please open it in your browser:\r\n";
  const std::string wide = utf8(0x4E16);  // three bytes
  struct Case {
    std::string url;
    std::string shown;
  } cases[] = {
      {"http://a.org/x", "http://a.org/x"},
      {"http://a.org/" + std::string(87, 'x'), "http://a.org/" + std::string(87, 'x')},
      {"http://a.org/" + std::string(88, 'x'), "http://a.org/" + std::string(87, 'x') + "..."},
      {"http://a.org/" + std::string(1000000, ')'), "http://a.org/" + std::string(87, ')') + "..."},
      {"http://a.org/" + times(wide, 100), "http://a.org/" + times(wide, 29) + "..."},
  };
  for (const auto& c : cases) {
    dialogs.messages.clear();
    shell.clear();
    EXPECT_FALSE(OpenAddressOrSay("English", c.url, false));
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].target, c.url);  // opened whole
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], head + c.shown);
  }
}

}  // namespace
