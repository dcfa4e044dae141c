#pragma once
// Start-up steps of the launcher that need no window.
#include <optional>
#include <string>
#include <vector>

// Puts a newly delivered "updater.new" in place of "vks_updater.exe",
// keeping the previous one as "vks_updater.old". A missing "vks_updater.exe"
// is first restored from "vks_updater.old". Reports nothing.
void SwapUpdater(const std::string& appDir);

#include "common/LangLine.h"

struct MissingTool {
  const char* file;  // below the launcher folder
  LangText message;
};
// The first of the four required tools that is missing, in the order they are checked.
std::optional<MissingTool> FirstMissingTool(const std::string& appDir);

// The value stored as [Main] Language for a system language id ("0407", ...)
// given the language file's section names in file order.
std::string LanguageForLocale(const std::string& languageId, const std::vector<std::string>& sections);

// Outcome of matching the stored language against the language file.
struct LanguageChoice {
  std::string langName;     // "English" when the stored language has no section
  bool english = false, russian = false, ukrainian = false, german = false;  // menu items enabled
};
LanguageChoice ChooseLanguage(const std::vector<std::string>& sections, const std::string& stored);
