#include "common/DescriptionText.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vks::description {

namespace {

constexpr std::string_view ZeroWidthSpace = "\xE2\x80\x8B";
constexpr std::string_view LineSeparator = "\xE2\x80\xA8";
constexpr std::string_view ParagraphSeparator = "\xE2\x80\xA9";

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

size_t sequenceLength(char lead) {
  const auto c = static_cast<unsigned char>(lead);
  return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

// The character that starts at a byte of UTF-8 text.
std::string_view characterAt(const std::string& text, size_t at) {
  return std::string_view(text).substr(at, sequenceLength(text[at]));
}

bool isSeparator(std::string_view character) { return character == LineSeparator || character == ParagraphSeparator; }

bool isBlank(std::string_view character) {
  return character == " " || character == "\t" || character == "\n" || character == "\r" || isSeparator(character);
}

bool isLineBreak(QChar c) {
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == QChar(0x85) || c == QChar::LineSeparator ||
         c == QChar::ParagraphSeparator;
}

// No font has a glyph for them; the view takes some noncharacters for marks of its own.
bool hasNoGlyph(char32_t c) { return QChar::isNonCharacter(c) || QChar::category(c) == QChar::Other_NotAssigned; }

char32_t codePointAt(const QString& text, qsizetype i) {
  if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[i], text[i + 1]);
  return text[i].unicode();
}

QString withGlyphsOnly(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char32_t c = codePointAt(text, i);
    const bool pair = c > 0xFFFF;
    if (hasNoGlyph(c)) {
      out += QChar(char16_t(ControlPlaceholder));
    } else {
      out += text[i];
      if (pair) out += text[i + 1];
    }
    if (pair) ++i;
  }
  return out;
}

// Offset of the first grapheme cluster that passes a bound of the layout, or -1.
qsizetype layoutCut(const QString& text) {
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  size_t breaks = 0, tabs = 0, scriptChanges = 0;
  QChar::Script script = QChar::Script_Common;
  for (qsizetype start = 0; start < text.size();) {
    qsizetype end = clusters.toNextBoundary();
    if (end < 0) end = text.size();
    if (size_t(end - start) > MaxClusterUnits) return start;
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

bool boundLayoutCost(std::vector<rtf::Run>& runs) {
  QString text;
  std::vector<qsizetype> runEnds;
  for (const auto& run : runs) {
    text += withGlyphsOnly(QString::fromStdString(run.text));
    runEnds.push_back(text.size());
  }
  const qsizetype cut = layoutCut(text);
  const qsizetype shown = cut < 0 ? text.size() : cut;
  qsizetype runStart = 0;
  size_t kept = 0;
  for (; kept < runs.size() && runStart < shown; ++kept) {
    const qsizetype runEnd = std::min(runEnds[kept], shown);
    runs[kept].text = text.mid(runStart, runEnd - runStart).toStdString();
    runStart = runEnds[kept];
  }
  runs.resize(kept);
  return cut >= 0;
}

std::vector<size_t> breakLongWords(std::vector<rtf::Run>& runs) {
  std::vector<size_t> inserted;
  size_t word = 0;       // characters of the current word so far, breaks taken into account
  size_t paragraph = 0;  // characters of the current paragraph so far
  size_t offset = 0;     // UTF-16 units written so far
  auto insert = [&](std::string& out, std::string_view mark) {
    out += mark;
    inserted.push_back(offset++);
  };
  for (auto& run : runs) {
    std::string out;
    out.reserve(run.text.size());
    for (size_t i = 0; i < run.text.size();) {
      std::string_view character = characterAt(run.text, i);
      i += character.size();
      const bool blank = isBlank(character);
      if (blank) {
        word = 0;
      } else {
        if (word == LongWordCharacters) {
          const bool endParagraph = paragraph >= LongParagraphCharacters;
          insert(out, endParagraph ? "\n" : ZeroWidthSpace);
          if (endParagraph) paragraph = 0;
          word -= LongWordStep;
        }
        ++word;
      }
      // A line separator ends the paragraph instead: it looks the same.
      if (character == LineSeparator && paragraph >= ParagraphCharacters) character = "\n";
      out += character;
      offset += character.size() == 4 ? 2 : 1;
      paragraph = character == "\n" ? 0 : paragraph + 1;
      if (blank && paragraph >= LongParagraphCharacters) {
        insert(out, "\n");
        paragraph = 0;
      }
    }
    run.text = std::move(out);
  }
  return inserted;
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

void groupLines(std::vector<rtf::Run>& runs) {
  size_t lines = 0;
  bool afterCr = false;
  for (auto& run : runs) {
    std::string out;
    out.reserve(run.text.size());
    for (size_t i = 0; i < run.text.size();) {
      const std::string_view character = characterAt(run.text, i);
      i += character.size();
      const bool crLf = character == "\n" && afterCr;
      afterCr = character == "\r";
      if (crLf) continue;  // the CR before it was the break
      if (character != "\n" && character != "\r" && !isSeparator(character))
        out += character;
      else if (++lines % LinesPerParagraph == 0)
        out += '\n';
      else
        out += LineSeparator;
    }
    run.text = std::move(out);
  }
}

}  // namespace vks::description
