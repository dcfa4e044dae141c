/*
 * Start-up helpers that need no window. SwapUpdater moves a delivered updater into place and can
 * roll back, FirstMissingTool reports the first required tool file that is absent,
 * LanguageForLocale maps a system language id to a language name, and ChooseLanguage matches the
 * stored language against the language file's section names. The functions share no state, so they
 * can be called in any order.
 */
#include "launcher/StartupSteps.h"

#include <algorithm>

#include "platform/fs.h"

namespace fs = vks::fs;

void SwapUpdater(const std::string& appDir) {
  const std::string fresh = appDir + "updater.new";
  const std::string current = appDir + "vks_updater.exe";
  const std::string backup = appDir + "vks_updater.old";
  // A swap cut off between its renames left no updater: the old one comes back first.
  if (!fs::fileExists(current) && fs::fileExists(backup)) fs::renameNoReplace(backup, current);
  // When nothing new was delivered, only the recovery above runs.
  if (!fs::fileExists(fresh)) return;
  if (fs::fileExists(backup)) {
    // Setting only the archive attribute drops any others on the old backup, such as read-only,
    // before it is deleted.
    fs::setAttributes(backup, fs::AttrArchive);
    fs::deleteFile(backup);
  }
  // If the current updater cannot be moved aside, updater.new is left where it is and nothing else
  // changes.
  if (!fs::renameNoReplace(current, backup)) return;
  // If the new file cannot take the name, the backup is renamed back so an updater still exists.
  if (!fs::renameNoReplace(fresh, current)) fs::renameNoReplace(backup, current);
}

std::optional<MissingTool> FirstMissingTool(const std::string& appDir) {
  static const MissingTool tools[] = {
      {"Tools/OrvexCSV.exe", LangText{1, "File OrvexCSV.exe not found in \"Tools\" folder !"}},
      {"Tools/Quarnel.exe", LangText{2, "File Quarnel.exe not found in \"Tools\" folder !"}},
      {"Tools/OrvexTAB.exe", LangText{321, "File OrvexTAB.exe not found in \"Tools\" folder !"}},
      {"Tools/Pellwick.exe", LangText{322, "File Pellwick.exe not found in \"Tools\" folder !"}},
  };
  for (const auto& tool : tools)
    if (!fs::fileExists(appDir + tool.file)) return tool;
  return std::nullopt;
}

std::string LanguageForLocale(const std::string& languageId, const std::vector<std::string>& sections) {
  static const std::pair<const char*, const char*> named[] = {
      {"0422", "Ukrainian"}, {"0419", "Russian"}, {"0407", "German"},
      {"0410", "Italian"},   {"0415", "Polish"},  {"0405", "Czech"},
  };
  static const char* spanish[] = {"3c0a", "240a", "140a", "1c0a", "300a", "440a", "100a",
                                  "480a", "0c0a", "340a", "4c0a", "080a", "280a", "500a",
                                  "040a", "380a", "200a", "180a", "400a", "2c0a"};
  for (const auto& [id, name] : named)
    if (languageId == id) return name;
  // For Spanish ids, the last section whose name contains "Espa" wins; if there is none, an empty
  // string is returned.
  if (std::find(std::begin(spanish), std::end(spanish), languageId) != std::end(spanish)) {
    std::string last;
    for (const auto& s : sections)
      if (s.find("Espa") != std::string::npos) last = s;
    return last;
  }
  return "English";
}

LanguageChoice ChooseLanguage(const std::vector<std::string>& sections, const std::string& stored) {
  LanguageChoice c;
  for (const auto& name : sections) {
    // A "none" section sets no flag and can never become the chosen language.
    if (name == "none") continue;
    if (name == "English") c.english = true;
    if (name == "Russian") c.russian = true;
    if (name == "Ukrainian") c.ukrainian = true;
    if (name == "German") c.german = true;
    // Duplicate sections only set the same values again.
    if (name == stored) c.langName = name;
  }
  // An empty or unmatched stored name falls back to English, even when the file has no English
  // section.
  if (c.langName.empty()) c.langName = "English";
  return c;
}
