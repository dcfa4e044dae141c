/*
 * Turns numbers, attribute bits and FILETIME values into the viewer's display text. parseGrouping
 * turns a grouping text into group sizes counted from the right, which FormatGroupedNumber then
 * applies. The one-argument form takes the separator and grouping from the current Qt locale and
 * caches them per thread. Times are converted to a UTC date by integer arithmetic alone.
 */
#include "core/pak/PakText.h"

#include <QLocale>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "core/pak/PakFormat.h"

namespace vks::pak {

namespace {

// The group sizes of a grouping text, from the right: "3;2;0" gives
// {3, 2} with the last one repeating; a text that does not end in 0 groups
// only as far as it goes ("3" gives a single group of three).
void parseGrouping(const std::string& grouping, std::vector<int>& sizes, bool& repeatLast) {
  sizes.clear();
  repeatLast = false;
  size_t pos = 0;
  // Empty text yields one empty part that parses to 0 with no size before it, so nothing is
  // grouped.
  while (pos <= grouping.size()) {
    size_t semi = grouping.find(';', pos);
    std::string part = grouping.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    int value = 0;
    for (char c : part)
      if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    if (value == 0) {
      repeatLast = !sizes.empty();
      break;
    }
    sizes.push_back(value);
    if (semi == std::string::npos) break;
    pos = semi + 1;
  }
}

}  // namespace

std::string FormatGroupedNumber(const std::string& Digits, const std::string& Separator, const std::string& Grouping) {
  // Anything but a run of ASCII digits comes back as given, including text with a sign or a
  // separator.
  if (Digits.empty() || Digits.find_first_not_of("0123456789") != std::string::npos) return Digits;
  // Leading zeros are dropped but one digit always stays: "00123" gives "123" and "000" gives "0".
  const std::string_view digits = std::string_view(Digits).substr(std::min(Digits.find_first_not_of('0'), Digits.size() - 1));
  std::vector<int> sizes;
  bool repeat = false;
  parseGrouping(Grouping, sizes, repeat);
  // The length of the leftmost group; the groups after it follow the sizes
  // from the right.
  size_t groups = 0;
  size_t rest = digits.size();
  // For "1234567" with "3;2;0", rest 7 drops 3 and then 2. The repeated 2 is not less than the 2
  // left, so rest stays 2, groups is 2 and the leftmost group is "12".
  while (rest > 0 && (groups < sizes.size() || (repeat && !sizes.empty()))) {
    const size_t size = size_t(groups < sizes.size() ? sizes[groups] : sizes.back());
    if (rest <= size) break;
    rest -= size;
    ++groups;
  }
  std::string out;
  out.reserve(digits.size() + groups * Separator.size());
  out.append(digits.substr(0, rest));
  size_t at = rest;
  // g counts down, so sizes are applied from the leftmost group inward: "12", then ",34", then
  // ",567".
  for (size_t g = groups; g-- > 0;) {
    const size_t size = size_t(g < sizes.size() ? sizes[g] : sizes.back());
    out += Separator;
    out.append(digits.substr(at, size));
    at += size;
  }
  return out;
}

namespace {

struct LocaleGrouping {
  QLocale locale;
  std::string separator;
  std::string grouping;
};

// On "1,23,45,67,890" the last part is 3 long and the one before it 2, giving "3;2;0".
// "1,234,567,890" keeps "3;0". A sample with no separator in it means no grouping.
LocaleGrouping groupingOf(const QLocale& locale) {
  QString sep = locale.groupSeparator();
  // Qt does not expose the group sizes; read them off a formatted number.
  QString sample = locale.toString(qlonglong(1234567890));
  std::string grouping = "3;0";
  if (!sep.isEmpty()) {
    QStringList groups = sample.split(sep);
    if (groups.size() <= 1) {
      grouping = "0";
    } else if (groups.size() >= 3 && groups.at(groups.size() - 2).size() != groups.last().size()) {
      grouping = std::to_string(groups.last().size()) + ";" + std::to_string(groups.at(groups.size() - 2).size()) + ";0";
    }
  } else {
    grouping = "0";
  }
  return {locale, sep.toStdString(), grouping};
}

// Read off the locale once while it stays the same: a list formats a number per row.
const LocaleGrouping& currentGrouping() {
  // thread_local keeps one cache per thread without a lock. The cache is rebuilt whenever the
  // default QLocale differs from the stored one.
  thread_local std::optional<LocaleGrouping> cached;
  const QLocale locale;
  if (!cached || cached->locale != locale) cached = groupingOf(locale);
  return *cached;
}

}  // namespace

std::string FormatGroupedNumber(const std::string& Digits) {
  const LocaleGrouping& grouping = currentGrouping();
  std::string out = FormatGroupedNumber(Digits, grouping.separator, grouping.grouping);
  return out.empty() ? Digits : out;
}

std::string AttributesToText(uint32_t Value) {
  using namespace format;
  // Letters follow this table's order, not bit order. AttrEncrypted has no letter, so 0x20000 |
  // 0x4000 reads "P $00004000".
  static const struct {
    uint32_t bit;
    const char* letter;
  } letters[] = {
      {AttrDeleted, "-"},    {AttrPacked, "P"},     {AttrDirectory, "D"}, {AttrStoreUncompressed, "M"},
      {AttrReadOnly, "R"},   {AttrHidden, "H"},     {AttrSystem, "S"},    {AttrArchive, "A"},
      {AttrCompressed, "C"}, {AttrNotContentIndexed, "N"}, {AttrNormal, "*"},
  };
  std::string out;
  uint32_t named = 0;
  for (const auto& l : letters) {
    named |= l.bit;
    if (Value & l.bit) out += l.letter;
  }
  uint32_t rest = Value & ~named;
  if (rest) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", rest);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

std::string FileTimeToText(uint64_t Time) {
  if (Time == 0) return "<none>";
  if (Time >= 0x8000000000000000ull) return "<invalid>";
  uint64_t ms = Time / 10000;
  uint64_t days = ms / 86400000;
  uint64_t msOfDay = ms % 86400000;
  // Civil date: 1600-03-01 starts a 400-year cycle, 1601-01-01 is its day 306.
  int64_t z = int64_t(days) + 306;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400 + 1600;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // Months count from March, so January and February (mp 10 and 11) fall in the next year. Days 0
  // traces as z 306, yoe 0, doy 306, mp 10, d 1, m 1, y 1601.
  if (m <= 2) ++y;
  char buf[64];
  // After the comma come milliseconds; the finer 100 ns units are dropped.
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02llu:%02llu:%02llu,%03llu", (long long)y, (long long)m,
                (long long)d, (unsigned long long)(msOfDay / 3600000), (unsigned long long)(msOfDay / 60000 % 60),
                (unsigned long long)(msOfDay / 1000 % 60), (unsigned long long)(msOfDay % 1000));
  return buf;
}

}  // namespace vks::pak
