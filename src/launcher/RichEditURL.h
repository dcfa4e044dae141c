#pragma once
// A rich text view that shows web addresses in its text as links by itself
// and reports a left mouse press on one through OnURLClick, also when it is
// read-only. Mod descriptions are shown in it.
#include <functional>
#include <string>
#include <vector>

#include <QTextBlock>
#include <QTextEdit>

#include "core/web/WebAddresses.h"

class TRichEditURL;

using TURLClickEvent = std::function<void(TRichEditURL* Sender, const std::string& URL)>;

class TRichEditURL : public QTextEdit {
  Q_OBJECT
public:
  explicit TRichEditURL(QWidget* parent = nullptr);

  TURLClickEvent OnURLClick;

  // Calls OnURLClick(this, URL) when it is bound.
  void DoURLClick(const std::string& URL);

  // Shows a description file: ".txt" files as plain text; other files as rich
  // text when they hold rich text ("{\rtf"), else as plain text. Plain text is
  // UTF-8 (or UTF-16 with a byte-order mark). Control characters other than
  // TAB, CR and LF are shown as U+FFFD, and a word of more than a thousand
  // characters can break between its clusters after them; those breaks are
  // for the layout only: addresses are found, and copies made, in the text
  // as read. Only the first MaxDescriptionBytes are read, and only what lays
  // out within the bounds of vks::description (line breaks, grapheme
  // clusters, changes of script and style) is shown: a longer
  // description is shown cut, with a note that says so; an address that runs
  // to the cut is no link. Emits descriptionLoaded once per file read. False
  // when the file cannot be read.
  bool LoadFromFile(const std::string& path);
  static constexpr size_t MaxDescriptionBytes = 1 << 20;

  // The text of the document, or of its characters [start, end), as it was
  // read: without the breaks the view put in for its layout, line breaks as
  // LF.
  std::string TextAsRead() const;
  QString textAsRead(int start, int end) const;

  // Marks the first MaxLinks web addresses of the document as links (it runs
  // by itself whenever the text changes); the others stay plain text.
  void detectLinks();
  static constexpr int MaxLinks = 2000;

  // Character range [start, end) of the link at a position of the document,
  // or {-1, -1} when there is none.
  std::pair<int, int> linkRangeAt(int position) const;

  // Says again in the language of the moment that the description was cut.
  void RetranslateCutNote();

  enum class Cut { None, AtReadBound, AtLayoutBound };

signals:
  void descriptionLoaded();

protected:
  // A copy holds the selected text as read.
  QMimeData* createMimeDataFromSelection() const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  int characterAt(const QPoint& viewportPos) const;
  void detectLinksInBlock(const QTextBlock& block);

  bool detecting_ = false;
  bool loading_ = false;
  // Document positions of the zero-width spaces LoadFromFile put into long
  // words, ascending; cleared by any other change of the text.
  std::vector<int> layoutBreaks_;
  Cut cut_ = Cut::None;
  int noteStart_ = -1;  // document position of the note that the description was cut
  int linksLeft_ = 0;  // links the running detection may still mark
  bool handCursor_ = false;
  QCursor savedCursor_;
};
