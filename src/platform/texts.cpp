/*
 * Keeps the installed lookup in one function-local static, which lang consults, returning the
 * default while it is empty.
 */
#include "platform/texts.h"

#include <utility>

namespace vks {

namespace {
TextSource& installedSource() {
  static TextSource source;
  return source;
}
}  // namespace

void setTextSource(TextSource source) { installedSource() = std::move(source); }

std::string lang(int id, const std::string& def) {
  const TextSource& source = installedSource();
  return source ? source(id, def) : def;
}

std::string fillText(const std::string& text, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  size_t from = 0;
  // Stops when either runs out: "%s of %s" with {"3"} gives "3 of %s", and extra values are
  // dropped.
  for (size_t at = text.find("%s"); at != std::string::npos && next != values.end(); at = text.find("%s", from)) {
    out.append(text, from, at - from).append(*next++);
    from = at + 2;
  }
  return out.append(text, from);
}

}  // namespace vks
