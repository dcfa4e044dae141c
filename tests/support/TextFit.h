/*
 * TextFit walks the visible descendants of a window and sends each one, by class, to a check that
 * measures its caption with the widget's own font metrics and style rectangles. Each problem is
 * collected as a line of text. Labels and indicator buttons are also tested against sibling
 * controls, and most controls against their parent's rectangle. The free functions strip mnemonics
 * and measure multi-line text for these checks. problems() starts from an empty list on every
 * call, so it can run again after the window changes.
 */
#pragma once
// Finds the texts a window cuts: captions wider than the room their button,
// check box, label, group box or combo box gives them, controls that stick
// out of their parent, label texts running into a neighbouring control, and
// menu bar items pushed off the bar. Only controls visible in the window
// are looked at; show each tab page in turn to check them all.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextEdit>
#include <algorithm>
#include <string>
#include <vector>

namespace vks::test {

// The text as drawn: a single '&' marks a mnemonic and is not shown.
inline QString shownText(QString text) {
  // An escaped "&&" is parked as QChar(1) so that removing single '&' spares it: "Save && &Quit"
  // becomes "Save & Quit".
  text.replace("&&", QChar(1));
  text.remove('&');
  text.replace(QChar(1), "&");
  return text;
}

// CRLF comes first in the alternation, so it counts as one break rather than two.
inline QStringList linesOf(const QString& text) { return text.split(QRegularExpression("\r\n|\n|\r")); }

// Width of the longest line; an empty text measures 0.
inline int widestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : linesOf(text)) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

class TextFit {
public:
  explicit TextFit(QWidget* window) : window_(window) {}

  std::vector<std::string> problems() {
    problems_.clear();
    // findChildren searches recursively, so nested controls are reached.
    for (QWidget* w : window_->findChildren<QWidget*>()) {
      // Hidden controls are left out: a hidden tab page keeps a stale size.
      if (w->isWindow() || !w->isVisibleTo(window_) || w->objectName().startsWith("qt_") || insideStatusBar(w)) continue;
      // checkReadable runs for every widget; after that only the first matching class check runs.
      checkReadable(w);
      if (auto* b = qobject_cast<QPushButton*>(w)) checkPushButton(b);
      else if (auto* c = qobject_cast<QCheckBox*>(w)) checkIndicatorButton(c, QStyle::SE_CheckBoxContents);
      else if (auto* r = qobject_cast<QRadioButton*>(w)) checkIndicatorButton(r, QStyle::SE_RadioButtonContents);
      else if (auto* l = qobject_cast<QLabel*>(w)) checkLabel(l);
      else if (auto* g = qobject_cast<QGroupBox*>(w)) checkGroupBox(g);
      else if (auto* box = qobject_cast<QComboBox*>(w)) checkComboBox(box);
      else if (auto* tabs = qobject_cast<QTabBar*>(w)) checkTabBar(tabs);
      else if (auto* bar = qobject_cast<QMenuBar*>(w)) checkMenuBar(bar);
    }
    return problems_;
  }

private:
  // Walks all ancestors, so controls nested anywhere inside a status bar are skipped.
  static bool insideStatusBar(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (qobject_cast<QStatusBar*>(p)) return true;
    return false;
  }

  // Falls back to the class name when no object name is set.
  static std::string nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
  }

  void report(QWidget* w, const QString& text, const std::string& why) {
    // Format: window.control "text": reason.
    problems_.push_back(nameOf(window_) + "." + nameOf(w) + " \"" + text.toStdString() + "\": " + why);
  }

  static std::string widths(int needed, int room) {
    return "needs " + std::to_string(needed) + " px, has " + std::to_string(room);
  }

  // A control must lie inside its parent, or the parent cuts it.
  void checkInsideParent(QWidget* w, const QString& text) {
    QWidget* parent = w->parentWidget();
    // geometry() is in the parent's coordinates and rect() starts at 0,0, so both sides are
    // compared in one frame.
    if (!parent || parent->rect().contains(w->geometry())) return;
    const QRect g = w->geometry();
    // right() + 1 and bottom() + 1 are the exclusive far edges: a 100-wide control at x 10 reports
    // 110 against the parent's width.
    report(w, text,
           "sticks out of " + nameOf(parent) + " (" + std::to_string(g.right() + 1) + "," +
               std::to_string(g.bottom() + 1) + " beyond " + std::to_string(parent->width()) + "x" +
               std::to_string(parent->height()) + ")");
  }

  // The text, drawn from `area` (in w's coordinates), must not run into a
  // visible sibling control.
  void checkNeighbours(QWidget* w, const QRect& area, const QString& text) {
    QWidget* parent = w->parentWidget();
    if (!parent) return;
    // Moves the area into parent coordinates, where the siblings' geometries lie; only direct
    // siblings are compared.
    const QRect drawn = area.translated(w->pos());
    for (QObject* o : parent->children()) {
      auto* other = qobject_cast<QWidget*>(o);
      if (!other || other == w || other->isWindow() || !other->isVisibleTo(window_) || !isControl(other)) continue;
      if (drawn.intersects(other->geometry()))
        report(w, text, "runs into " + nameOf(other));
    }
  }

  static bool isControl(QWidget* w) {
    // A label counts as an obstacle only when it shows text.
    if (auto* label = qobject_cast<QLabel*>(w)) return !label->text().trimmed().isEmpty();
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QListWidget*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QGroupBox*>(w);
  }

  // Captions may shrink their font to fit, but not below what reads well.
  void checkReadable(QWidget* w) {
    constexpr double SmallestPointSize = 7.0;
    // pointSizeF is -1 for fonts sized in pixels, hence the size > 0 guard.
    const double size = w->font().pointSizeF();
    auto* button = qobject_cast<QAbstractButton*>(w);
    auto* label = qobject_cast<QLabel*>(w);
    const QString text = button ? button->text() : label ? label->text() : QString();
    if (size > 0 && size < SmallestPointSize && !text.trimmed().isEmpty())
      report(w, text, "font shrunk to " + std::to_string(size).substr(0, 4) + " pt");
  }

  void checkPushButton(QPushButton* b) {
    const QString text = shownText(b->text());
    if (text.isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    // Measured against the style's contents area, inside the bevel and padding; the option gets
    // the raw text, mnemonic marks included.
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    // An icon adds its width plus 4 px of spacing to what the caption needs.
    const int iconWidth = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    const int needed = widestLine(b->fontMetrics(), text) + iconWidth;
    if (needed > room.width()) report(b, text, "caption cut, " + widths(needed, room.width()));
    checkInsideParent(b, text);
  }

  void checkIndicatorButton(QAbstractButton* b, QStyle::SubElement contents) {
    const QString text = shownText(b->text());
    if (text.isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    const QRect room = b->style()->subElementRect(contents, &option, b);
    const int needed = widestLine(b->fontMetrics(), text);
    if (needed > room.width()) report(b, text, "caption cut, " + widths(needed, room.width()));
    checkInsideParent(b, text);
    // Only the caption's span from the left edge counts, so a check box stretched across a row
    // does not run into controls right of its text.
    checkNeighbours(b, QRect(0, 0, room.left() + needed, b->height()), text);
  }

  void checkLabel(QLabel* l) {
    // Only when the label has a buddy is '&' removed from the text measured, since the shown text
    // is taken as mnemonic-free only then.
    const QString text = l->buddy() ? shownText(l->text()) : l->text();
    if (text.trimmed().isEmpty() || l->textFormat() == Qt::RichText ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
      return;
    // The margin is removed on all four sides of the contents rectangle.
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QFontMetrics metrics = l->fontMetrics();
    int neededWidth = 0, neededHeight = 0;
    if (l->wordWrap()) {
      // Wrapped text is checked by height: heightForWidth at the current width must fit the
      // label's height, and its width is taken as the whole room.
      neededHeight = l->heightForWidth(l->width());
      if (neededHeight > l->height()) report(l, text, "wrapped text cut, " + widths(neededHeight, l->height()) + " high");
      neededWidth = room.width();
    } else {
      neededWidth = widestLine(metrics, text);
      // Height of all lines together, at the font's line spacing.
      neededHeight = metrics.boundingRect(QRect(), Qt::AlignLeft, text).height();
      if (neededWidth > room.width()) report(l, text, "text cut, " + widths(neededWidth, room.width()));
      if (neededHeight > room.height()) report(l, text, "lines cut, " + widths(neededHeight, room.height()) + " high");
    }
    checkInsideParent(l, text);
    // The text's box is placed in the room by the label's alignment and clamped to the room, so
    // neighbours are tested where the text lands: 80 px of right-aligned text in a 200 px room
    // spans its last 80 px.
    const QRect drawn = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                            QSize(std::min(neededWidth, room.width()), std::min(neededHeight, room.height())),
                                            room);
    checkNeighbours(l, drawn, text);
  }

  void checkGroupBox(QGroupBox* g) {
    const QString text = shownText(g->title());
    if (text.isEmpty()) return;
    // Allowance for the frame and the title's indent, compared against the whole box width.
    constexpr int FrameAndIndent = 16;
    const int needed = g->fontMetrics().horizontalAdvance(text) + FrameAndIndent;
    if (needed > g->width()) report(g, text, "title cut, " + widths(needed, g->width()));
    checkInsideParent(g, text);
  }

  void checkComboBox(QComboBox* box) {
    // Editable combo boxes are not checked.
    if (box->isEditable()) return;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const QRect room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // Every item is measured, not only the current one, since any of them may be shown.
    for (int i = 0; i < box->count(); ++i) {
      const QString text = box->itemText(i);
      const int iconWidth = box->itemIcon(i).isNull() ? 0 : box->iconSize().width() + 4;
      const int needed = box->fontMetrics().horizontalAdvance(text) + iconWidth;
      if (needed > room.width()) report(box, text, "item cut, " + widths(needed, room.width()));
    }
    checkInsideParent(box, box->currentText());
  }

  void checkTabBar(QTabBar* tabs) {
    for (int i = 0; i < tabs->count(); ++i)
      if (!tabs->rect().contains(tabs->tabRect(i))) report(tabs, tabs->tabText(i), "tab off the bar");
  }

  void checkMenuBar(QMenuBar* bar) {
    for (QAction* action : bar->actions()) {
      if (!action->isVisible()) continue;
      const QRect item = bar->actionGeometry(action);
      // An empty geometry means the bar gave the item no place.
      if (item.isEmpty() || !bar->rect().contains(item))
        report(bar, shownText(action->text()), "menu item hidden, the bar is " + std::to_string(bar->width()) + " px");
    }
  }

  // The window that is checked; it is not owned here.
  QWidget* window_;
  std::vector<std::string> problems_;
};

}  // namespace vks::test
