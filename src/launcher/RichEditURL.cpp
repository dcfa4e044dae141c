#include "launcher/RichEditURL.h"
#include "common/GuardedConnect.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "common/RtfReader.h"
#include "platform/fs.h"

namespace vks::links {

std::vector<Found> findAddresses(const QString& text) {
  static const QRegularExpression address(
      R"((?<![\w@.\-/:])(?:(?:https?|ftp)://|www\.|mailto:)[^\s<>"]+)",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression prefix(R"(^(?:(?:https?|ftp)://|www\.|mailto:))",
                                         QRegularExpression::CaseInsensitiveOption);
  std::vector<Found> found;
  auto matches = address.globalMatch(text);
  while (matches.hasNext()) {
    auto match = matches.next();
    QString url = match.captured(0);
    // Punctuation that ends a sentence is not part of the address; a closing
    // bracket only when the address opened none.
    while (!url.isEmpty()) {
      QChar last = url.back();
      bool unbalanced = (last == ')' && url.count('(') < url.count(')')) ||
                        (last == ']' && url.count('[') < url.count(']'));
      if (!QString(".,;:!?'").contains(last) && !unbalanced) break;
      url.chop(1);
    }
    if (url.size() > prefix.match(url).capturedLength())
      found.push_back({static_cast<int>(match.capturedStart(0)), static_cast<int>(url.size())});
  }
  return found;
}

}  // namespace vks::links

namespace {

// Marks the links this control made, so that it only ever takes back its own.
constexpr int AutoLinkProperty = QTextFormat::UserProperty + 0x5652;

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

QTextCharFormat withoutAutoLink(QTextCharFormat format) {
  for (int property : {int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref),
                       int(QTextFormat::TextUnderlineStyle), int(QTextFormat::FontUnderline),
                       int(QTextFormat::ForegroundBrush), AutoLinkProperty})
    format.clearProperty(property);
  return format;
}

void showRuns(QTextDocument* document, const std::vector<vks::rtf::Run>& runs) {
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
  cursor.endEditBlock();
  document->clearUndoRedoStacks();
}

}  // namespace

TRichEditURL::TRichEditURL(QWidget* parent) : QTextEdit(parent) {
  viewport()->setMouseTracking(true);
  vks::connectHandler(this, &QTextEdit::textChanged, this, [this] { detectLinks(); });
}

void TRichEditURL::DoURLClick(const std::string& URL) {
  if (OnURLClick) OnURLClick(this, URL);
}

bool TRichEditURL::LoadFromFile(const std::string& path) {
  auto bytes = vks::fs::readFile(path);
  if (!bytes) return false;
  QString ext = QString::fromStdString(vks::fs::extractFileExt(path)).toLower();
  if (ext != ".txt" && vks::rtf::looksLikeRtf(*bytes)) {
    showRuns(document(), vks::rtf::parse(*bytes).runs);
  } else {
    vks::rtf::Run text;
    text.text = vks::rtf::decodePlainText(*bytes);
    showRuns(document(), {text});
  }
  moveCursor(QTextCursor::Start);
  return true;
}

void TRichEditURL::detectLinks() {
  if (detecting_) return;
  detecting_ = true;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    detectLinksInBlock(block);
  detecting_ = false;
}

void TRichEditURL::detectLinksInBlock(const QTextBlock& block) {
  std::vector<LinkRange> wanted;
  QString text = block.text();
  for (const auto& found : vks::links::findAddresses(text))
    wanted.push_back({block.position() + found.start, block.position() + found.start + found.length,
                      text.mid(found.start, found.length)});
  if (autoLinksOf(block) == wanted) return;

  QTextCursor cursor(document());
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
    cursor.mergeCharFormat(format);
  }
}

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
  QPointF contentsPos(viewportPos.x() + horizontalScrollBar()->value(),
                      viewportPos.y() + verticalScrollBar()->value());
  return document()->documentLayout()->hitTest(contentsPos, Qt::ExactHit);
}

void TRichEditURL::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    int position = characterAt(event->position().toPoint());
    auto [start, end] = position >= 0 ? linkRangeAt(position) : std::pair(-1, -1);
    if (start >= 0) {
      event->accept();
      if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
      // A failing handler shows its error and leaves the view working.
      vks::runGuarded(this, [&] {
        QTextCursor link(document());
        link.setPosition(start);
        link.setPosition(end, QTextCursor::KeepAnchor);
        setTextCursor(link);
        DoURLClick(link.selectedText().toStdString());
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
  if (overLink && !handCursor_) {
    savedCursor_ = viewport()->cursor();
    viewport()->setCursor(Qt::PointingHandCursor);
    handCursor_ = true;
  } else if (!overLink && handCursor_) {
    viewport()->setCursor(savedCursor_);
    handCursor_ = false;
  }
}
