// The readme view shows and copies a description as it was written: the breaks
// it puts in for its layout are never seen where the file has none, never
// split a character, and never reach a copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <string>
#include <vector>

#include "common/DescriptionText.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/RichEditURL.h"
#include "support/TempDir.h"

namespace {

std::string utf8(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

std::string times(const std::string& unit, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += unit;
  return text;
}

// Numbered words ("w1 w2 w3 ...") up to a length.
std::string numberedWords(size_t length) {
  std::string text;
  for (int i = 1; text.size() < length; ++i) text += "w" + std::to_string(i) + " ";
  text.resize(length);
  return text;
}

// A text with every line break and separator as LF.
QString withLineFeeds(QString text) {
  text.replace(QChar::ParagraphSeparator, '\n');
  text.replace(QChar::LineSeparator, '\n');
  return text;
}

// The text of each line a view lays out, as read, without the break that ends it.
std::vector<QString> laidOutLines(QTextEdit& view, const std::function<QString(int, int)>& textOf) {
  view.document()->size();  // lays out the whole document
  std::vector<QString> lines;
  for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const int start = block.position() + line.textStart();
      QString text = textOf(start, start + line.textLength());
      while (text.endsWith('\n')) text.chop(1);
      lines.push_back(text);
    }
  }
  return lines;
}

// Positions in the text as read before which the view put a mark of its own.
std::vector<qsizetype> insertedMarks(TRichEditURL& view) {
  const QString asRead = QString::fromStdString(view.TextAsRead());
  const QString shown = withLineFeeds(view.document()->toRawText());
  std::vector<qsizetype> marks;
  for (qsizetype i = 0, j = 0; i < shown.size(); ++i) {
    if (j < asRead.size() && shown[i] == asRead[j]) {
      ++j;
      continue;
    }
    marks.push_back(j);
  }
  return marks;
}

class ReadmeViewTest : public ::testing::Test {
protected:
  ReadmeViewTest() {
    ResetLauncherGlobals();
    view.setReadOnly(true);  // as the main window shows it
    view.resize(500, 300);
    view.show();
  }

  // Loads a file as the readme of a mod.
  void load(const std::string& name, const std::string& bytes) { ASSERT_TRUE(view.LoadFromFile(dir.write(name, bytes))); }

  // The clipboard's text and the text of its rich form after keys pressed in the view.
  std::pair<QString, QString> copyWith(const std::vector<QKeyCombination>& keys) {
    QApplication::clipboard()->clear();
    for (QKeyCombination key : keys) QTest::keyClick(&view, key.key(), key.keyboardModifiers());
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    if (!copied) return {};
    QTextDocument rich;
    rich.setHtml(copied->html());
    return {copied->text(), withLineFeeds(rich.toRawText())};
  }

  vks::test::TempDir dir;
  TRichEditURL view;
};

// A line below the bound of a paragraph of the view wraps exactly as the same
// text laid out whole by Qt: the view shows no break where the file has none.
TEST_F(ReadmeViewTest, InsertedBreaksAreNotSeenBelowTheBound) {
  const std::string japanese = times(utf8(0x8A73) + utf8(0x7D30) + utf8(0x306F) + utf8(0x3053) + utf8(0x3061) +
                                         utf8(0x3089) + utf8(0x3067) + utf8(0x3059) + utf8(0x3002),
                                     1400);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"line9000.txt", numberedWords(9000)},
      {"paragraph10000.txt", numberedWords(10000) + "\nThe end."},
      {"after2000.txt", numberedWords(2000) + "\n" + numberedWords(6500)},
      {"manylines.txt", times(numberedWords(300) + "\n", 100) + numberedWords(20000)},
      {"longlines.txt", times(numberedWords(9000) + "\n", 4)},
      {"japanese.txt", japanese},
      {"nearbound.txt", numberedWords(vks::description::LongParagraphCharacters - 100) + "\nend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.name, c.text);
    ASSERT_EQ(view.TextAsRead(), c.text);
    QTextEdit whole;
    whole.setPlainText(QString::fromStdString(c.text));
    for (QTextEdit* edit : {static_cast<QTextEdit*>(&view), &whole}) {
      edit->setLineWrapMode(QTextEdit::FixedPixelWidth);
      edit->setLineWrapColumnOrWidth(400);
    }
    const std::vector<QString> shown = laidOutLines(view, [&](int s, int e) { return view.textAsRead(s, e); });
    const QString raw = whole.document()->toRawText();
    const std::vector<QString> expected = laidOutLines(whole, [&](int s, int e) { return withLineFeeds(raw.mid(s, e - s)); });
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(shown, expected);
  }
}

// Past the bound a line is ended by the view; the text as read stays whole.
TEST_F(ReadmeViewTest, ALinePastTheBoundIsEndedAndReadWhole) {
  const std::string text = numberedWords(3 * vks::description::LongParagraphCharacters);
  load("huge.txt", text);
  EXPECT_EQ(view.TextAsRead(), text);
  EXPECT_GE(view.document()->blockCount(), 3);
  for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
    EXPECT_LE(size_t(block.length()), vks::description::LongParagraphCharacters + 16);
}

// Ctrl+A, Ctrl+C copies the file's text, as plain text and as rich text,
// without the marks the view put in for its layout.
TEST_F(ReadmeViewTest, ACopyHoldsTheTextAsRead) {
  const std::string japanese = times(utf8(0x65E5) + utf8(0x672C) + utf8(0x8A9E) + utf8(0x306E) + utf8(0x6587), 600);
  const std::string thai = times(utf8(0x0E01) + utf8(0x0E35) + utf8(0x0E48) + utf8(0x0E19), 375);
  const std::string family = utf8(0x1F468) + utf8(0x200D) + utf8(0x1F469) + utf8(0x200D) + utf8(0x1F467);
  const std::string link = "http://mods.example.invalid/" + std::string(1500, 'p');
  struct Case {
    const char* name;
    std::string bytes;
    std::string copied = "";  // empty: the bytes
  } cases[] = {
      {"scripts.txt", japanese + thai + "\n" + thai},
      {"link.txt", "See " + link + " now"},
      {"line.txt", numberedWords(9000)},
      {"oneword.txt", std::string(5000, 'a') + " b"},
      {"nbsp.txt", "a" + utf8(0xA0) + "b c" + utf8(0xA0)},
      {"emoji.txt", times(family, 300)},
      {"crlf.txt", "a\r\nb\r\n", "a\nb\n"},
      {"styled.rtf", "{\\rtf1 {\\b bold} " + std::string(3000, 'x') + "\\par next}", "bold " + std::string(3000, 'x') + "\nnext"},
      {"lines.txt", times("a line\n", 200) + numberedWords(20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.name, c.bytes);
    const QString expected = QString::fromStdString(c.copied.empty() ? c.bytes : c.copied);
    const auto [text, rich] = copyWith({Qt::ControlModifier | Qt::Key_A, Qt::ControlModifier | Qt::Key_C});
    EXPECT_EQ(text, expected);
    EXPECT_EQ(rich, expected);
  }
  // A part of the text: the link, as it was clicked.
  load("link.txt", "See " + link + " now");
  const int at = int(view.toPlainText().indexOf("http"));
  const auto [start, end] = view.linkRangeAt(at);
  QTextCursor selection(view.document());
  selection.setPosition(start);
  selection.setPosition(end, QTextCursor::KeepAnchor);
  view.setTextCursor(selection);
  EXPECT_EQ(copyWith({Qt::ControlModifier | Qt::Key_C}).first.toStdString(), link);
}

// The marks put into long pieces of text fall between grapheme clusters and
// only where the text has no line-break opportunity of its own.
TEST_F(ReadmeViewTest, MarksNeverSplitAClusterAndFollowLineBreakOpportunities) {
  const std::string family = utf8(0x1F468) + utf8(0x200D) + utf8(0x1F469) + utf8(0x200D) + utf8(0x1F467);
  const std::string flag = utf8(0x1F1EF) + utf8(0x1F1F5);
  struct Case {
    const char* name;
    std::string text;
    bool marks;  // the view puts marks of its own into it
  } cases[] = {
      {"family.txt", "a" + times(family, 400), false},
      {"flags.txt", "a" + times(flag, 1200), false},
      {"thai.txt", times(utf8(0x0E01) + utf8(0x0E35) + utf8(0x0E48), 1500), false},
      {"devanagari.txt", "a" + times(utf8(0x0915) + utf8(0x094D) + utf8(0x0937) + utf8(0x093F), 800), true},
      {"accents.txt", times("e" + utf8(0x301) + utf8(0x323), 1500), true},
      {"japanese.txt", times(utf8(0x65E5) + utf8(0x672C), 3000), false},
      {"word.txt", std::string(3000, 'a'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.name, c.text);
    ASSERT_EQ(view.TextAsRead(), c.text);
    const QString asRead = QString::fromStdString(c.text);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, asRead);
    QTextBoundaryFinder lineBreaks(QTextBoundaryFinder::Line, asRead);
    const std::vector<qsizetype> marks = insertedMarks(view);
    for (qsizetype at : marks) {
      clusters.setPosition(at);
      EXPECT_TRUE(clusters.isAtBoundary()) << "a mark at " << at;
    }
    const bool anyMark = !marks.empty();
    // Where the text has opportunities of its own close enough, it needs no marks.
    qsizetype longest = 0, previous = 0;
    for (qsizetype at = lineBreaks.toNextBoundary(); at > 0; at = lineBreaks.toNextBoundary())
      longest = std::max(longest, at - previous), previous = at;
    if (longest < qsizetype(vks::description::LongWordCharacters)) {
      EXPECT_FALSE(anyMark) << marks.size();
    }
    EXPECT_EQ(anyMark, c.marks);
  }
}

// Characters newer than Qt's tables are shown as they are; only the code points
// that the document takes for its own marks become placeholders.
TEST_F(ReadmeViewTest, OnlyTheDocumentsOwnMarksBecomePlaceholders) {
  const std::string P = utf8(vks::description::ControlPlaceholder);
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"new.txt", "a" + utf8(0x1FAE8) + utf8(0x1FA77) + utf8(0x1FABF) + "b", ""},
      {"unassigned.txt", utf8(0x378) + " " + utf8(0xE0080) + " " + utf8(0x2FFFD), ""},
      {"frame.txt", "a" + utf8(0xFDD0) + "b" + utf8(0xFDD1) + "c", "a" + P + "b" + P + "c"},
      {"object.txt", "a" + utf8(0xFFFC) + "b", "a" + P + "b"},
      {"nonchars.txt", utf8(0xFFFE) + utf8(0xFFFF) + utf8(0x1FFFF) + utf8(0x10FFFE), P + P + P + P},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.name, c.bytes);
    const std::string shown = c.shown.empty() ? c.bytes : c.shown;
    EXPECT_EQ(view.TextAsRead(), shown);
    EXPECT_EQ(view.document()->blockCount(), 1);
  }
}

// Changes of style cost the layout like changes of script: past the bound the
// description is cut and says so; below it every style is shown.
TEST_F(ReadmeViewTest, StyleChangesCountTowardTheLayoutBound) {
  const size_t bound = vks::description::MaxStyleChanges;
  const std::string note = "[The description is too long to lay out whole: only its beginning is shown.]";
  struct Case {
    const char* name;
    std::string bytes;
    bool cut;
  } cases[] = {
      {"runs.rtf", "{\\rtf1 " + times("{\\b a}{\\i b}{\\ul c}d", bound / 2) + "end}", true},
      {"nested.rtf", "{\\rtf1 " + times("{\\b x{\\b0 y", bound) + "end}", true},
      {"few.rtf", "{\\rtf1 " + times("{\\b a}{\\i b}{\\ul c}d", bound / 5) + "end}", false},
      {"wide.rtf", "{\\rtf1 " + times("{\\b " + std::string(50, 'a') + "} " + std::string(50, 'b'), bound / 4) + "end}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.name, c.bytes);
    const std::string text = view.TextAsRead();
    EXPECT_EQ(text.ends_with(note), c.cut);
    EXPECT_EQ(text.find("end") != std::string::npos, !c.cut);
    size_t changes = 0;
    QTextCharFormat last;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.fontWeight() != last.fontWeight() || format.fontItalic() != last.fontItalic() ||
            format.fontUnderline() != last.fontUnderline())
          ++changes;
        last = format;
      }
    EXPECT_LE(changes, bound + 2);
    if (!c.cut) {
      EXPECT_GT(changes, bound / 4);
    }
  }
}

// An address ends at closing punctuation of any script and may begin right
// after text of a script written without blanks.
TEST(FindAddresses, EndAtClosingPunctuationOfAnyScript) {
  struct Case {
    const char* text;
    std::vector<const char*> addresses;
  } cases[] = {
      {"«http://c.org/ы»", {"http://c.org/ы"}},
      {"‹http://c.org/a›, “http://d.org/b”", {"http://c.org/a", "http://d.org/b"}},
      {"http://a.org/x。詳細はこちら", {"http://a.org/x"}},
      {"詳細はhttp://a.org/x を", {"http://a.org/x"}},
      {"詳細は「http://a.org/x」と（www.b.org）", {"http://a.org/x", "www.b.org"}},
      {"http://a.org/x、http://b.org/y", {"http://a.org/x", "http://b.org/y"}},
      {"ดูที่http://a.org/x ครับ", {"http://a.org/x"}},
      {"देखें http://a.org/x।", {"http://a.org/x"}},
      {"http://a.org/ы?q=1&r=(2)", {"http://a.org/ы?q=1&r=(2)"}},
      {"(see http://a.org/x).", {"http://a.org/x"}},
      {"xhttp://a.org ыhttp://b.org a.www.c.org", {}},
      {"mailto:a@b.org, ftp://c.org/d!", {"mailto:a@b.org", "ftp://c.org/d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    std::vector<std::string> found;
    for (const auto& f : vks::links::findAddresses(text)) found.push_back(text.mid(f.start, f.length).toStdString());
    EXPECT_EQ(found, std::vector<std::string>(c.addresses.begin(), c.addresses.end()));
  }
}

}  // namespace
