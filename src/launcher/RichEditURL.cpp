/*
 * A text view that loads a description file as formatted runs, shows it with a note when the text
 * was cut, and marks web addresses as links on every text change. LoadFromFile records in
 * layoutBreaks_ the zero-width breaks that layout preparation inserted. textAsRead, copying and
 * link detection all skip those positions, so they see the text as it was read. Links made here
 * carry AutoLinkProperty, so detection removes only its own. OpenEndProperty marks the tail before
 * a cut, so an address running into it stays plain. Mouse presses and moves hit-test the layout to
 * find the link range under the pointer.
 */
#include "launcher/RichEditURL.h"
#include "common/GuardedConnect.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "common/DescriptionText.h"
#include "common/LangLine.h"
#include "common/RtfReader.h"
#include "launcher/LauncherGlobals.h"
#include "platform/fs.h"

namespace {

// Marks the links this control made, so that it only ever takes back its own.
constexpr int AutoLinkProperty = QTextFormat::UserProperty + 0x5652;
// Marks the end of a cut description that an address may run through: an
// address there may go on past the cut and is no link.
constexpr int OpenEndProperty = QTextFormat::UserProperty + 0x5653;

// A link as a half-open document range [start, end) plus its target. Equality compares all three
// fields, so a block's current links can be checked against the wanted ones in one comparison.
struct LinkRange {
  int start;
  int end;
  QString href;
  bool operator==(const LinkRange&) const = default;
};

std::vector<QTextFragment> fragmentsOf(const QTextBlock& block) {
  std::vector<QTextFragment> fragments;
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().isValid()) fragments.push_back(it.fragment());
  return fragments;
}

// Adjacent marked fragments with the same href are joined, because one link can span several
// fragments when its formatting changes inside it. For example, fragments [10,14) and [14,20) with
// one href give the single range {10,20}.
std::vector<LinkRange> autoLinksOf(const QTextBlock& block) {
  std::vector<LinkRange> links;
  for (const QTextFragment& f : fragmentsOf(block)) {
    QTextCharFormat format = f.charFormat();
    if (!format.boolProperty(AutoLinkProperty)) continue;
    int end = f.position() + f.length();
    if (!links.empty() && links.back().end == f.position() && links.back().href == format.anchorHref())
      links.back().end = end;
    else
      links.push_back({f.position(), end, format.anchorHref()});
  }
  return links;
}

// Strips what detectLinksInBlock sets for a link (anchor, href, underline, colour and the marker),
// so other properties such as bold and italic stay.
QTextCharFormat withoutAutoLink(QTextCharFormat format) {
  for (int property : {int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref),
                       int(QTextFormat::TextUnderlineStyle), int(QTextFormat::FontUnderline),
                       int(QTextFormat::ForegroundBrush), AutoLinkProperty})
    format.clearProperty(property);
  return format;
}

// Marks the document's characters before the cursor that an address could
// run through: the text was cut after them.
void markOpenEnd(QTextCursor& cursor) {
  const int end = cursor.position();
  const QTextBlock block = cursor.block();
  // openAddressStart gives the offset, within the block's text up to the cursor, where an address
  // ending there could begin. The selection then runs from that offset to the cursor.
  cursor.setPosition(block.position() + vks::links::openAddressStart(block.text().left(end - block.position())));
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  QTextCharFormat open;
  open.setProperty(OpenEndProperty, true);
  cursor.mergeCharFormat(open);
  // Leaves the cursor at the end with no selection, so the following insertion comes after the
  // marked text.
  cursor.setPosition(end);
}

using Cut = TRichEditURL::Cut;

// The note is read for the current LangName on each call, which lets RetranslateCutNote redo it
// after a language change.
std::string cutNote(Cut cut) {
  return cut == Cut::AtReadBound
             ? GetLangLine(LangName, 476, "[The description is larger than 1 MB: only its beginning is shown.]")
             : GetLangLine(LangName, 489,
                           "[The description is too long to lay out whole: only its beginning is shown.]");
}

// The note that a description was cut, at the end of the document.
void insertCutNote(QTextCursor& cursor, Cut cut) {
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  cursor.insertText(QString::fromStdString(cutNote(cut)), bold);
}

// Shows a description; when it was cut, with the note that says so. Returns
// where the note begins (-1: none).
int showDescription(QTextDocument* document, const std::vector<vks::rtf::Run>& runs, Cut cut) {
  // All insertions form one edit block, and the undo stacks are cleared afterwards, so loading a
  // file cannot be undone.
  document->clear();
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  for (const auto& run : runs) {
    QTextCharFormat format;
    format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(run.italic);
    format.setFontUnderline(run.underline);
    cursor.insertText(QString::fromStdString(run.text), format);
  }
  int noteStart = -1;
  if (cut != Cut::None) {
    markOpenEnd(cursor);
    // Inserted with an empty format, so the blank lines and the note take neither the open-end
    // mark nor the last run's style.
    cursor.insertText("\n\n", QTextCharFormat());
    // noteStart points past the two line breaks, so RetranslateCutNote replaces only the note and
    // keeps the blank lines.
    noteStart = cursor.position();
    insertCutNote(cursor, cut);
  }
  cursor.endEditBlock();
  document->clearUndoRedoStacks();
  return noteStart;
}

}  // namespace

TRichEditURL::TRichEditURL(QWidget* parent) : QTextEdit(parent) {
  viewport()->setMouseTracking(true);
  // Every text change re-runs detection, including the one made by loading a file.
  vks::connectHandler(this, &QTextEdit::textChanged, this, [this] { detectLinks(); });
  // A real edit means the recorded breaks and the cut no longer match the text, so both are
  // dropped. loading_ and detecting_ keep the view's own changes from triggering this.
  vks::connectHandler(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!loading_ && !detecting_ && (removed || added)) layoutBreaks_.clear(), cut_ = Cut::None;
  });
}

void TRichEditURL::DoURLClick(const std::string& URL) {
  if (OnURLClick) OnURLClick(this, URL);
}

bool TRichEditURL::LoadFromFile(const std::string& path) {
  bool cutAtRead = false;
  auto bytes = vks::fs::readFileHead(path, MaxDescriptionBytes, cutAtRead);
  if (!bytes) return false;
  if (cutAtRead) vks::description::dropBrokenCharacter(*bytes);
  QString ext = QString::fromStdString(vks::fs::extractFileExt(path)).toLower();
  std::vector<vks::rtf::Run> runs;
  // A ".txt" file is always shown as plain text, even when it starts like rich text. Any other
  // extension is parsed as rich text only when looksLikeRtf accepts the bytes.
  if (ext != ".txt" && vks::rtf::looksLikeRtf(*bytes)) {
    runs = vks::rtf::parse(*bytes).runs;
  } else {
    vks::rtf::Run text;
    text.text = vks::rtf::decodePlainText(*bytes);
    runs.push_back(std::move(text));
  }
  // Frees the raw bytes, up to MaxDescriptionBytes, before the text processing and layout work.
  bytes.reset();
  for (auto& run : runs) run.text = vks::description::showControlCharacters(run.text);
  vks::description::shortenTabRuns(runs);
  const vks::description::LaidOut laidOut = vks::description::prepareForLayout(runs);
  // Set before layoutBreaks_ is assigned and the document is changed, so the contentsChange
  // handler does not wipe the state just recorded.
  loading_ = true;
  layoutBreaks_.assign(laidOut.inserted.begin(), laidOut.inserted.end());
  // A layout cut takes precedence over a read cut. A file cut at the read limit and also too long
  // to lay out shows the layout note.
  cut_ = laidOut.cut ? Cut::AtLayoutBound : cutAtRead ? Cut::AtReadBound : Cut::None;
  // The edits here emit textChanged, so links are detected while layoutBreaks_ already holds the
  // new positions.
  noteStart_ = showDescription(document(), runs, cut_);
  moveCursor(QTextCursor::Start);
  loading_ = false;
  emit descriptionLoaded();
  return true;
}

void TRichEditURL::RetranslateCutNote() {
  // An edit since the load sets cut_ to None, so a stale noteStart_ is never used.
  if (cut_ == Cut::None || noteStart_ < 0) return;
  // Keeps this edit from clearing the cut state. Everything from noteStart_ to the end is replaced
  // by the note in the current language.
  loading_ = true;
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.setPosition(noteStart_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  insertCutNote(cursor, cut_);
  cursor.endEditBlock();
  document()->clearUndoRedoStacks();
  loading_ = false;
}

std::string TRichEditURL::TextAsRead() const {
  // characterCount can exceed the raw text length by the final separator; textAsRead clamps end to
  // the raw text.
  return textAsRead(0, document()->characterCount()).toStdString();
}

QString TRichEditURL::textAsRead(int start, int end) const {
  const QString shown = document()->toRawText();  // toPlainText() would make no-break spaces plain
  end = std::min(end, int(shown.size()));
  QString text;
  text.reserve(std::max(0, end - start));
  // next moves forward through layoutBreaks_ as i advances, and both ascend, so each break is
  // checked once. For example, with breaks {5} the range [3,8) copies positions 3, 4, 6 and 7.
  auto next = std::lower_bound(layoutBreaks_.begin(), layoutBreaks_.end(), start);
  for (int i = start; i < end; ++i) {
    if (next != layoutBreaks_.end() && *next == i) {
      ++next;
      continue;
    }
    const QChar c = shown[i];
    // Paragraph and line separators come out as LF.
    text += c == QChar::ParagraphSeparator || c == QChar::LineSeparator ? QChar('\n') : c;
  }
  return text;
}

QMimeData* TRichEditURL::createMimeDataFromSelection() const {
  const QTextCursor selection = textCursor();
  const int start = selection.selectionStart(), end = selection.selectionEnd();
  // The selection as a document of its own, without the view's breaks.
  QTextDocument copy;
  QTextCursor out(&copy);
  auto next = std::lower_bound(layoutBreaks_.begin(), layoutBreaks_.end(), start);
  // next only moves forward, so positions must be asked in ascending order. The loops below keep
  // that order.
  auto inserted = [&](int position) {
    while (next != layoutBreaks_.end() && *next < position) ++next;
    return next != layoutBreaks_.end() && *next == position;
  };
  for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
       block = block.next()) {
    for (const QTextFragment& f : fragmentsOf(block)) {
      const int from = std::max(start, f.position()), to = std::min(end, f.position() + f.length());
      if (from >= to) continue;
      const QString text = f.text();
      QString kept;
      for (int i = from; i < to; ++i)
        if (!inserted(i)) kept += text[i - f.position()];
      out.insertText(kept, f.charFormat());
    }
    // blockEnd is the position of the block's separator. A new block is added only when the
    // selection goes past it and it is not a layout break, so a break the view put at a paragraph
    // end joins the two paragraphs as read.
    const int blockEnd = block.position() + block.length() - 1;
    if (blockEnd < end && block.next().isValid() && !inserted(blockEnd)) out.insertBlock();
  }
  auto* mime = new QMimeData;
  // The HTML part keeps the fragments' formats, while the plain part is the same range as read.
  mime->setHtml(copy.toHtml());
  mime->setText(textAsRead(start, end));
  return mime;
}

void TRichEditURL::detectLinks() {
  // The format changes made below emit textChanged again, and this flag makes that nested call
  // return at once.
  if (detecting_) return;
  detecting_ = true;
  // One edit block: the document is laid out once, not after every link.
  QTextCursor(document()).beginEditBlock();
  // The budget is shared by all blocks, so the first MaxLinks addresses in document order are
  // linked.
  linksLeft_ = MaxLinks;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    detectLinksInBlock(block);
  QTextCursor(document()).endEditBlock();
  detecting_ = false;
}

void TRichEditURL::detectLinksInBlock(const QTextBlock& block) {
  std::vector<std::pair<int, int>> openEnds;
  for (const QTextFragment& f : fragmentsOf(block))
    if (f.charFormat().boolProperty(OpenEndProperty)) openEnds.emplace_back(f.position(), f.position() + f.length());
  // True when [start, end) overlaps any range marked as an open end.
  auto reachesOpenEnd = [&](int start, int end) {
    return std::any_of(openEnds.begin(), openEnds.end(), [&](auto open) { return start < open.second && open.first < end; });
  };
  // The block's text as read, and the document position of each of its characters.
  const QString shown = block.text();
  QString text;
  std::vector<int> positionOf;
  // text skips layout breaks, and positionOf maps each index of text back to the document. For
  // example, a block at 100 with a break at 103 gives positionOf {100, 101, 102, 104, …}.
  auto next = std::lower_bound(layoutBreaks_.begin(), layoutBreaks_.end(), block.position());
  for (int i = 0; i < int(shown.size()); ++i) {
    if (next != layoutBreaks_.end() && *next == block.position() + i) {
      ++next;
      continue;
    }
    text += shown[i];
    positionOf.push_back(block.position() + i);
  }
  // A paragraph that the view ended within a long word: an address that runs
  // to its end goes on in the next one and is no link.
  const int blockEnd = block.position() + block.length() - 1;
  const bool endsWithinWord = !shown.isEmpty() && !shown.back().isSpace() &&
                              std::binary_search(layoutBreaks_.begin(), layoutBreaks_.end(), blockEnd);
  std::vector<LinkRange> wanted;
  for (const auto& found : vks::links::findAddresses(text)) {
    if (linksLeft_ == 0) break;
    // end is one past the document position of the address's last character, so an address that
    // spans a skipped break maps to one contiguous range that covers the break.
    const int start = positionOf[found.start], end = positionOf[found.start + found.length - 1] + 1;
    if (reachesOpenEnd(start, end)) continue;
    if (endsWithinWord && found.start + found.length == text.size()) continue;
    --linksLeft_;
    // The href is the address as read, without breaks.
    wanted.push_back({start, end, text.mid(found.start, found.length)});
  }
  // When the block already carries exactly these links, its formats are left untouched.
  if (autoLinksOf(block) == wanted) return;

  QTextCursor cursor(document());
  // Only fragments carrying AutoLinkProperty lose their link formatting, so anchors that came from
  // elsewhere are kept.
  for (const QTextFragment& f : fragmentsOf(block)) {
    if (!f.charFormat().boolProperty(AutoLinkProperty)) continue;
    cursor.setPosition(f.position());
    cursor.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
    cursor.setCharFormat(withoutAutoLink(f.charFormat()));
  }
  for (const LinkRange& link : wanted) {
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(link.href);
    format.setFontUnderline(true);
    format.setForeground(palette().color(QPalette::Link));
    format.setProperty(AutoLinkProperty, true);
    cursor.setPosition(link.start);
    cursor.setPosition(link.end, QTextCursor::KeepAnchor);
    // Merged rather than set, so the text's bold and italic survive.
    cursor.mergeCharFormat(format);
  }
}

// Any anchor counts here, not only automatic links. Neighbouring fragments with the same href are
// joined, so a link split by formatting is returned as one range.
std::pair<int, int> TRichEditURL::linkRangeAt(int position) const {
  QTextBlock block = document()->findBlock(position);
  std::vector<QTextFragment> fragments = fragmentsOf(block);
  for (size_t i = 0; i < fragments.size(); ++i) {
    if (!fragments[i].contains(position) || !fragments[i].charFormat().isAnchor()) continue;
    QString href = fragments[i].charFormat().anchorHref();
    auto sameLink = [&](size_t j) {
      return fragments[j].charFormat().isAnchor() && fragments[j].charFormat().anchorHref() == href;
    };
    size_t first = i, last = i;
    while (first > 0 && sameLink(first - 1)) --first;
    while (last + 1 < fragments.size() && sameLink(last + 1)) ++last;
    return {fragments[first].position(), fragments[last].position() + fragments[last].length()};
  }
  return {-1, -1};
}

int TRichEditURL::characterAt(const QPoint& viewportPos) const {
  // Adds the scroll offsets to get document coordinates. With ExactHit, a point off the text gives
  // -1, so a press beside a link does not count as on it.
  QPointF contentsPos(viewportPos.x() + horizontalScrollBar()->value(),
                      viewportPos.y() + verticalScrollBar()->value());
  return document()->documentLayout()->hitTest(contentsPos, Qt::ExactHit);
}

void TRichEditURL::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    int position = characterAt(event->position().toPoint());
    auto [start, end] = position >= 0 ? linkRangeAt(position) : std::pair(-1, -1);
    if (start >= 0) {
      // The event is consumed and QTextEdit never receives it, so the link is selected by hand
      // below instead of by the base class.
      event->accept();
      if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
      // A failing handler shows its error and leaves the view working.
      vks::runGuarded(this, [&] {
        QTextCursor link(document());
        link.setPosition(start);
        link.setPosition(end, QTextCursor::KeepAnchor);
        setTextCursor(link);
        // The handler gets the range's text as read, without layout breaks, rather than the
        // anchor's href.
        DoURLClick(textAsRead(start, end).toStdString());
      });
      return;
    }
  }
  QTextEdit::mousePressEvent(event);
}

void TRichEditURL::mouseMoveEvent(QMouseEvent* event) {
  QTextEdit::mouseMoveEvent(event);
  int position = characterAt(event->position().toPoint());
  bool overLink = position >= 0 && linkRangeAt(position).first >= 0;
  // handCursor_ makes the cursor switch only when the pointer enters or leaves a link.
  // savedCursor_ restores whatever cursor the viewport had before.
  if (overLink && !handCursor_) {
    savedCursor_ = viewport()->cursor();
    viewport()->setCursor(Qt::PointingHandCursor);
    handCursor_ = true;
  } else if (!overLink && handCursor_) {
    viewport()->setCursor(savedCursor_);
    handCursor_ = false;
  }
}
