/*
 * Runs update recovery on the launcher folder and shows an error box with the reason only when
 * recovery reports Failed.
 */
#include "common/UpdateRecovery.h"

#include "common/LangLine.h"
#include "core/web/UpdateApply.h"
#include "platform/dialogs.h"

void RecoverCutOffUpdate(const std::string& dir, const std::string& language) {
  std::string why;
  // Any other outcome needs no message.
  if (vks::web::recoverUpdate(dir, &why) != vks::web::Recovery::Failed) return;
  vks::dialogs::showError(GetLangLine(language, 425,
                                      "An update that was cut off could not be finished; the next start tries "
                                      "again. Reason:") +
                          " " + why);
}
