#pragma once
// How a text view laid out its document: the lines of its blocks after a
// full layout.
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace vks::test {

struct LaidOutLine {
  int start;     // document position of its first character
  int length;    // characters
  qreal width;   // of its text, without trailing white space
};

// The lines of the view's block that holds a document position.
inline std::vector<LaidOutLine> linesOfBlockAt(QTextEdit& view, int position) {
  view.document()->size();  // lays out the whole document
  const QTextBlock block = view.document()->findBlock(position);
  std::vector<LaidOutLine> lines;
  const QTextLayout* layout = block.layout();
  for (int i = 0; layout && i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    lines.push_back({block.position() + line.textStart(), line.textLength(), line.naturalTextWidth()});
  }
  return lines;
}

// The lines of the whole document.
inline size_t laidOutLineCount(QTextEdit& view) {
  size_t lines = 0;
  for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
    lines += linesOfBlockAt(view, block.position()).size();
  return lines;
}

// The widest line of the whole document.
inline qreal widestLine(QTextEdit& view) {
  qreal widest = 0;
  for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
    for (const LaidOutLine& line : linesOfBlockAt(view, block.position())) widest = std::max(widest, line.width);
  return widest;
}

}  // namespace vks::test
