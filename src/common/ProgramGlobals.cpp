/*
 * Returns each shared global (language file, Qt translation, text source, key state) to its start
 * value.
 */
#include "common/ProgramGlobals.h"

#include "common/KeyboardState.h"
#include "common/LangLine.h"
#include "common/QtTranslations.h"
#include "platform/texts.h"

void ResetProgramGlobals() {
  SetLanguageFile({});
  RemoveQtTranslations();
  vks::setTextSource({});
  vks::KeyboardState::clear();
}
