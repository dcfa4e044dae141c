#include "common/DescriptionText.h"

namespace vks::description {

namespace {

constexpr std::string_view ZeroWidthSpace = "\xE2\x80\x8B";
constexpr char32_t LineSeparator = 0x2028;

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

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

void breakLongWords(std::vector<rtf::Run>& runs) {
  size_t word = 0;  // characters of the current word so far, breaks taken into account
  for (auto& run : runs) {
    std::string out;
    out.reserve(run.text.size());
    for (char c : run.text) {
      const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
      if (isBlank(c)) {
        word = 0;
      } else if (!continuation) {
        if (word == LongWordCharacters) {
          out += ZeroWidthSpace;
          word -= LongWordStep;
        }
        ++word;
      }
      out += c;
    }
    run.text = std::move(out);
  }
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
    for (char c : run.text) {
      const bool crLf = c == '\n' && afterCr;
      afterCr = c == '\r';
      if (crLf) continue;  // the CR before it was the break
      if (c != '\n' && c != '\r') {
        out += c;
      } else if (++lines % LinesPerParagraph == 0) {
        out += '\n';
      } else {
        rtf::appendUtf8(out, LineSeparator);
      }
    }
    run.text = std::move(out);
  }
}

}  // namespace vks::description
