/*
 * Parses arbitrary text as a launch journal and checks three things: every entry names only the
 * allowed store, key, value and type; writing the entries with journalText and parsing again gives
 * the same list; and a value that the registry query reader reports present has a type starting
 * with "REG_".
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/mods/GameLaunch.h"

using namespace vks::mods;

namespace {

bool allowed(const JournalEntry& e) {
  const bool store = e.store == "launcher" || e.store == "runner";
  const bool key = e.key == ShellFoldersKey || e.key == UserShellFoldersKey;
  const bool value = e.value == PersonalValue || e.value == SavedGamesValue;
  const bool type = !e.before.present || e.before.type == PlainStringType || e.before.type == ExpandStringType;
  return store && key && value && type;
}

// Compares the entries in order, field by field, and fails at once on a size difference.
bool sameEntries(const std::vector<JournalEntry>& a, const std::vector<JournalEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].store != b[i].store || a[i].key != b[i].key || a[i].value != b[i].value || !(a[i].before == b[i].before))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto entries = parseJournal(text);
  for (const auto& e : entries)
    if (!allowed(e)) std::abort();
  // Texts that hold line breaks are escaped: a round trip keeps every entry.
  if (!sameEntries(parseJournal(journalText(entries)), entries)) std::abort();
  const RegistryValue value = parseRegQuery(text, PersonalValue);
  if (value.present && value.type.rfind("REG_", 0) != 0) std::abort();
  return 0;
}
