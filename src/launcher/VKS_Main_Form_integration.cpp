// "Prepare game": the integration run of the ticked mods.
#include <QLabel>
#include <QScopeGuard>

#include "common/LangLine.h"
#include "core/mods/IntegrationRun.h"
#include "launcher/MainWindowRun.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/dialogs.h"

namespace mods = vks::mods;

namespace {

// This caps the problem lines added to a message. With 25 problems, the text gets the first 20 and
// then a line of three dots.
constexpr size_t ProblemsShown = 20;

// Each line goes on a new line after text, stopping at ProblemsShown. An empty list returns text
// unchanged.
std::string withLines(std::string text, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size() && i < ProblemsShown; ++i) text += "\n" + lines[i];
  if (lines.size() > ProblemsShown) text += "\n...";
  return text;
}

// This gathers the localized progress captions that the integration run shows. Each call pairs a
// language id with the English fallback used for it.
mods::IntegrationTexts integrationTexts() {
  mods::IntegrationTexts texts;
  texts.merge.integrating = GetLangLine(LangName, 7, "Integrating - \"");
  texts.merge.into = GetLangLine(LangName, 8, "\", into");
  texts.merge.extracting = GetLangLine(LangName, 9, "Extracting -");
  texts.merge.converting = GetLangLine(LangName, 307, "Converting and packing csv files");
  texts.merge.compressing = GetLangLine(LangName, 10, "Compressing -");
  texts.merge.deleting = GetLangLine(LangName, 64, "Deleting temporary files");
  texts.pleaseWait = GetLangLine(LangName, 306, "Please wait...");
  texts.noLanguage.mod = GetLangLine(LangName, 319, "Mod");
  texts.noLanguage.missing = GetLangLine(LangName, 320, "does not have translated text for your game language !");
  return texts;
}

// One message is picked in priority order: a running game beats an error, an error beats problems,
// problems beat success, and success beats the nothing-selected notice.
void showOutcome(const mods::IntegrationResult& result) {
  namespace dialogs = vks::dialogs;
  if (result.GameRunning) {
    const std::string text =
        GetLangLine(LangName, 370, "%s (process %d) is running. Close the game before you integrate mods !");
    // %d is replaced before %s, so a program name that contains %d is not altered by the second
    // replacement.
    dialogs::showError(
        replaceSub(replaceSub(text, "%d", std::to_string(result.Game.Pid)), "%s", result.Game.Program));
  } else if (!result.Error.empty()) {
    dialogs::showError(withLines(GetLangLine(LangName, 371,
                                             "The integration stopped with an error. What went into the game is "
                                             "recorded; \"Delete mods from game\" takes it out again.") +
                                     "\n" + result.Error,
                                 result.Problems));
  } else if (!result.Problems.empty()) {
    dialogs::provider().show(
        {dialogs::Kind::Warning,
         withLines(GetLangLine(LangName, 372, "Not everything went into the game; these problems came up:"),
                   result.Problems),
         ""});
  } else if (result.SomethingIntegrated) {
    dialogs::confirm(GetLangLine(LangName, 60, "Mods integrated seccussfully, you can run the game !"));
  } else {
    dialogs::confirm(GetLangLine(LangName, 61, "You must select, at least one mod to install it !"));
  }
}

}  // namespace

void TVKS_Main_Form::Button1Click() {
  TMainWindowRun run(*this);
  // When TMainWindowRun refuses, the click does nothing: no settings are read and no hooks are
  // set.
  if (run.Refused()) return;
  mods::IntegrationSettings settings;
  settings.AppDir = AppDir;
  settings.GameDir = GameDir;
  settings.SaveGamesDir = SaveGamesDir;
  settings.GameExe = LauncherIni->readString("PatchSettings", "Patch", "");
  settings.SavWorker = LauncherIni->readString("Main", "SavWorker", "Off") == "On";
  settings.texts = integrationTexts();
  std::vector<int> itemOf;  // list item of each ticked mod
  // Only rows that also have a ModDir entry are considered. substr(1) drops the first character of
  // the item text, leaving the mod name.
  for (int i = 0; i < CheckListBox1->count() && size_t(i) < ModDir.size(); ++i) {
    if (!CheckListBox1->checked(i)) continue;
    settings.Mods.push_back({CheckListBox1->itemText(i).substr(1), ModDir[i]});
    // itemOf[k] is the list row of settings.Mods[k]. With rows 0 and 3 ticked it holds {0, 3}, so
    // NoLanguage with index 1 unticks row 3.
    itemOf.push_back(i);
  }

  // The run takes every step; the window shows them.
  mods::IntegrationHooks hooks;
  // Removing the previous mods marks the integration as running and clears LastRemovalFinished.
  // ShowRemovalOutcome sets that flag again through the Removed hook.
  hooks.Removing = [this] {
    IntegrationRunning = true;
    LastRemovalFinished = false;
    Label4->show();
    Label4->repaint();
  };
  hooks.Removed = [this](const mods::RemovalResult& removed) { ShowRemovalOutcome(removed); };
  hooks.NoLanguage = [this, &itemOf](size_t index, const std::string& message) {
    vks::dialogs::showMessage(message);
    CheckListBox1->setChecked(itemOf[index], false);
  };
  hooks.Parking = [this] {
    Label4->show();
    Label4->repaint();
  };
  hooks.Parked = [this](const mods::ParkingResult& parked) { ShowParkingOutcome(parked); };

  Label4->show();
  Label4->repaint();
  // The guard resets the running flag, the mod-name label and the status text on every exit from
  // this function, including an exception thrown by the run.
  const auto endOfRun = qScopeGuard([this] {
    IntegrationRunning = false;
    Label6->setText("NameModDuringIntegrating");
    StatusBar1->setSimpleText(::GetLangLine(LangName, 6, "Ready"));
  });
  const mods::IntegrationResult result = mods::RunIntegration(settings, run, hooks);
  showOutcome(result);
}
