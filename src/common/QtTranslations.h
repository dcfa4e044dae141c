#pragma once
// Qt's own texts (standard buttons, file and folder dialogs) in the
// interface language.
#include <QString>

#include <string>

// The folder Qt's translation catalogues were installed into.
QString QtTranslationsFolder();

// Installs Qt's translation for the language of the language file's section
// langName in place of the one installed before. English, a language Qt has
// no catalogue for, or a missing catalogue leave Qt's English texts; returns
// whether a catalogue was installed.
bool UseQtTranslations(const std::string& langName, const QString& folder = QtTranslationsFolder());

// Removes the translation installed last: Qt's English texts again.
void RemoveQtTranslations();
