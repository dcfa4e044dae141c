/*
 * Keeps at most one Qt translator installed at a time, tracked by a guarded pointer.
 * UseQtTranslations first removes the previous one, then loads Qt's catalogue for the language
 * mapped from the section name. RemoveQtTranslations undoes it.
 */
#include "common/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// QPointer becomes null when the translator is deleted, whether here or with its parent
// application. That lets RemoveQtTranslations run any number of times.
QPointer<QTranslator> g_installed;

// Only these three section names have a catalogue code. Any other name gives an empty code, which
// leaves Qt's English texts.
QString qtLanguageCode(const std::string& langName) {
  if (langName == "German") return "de";
  if (langName == "Russian") return "ru";
  if (langName == "Ukrainian") return "uk";
  return {};
}

}  // namespace

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

void RemoveQtTranslations() {
  if (!g_installed) return;
  QCoreApplication::removeTranslator(g_installed);
  delete g_installed;
}

bool UseQtTranslations(const std::string& langName, const QString& folder) {
  RemoveQtTranslations();
  const QString code = qtLanguageCode(langName);
  if (code.isEmpty()) return false;
  auto* translator = new QTranslator(QCoreApplication::instance());
  // qt_<code> names the catalogues of every Qt module; qtbase alone is enough.
  if (!translator->load("qt_" + code, folder) && !translator->load("qtbase_" + code, folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  g_installed = translator;
  return true;
}
