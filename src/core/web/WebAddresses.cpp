#include "core/web/WebAddresses.h"

#include <QRegularExpression>

namespace vks::links {

namespace {

bool inAddress(char32_t c) {
  if (c < 0x80) return c > ' ' && c < 0x7F && c != '<' && c != '>' && c != '"';
  switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_Other:
      return false;
    default:
      return !QChar::isSpace(c);
  }
}

// The code point that ends at position end (exclusive), and its length.
char32_t codePointBefore(const QString& text, int end, int& length) {
  const QChar low = text[end - 1];
  if (low.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
    length = 2;
    return QChar::surrogateToUcs4(text[end - 2], low);
  }
  length = 1;
  return low.unicode();
}

// End of the characters from start on that an address runs through.
int runEnd(const QString& text, int start) {
  int end = start;
  while (end < text.size()) {
    const QChar c = text[end];
    if (c.isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) {
      if (!inAddress(QChar::surrogateToUcs4(c, text[end + 1]))) break;
      end += 2;
    } else {
      if (!inAddress(c.unicode())) break;
      ++end;
    }
  }
  return end;
}

// Drops the punctuation that ends a sentence from the end of [start, end), and
// a closing bracket only when the address opened fewer. The brackets are
// counted once, so that a long tail of them is dropped in linear time.
int withoutTrailingPunctuation(const QString& text, int start, int end) {
  const QStringView run = QStringView(text).mid(start, end - start);
  qsizetype round = run.count(u'(') - run.count(u')'), square = run.count(u'[') - run.count(u']');
  while (end > start) {
    const QChar last = text[end - 1];
    if (last == u')' && round < 0) ++round;
    else if (last == u']' && square < 0) ++square;
    else if (!QStringView(u".,;:!?'").contains(last)) break;
    --end;
  }
  return end;
}

}  // namespace

int addressEnd(const QString& text, int start) {
  return withoutTrailingPunctuation(text, start, runEnd(text, start));
}

std::vector<Found> findAddresses(const QString& text) {
  // An address begins after a character that is no part of a word, or after
  // text of a script written without blanks between words.
  static const QRegularExpression scheme(
      R"((?:(?<![\p{L}\p{N}\p{M}_@.\-/:])|(?<=[\p{Han}\p{Hiragana}\p{Katakana}\x{30FC}\p{Hangul}\p{Thai}\p{Lao}\p{Khmer}\p{Myanmar}])))"
      R"((?:(?:https?|ftp)://|www\.|mailto:))",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  std::vector<Found> found;
  qsizetype from = 0;
  for (QRegularExpressionMatch match = scheme.match(text); match.hasMatch(); match = scheme.match(text, from)) {
    const int start = static_cast<int>(match.capturedStart(0)), afterScheme = static_cast<int>(match.capturedEnd(0));
    const int run = runEnd(text, afterScheme);
    const int end = withoutTrailingPunctuation(text, start, run);
    if (end > afterScheme) found.push_back({start, end - start});
    from = std::max(run, afterScheme);
  }
  return found;
}

int openAddressStart(const QString& text) {
  int start = static_cast<int>(text.size()), length = 0;
  while (start > 0 && inAddress(codePointBefore(text, start, length))) start -= length;
  return start;
}

std::string addressAt(const std::string& text, size_t start) {
  const QString rest = QString::fromUtf8(text.data() + std::min(start, text.size()),
                                         static_cast<qsizetype>(text.size() - std::min(start, text.size())));
  return rest.left(addressEnd(rest, 0)).toStdString();
}

}  // namespace vks::links
