#pragma once
// The start of either program after an update of the launcher folder was cut off.
#include <string>

// Finishes or undoes an update of the launcher folder dir that was cut off;
// when neither can be done, says why in an error box in language (the
// section of the language file; the next start tries again).
void RecoverCutOffUpdate(const std::string& dir, const std::string& language);
