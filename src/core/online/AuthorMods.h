#pragma once
// The author centre's statements on the mods table: an author's own rows,
// the moderators' lists and activation, adding, updating and deleting rows,
// and the texts stored with them (date, size, sanitised names and links).
// An author's update and delete name the owner in their condition, so they
// can never reach another author's row.
#include <cstdint>
#include <string>
#include <vector>

#include "core/online/ModDatabase.h"
#include "core/online/MysqlClient.h"

namespace vks::online {

inline constexpr size_t MaxUploadedMods = 301;

enum class ModFilter { MyMods = 0, AllMods = 1, WaitingMods = 2 };

struct UploadedMod : ModRow {
  long long active = 0, userId = 0;
};

// At most 301 rows, newest first. executed tells whether the query ran.
std::vector<UploadedMod> loadUploadedMods(TMysqlClient& client, ModFilter filter, const std::string& userId,
                                          bool& executed);
// A row whose Name equals name byte for byte exists. executed as above.
bool modNameTaken(TMysqlClient& client, const std::string& name, bool& executed);

struct ModRowValues {
  std::string name, downLink, pictDescrLink, updatedDate, fsize;
};

// Who works in the centre.
struct CentreUser {
  std::string userId;
  bool moderator = false;
};

// Each returns "" or the reason it failed (a statement that did not run, or
// no row of this user matched).
std::string addMod(TMysqlClient& client, const CentreUser& user, const ModRowValues& values);
// An author's update stores Active 0 and keeps the owner; a moderator's sets
// active and newOwner. Both match the row's owner as listed (listedOwner).
std::string updateMod(TMysqlClient& client, const CentreUser& user, long long id, long long listedOwner,
                      const ModRowValues& values, bool active, long long newOwner);
std::string deleteMod(TMysqlClient& client, const CentreUser& user, long long id, long long listedOwner);
// Sets Active on the rows of the filter (moderators only); "" or the reason.
std::string setActiveForFilter(TMysqlClient& client, ModFilter filter, const std::string& userId, bool active);
// One more download of mod id.
std::string countTrialDownload(TMysqlClient& client, long long id);

// The local date as d.m.yyyy without leading zeros.
std::string todayText();
// Bytes in MiB rounded to hundredths (halves to even), shortest text, with
// the given decimal separator.
std::string fsizeText(uint64_t bytes, const std::string& decimalSeparator);
// The archive base name of a list item's text.
std::string archiveBaseName(const std::string& itemText);
// Sanitisers of the centre's fields.
std::string sanitizeModName(const std::string& name);
std::string sanitizeLink(const std::string& link);
// A name as stored: blanks and control characters trimmed at both ends.
std::string storedModName(const std::string& itemText);

}  // namespace vks::online
