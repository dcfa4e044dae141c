#include "common/DescriptionText.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vks::description {

namespace {

constexpr QChar ZeroWidthSpace(0x200B);

bool isUtf16(const std::string& data, bool& bigEndian) {
  if (data.size() < 2) return false;
  bigEndian = data[0] == '\xFE' && data[1] == '\xFF';
  return bigEndian || (data[0] == '\xFF' && data[1] == '\xFE');
}

bool endsWithHighSurrogate(const std::string& data, bool bigEndian) {
  if (data.size() < 4) return false;  // the byte-order mark and one unit
  const auto high = static_cast<unsigned char>(data[data.size() - (bigEndian ? 2 : 1)]);
  return high >= 0xD8 && high <= 0xDB;
}

bool isLineBreak(QChar c) {
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == QChar(0x85) || c == QChar::LineSeparator ||
         c == QChar::ParagraphSeparator;
}

// The document takes U+FDD0 and U+FDD1 for the ends of a frame and U+FFFC for
// the place of an object; the other noncharacters are no text either. Code
// points that Qt's tables do not know yet are laid out like any character.
bool isDocumentMark(char32_t c) { return QChar::isNonCharacter(c) || c == QChar::ObjectReplacementCharacter; }

char32_t codePointAt(const QString& text, qsizetype i) {
  if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[i], text[i + 1]);
  return text[i].unicode();
}

QString withoutDocumentMarks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char32_t c = codePointAt(text, i);
    const bool pair = c > 0xFFFF;
    if (isDocumentMark(c)) {
      out += QChar(char16_t(ControlPlaceholder));
    } else {
      out += text[i];
      if (pair) out += text[i + 1];
    }
    if (pair) ++i;
  }
  return out;
}

// Offset of the first grapheme cluster that passes a bound of the layout, or
// -1. A new style begins at each of runEnds.
qsizetype layoutCut(const QString& text, const std::vector<qsizetype>& runEnds, const std::vector<bool>& clusterStart) {
  size_t breaks = 0, tabs = 0, scriptChanges = 0, styleChanges = 0;
  QChar::Script script = QChar::Script_Common;
  size_t run = 0;
  for (qsizetype start = 0; start < text.size();) {
    qsizetype end = start + 1;
    while (end < text.size() && !clusterStart[size_t(end)]) ++end;
    if (size_t(end - start) > MaxClusterUnits) return start;
    if (run < runEnds.size() && runEnds[run] <= start) {
      while (run < runEnds.size() && runEnds[run] <= start) ++run;
      if (start > 0 && ++styleChanges > MaxStyleChanges) return start;
    }
    if (isLineBreak(text[start]) && ++breaks > MaxLineBreaks) return start;  // CR LF is one cluster
    if (text[start] == '\t' && ++tabs > MaxTabs) return start;
    const QChar::Script now = QChar::script(codePointAt(text, start));
    if (now > QChar::Script_Common && now != script) {  // not Unknown, Inherited or Common
      if (script > QChar::Script_Common && ++scriptChanges > MaxScriptChanges) return start;
      script = now;
    }
    start = end;
  }
  return -1;
}

bool isBreak(QChar c) {
  return c == '\n' || c == '\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Where the layout may break a line: after every blank, and within the pieces
// between blanks that are long enough to need a break of the view's own.
std::vector<bool> lineBreakOpportunities(const QString& text) {
  const qsizetype n = text.size();
  std::vector<bool> opportunity(size_t(n) + 1, false);
  for (qsizetype piece = 0; piece < n;) {
    qsizetype end = piece;
    while (end < n && text[end] != ' ' && text[end] != '\t' && !isBreak(text[end])) ++end;
    opportunity[size_t(piece)] = true;
    if (size_t(end - piece) >= LongWordCharacters) {
      QTextBoundaryFinder lineBreaks(QTextBoundaryFinder::Line, text.constData() + piece, end - piece);
      for (qsizetype at = lineBreaks.toNextBoundary(); at > 0; at = lineBreaks.toNextBoundary())
        opportunity[size_t(piece + at)] = true;
    }
    piece = end < n ? end + 1 : n;
  }
  opportunity[size_t(n)] = true;
  return opportunity;
}

}  // namespace

void dropBrokenCharacter(std::string& head) {
  bool bigEndian = false;
  if (isUtf16(head, bigEndian)) {
    head.resize(head.size() & ~size_t(1));
    if (endsWithHighSurrogate(head, bigEndian)) head.resize(head.size() - 2);
    return;
  }
  size_t lead = head.size();
  while (lead > 0 && head.size() - lead < 4 && (static_cast<unsigned char>(head[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return;
  const auto first = static_cast<unsigned char>(head[lead - 1]);
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (head.size() - (lead - 1) < length) head.resize(lead - 1);
}

std::string showControlCharacters(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const bool c0 = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    const bool c1 = c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c0 || c1) {
      rtf::appendUtf8(out, ControlPlaceholder);
      if (c1) ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

LaidOut prepareForLayout(std::vector<rtf::Run>& runs) {
  QString text;
  std::vector<qsizetype> runEnds;
  for (const auto& run : runs) {
    text += withoutDocumentMarks(QString::fromStdString(run.text));
    runEnds.push_back(text.size());
  }
  // One pass of the boundary finder: it costs as much as the layout's own for
  // scripts that are broken into words by a dictionary.
  std::vector<bool> clusterStart(size_t(text.size()) + 1, false);
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = 0; at >= 0; at = clusters.toNextBoundary()) clusterStart[size_t(at)] = true;
  LaidOut result;
  const qsizetype cut = layoutCut(text, runEnds, clusterStart);
  result.cut = cut >= 0;
  if (result.cut) {
    size_t kept = 1;  // the runs that begin before the cut
    while (kept < runEnds.size() && runEnds[kept - 1] < cut) ++kept;
    runEnds.resize(kept);
    runs.resize(kept);
    runEnds.back() = std::min(runEnds.back(), cut);
    text.truncate(cut);
  }
  const qsizetype n = text.size();
  const std::vector<bool> opportunity = lineBreakOpportunities(text);
  // Length of the line that starts at an offset.
  auto lineLength = [&, lineEnd = qsizetype(-1)](qsizetype start) mutable {
    if (lineEnd < start) {
      lineEnd = start;
      while (lineEnd < n && !isBreak(text[lineEnd])) ++lineEnd;
    }
    return size_t(lineEnd - start);
  };

  // At most one mark every LongWordStep characters: room for all of them at
  // once, as appending grows a string by no more than it needs.
  QString out;
  out.reserve(n + n / qsizetype(LongWordStep) + 16);
  std::vector<size_t>& inserted = result.inserted;
  std::vector<qsizetype> outRunEnds;
  size_t run = 0;
  size_t word = 0;       // characters since the last line-break opportunity, inserted breaks included
  size_t paragraph = 0;  // characters of the current paragraph of the view
  size_t lines = 1;      // lines of the current paragraph of the view
  qsizetype copied = 0;  // text before it is in out
  auto copyTo = [&](qsizetype i) {
    out.append(text.constData() + copied, i - copied);
    copied = i;
  };
  auto insert = [&](qsizetype i, QChar mark) {
    copyTo(i);
    inserted.push_back(size_t(out.size()));
    out += mark;
    if (mark == '\n') paragraph = 0, lines = 1;
  };
  for (qsizetype i = 0; i < n;) {
    while (run < runEnds.size() && runEnds[run] <= i) copyTo(i), outRunEnds.push_back(out.size()), ++run;
    if (isBreak(text[i])) {
      copyTo(i);
      i += text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
      copied = i;
      const bool endParagraph = lines == LinesPerParagraph || paragraph >= ParagraphCharacters ||
                                paragraph + lineLength(i) > LongParagraphCharacters;
      if (endParagraph) {
        out += '\n';
        paragraph = 0, lines = 1;
      } else {
        out += QChar::LineSeparator;
        ++paragraph, ++lines;
      }
      word = 0;
      continue;
    }
    if (opportunity[size_t(i)]) word = 0;
    if (paragraph >= LongParagraphCharacters && opportunity[size_t(i)]) {
      insert(i, '\n');
    } else if (word >= LongWordCharacters && clusterStart[size_t(i)]) {
      insert(i, paragraph >= LongParagraphCharacters ? QChar('\n') : ZeroWidthSpace);
      word = LongWordCharacters - LongWordStep;
    }
    ++i, ++paragraph, ++word;
  }
  copyTo(n);
  while (run < runEnds.size()) outRunEnds.push_back(out.size()), ++run;
  qsizetype runStart = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    runs[k].text = out.mid(runStart, outRunEnds[k] - runStart).toStdString();
    runStart = outRunEnds[k];
  }
  return result;
}

void shortenTabRuns(std::vector<rtf::Run>& runs) {
  size_t tabs = 0;  // tabs of the current run so far
  for (auto& run : runs) {
    std::string out;
    out.reserve(run.text.size());
    for (char c : run.text) {
      tabs = c == '\t' ? tabs + 1 : 0;
      if (tabs == MaxTabRun + 1) rtf::appendUtf8(out, ControlPlaceholder);
      if (tabs <= MaxTabRun) out += c;
    }
    run.text = std::move(out);
  }
}

}  // namespace vks::description
