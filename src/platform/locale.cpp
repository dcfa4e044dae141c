/*
 * Maps POSIX locale names to Windows language ids and answers locale queries through Qt. The name
 * comes from the first non-empty locale variable and is split by splitName into language,
 * territory and modifier. languageIdForLocaleName looks those parts up in the fixed table, first
 * as "language_TERRITORY" and then as the bare language. localeInfo answers the language id and
 * code page from that id, and answers every other query from a QLocale built from the same name.
 * Each call reads the environment again, so nothing is cached.
 */
#include "platform/locale.h"

#include <QLocale>

#include <cstdlib>

namespace vks::locale {

namespace {

struct IdEntry {
  const char* name;  // "language_TERRITORY", or "language" for the language's main id
  const char* id;
};

// Windows language ids of locale names.
const IdEntry kIds[] = {
    // Languages of the interface and their neighbours
    {"uk_UA", "0422"}, {"uk", "0422"}, {"ru_RU", "0419"}, {"ru_MD", "0819"}, {"ru", "0419"},
    {"de_DE", "0407"}, {"de_CH", "0807"}, {"de_AT", "0c07"}, {"de_LU", "1007"}, {"de_LI", "1407"},
    {"de", "0407"}, {"it_IT", "0410"}, {"it_CH", "0810"}, {"it", "0410"}, {"pl_PL", "0415"},
    {"pl", "0415"}, {"cs_CZ", "0405"}, {"cs", "0405"},
    // English
    {"en_US", "0409"}, {"en_GB", "0809"}, {"en_AU", "0c09"}, {"en_CA", "1009"}, {"en_NZ", "1409"},
    {"en_IE", "1809"}, {"en_ZA", "1c09"}, {"en_JM", "2009"}, {"en_BZ", "2809"}, {"en_TT", "2c09"},
    {"en_ZW", "3009"}, {"en_PH", "3409"}, {"en_IN", "4009"}, {"en_MY", "4409"}, {"en_SG", "4809"},
    {"en", "0409"},
    // Spanish ("es_ES@traditional" is handled apart: 040a)
    {"es_ES", "0c0a"}, {"es_MX", "080a"}, {"es_GT", "100a"}, {"es_CR", "140a"}, {"es_PA", "180a"},
    {"es_DO", "1c0a"}, {"es_VE", "200a"}, {"es_CO", "240a"}, {"es_PE", "280a"}, {"es_AR", "2c0a"},
    {"es_EC", "300a"}, {"es_CL", "340a"}, {"es_UY", "380a"}, {"es_PY", "3c0a"}, {"es_BO", "400a"},
    {"es_SV", "440a"}, {"es_HN", "480a"}, {"es_NI", "4c0a"}, {"es_PR", "500a"}, {"es_US", "540a"},
    {"es", "0c0a"},
    // French, Portuguese, Dutch, Scandinavian
    {"fr_FR", "040c"}, {"fr_BE", "080c"}, {"fr_CA", "0c0c"}, {"fr_CH", "100c"}, {"fr_LU", "140c"},
    {"fr_MC", "180c"}, {"fr", "040c"}, {"pt_BR", "0416"}, {"pt_PT", "0816"}, {"pt", "0416"},
    {"nl_NL", "0413"}, {"nl_BE", "0813"}, {"nl", "0413"}, {"sv_SE", "041d"}, {"sv_FI", "081d"},
    {"sv", "041d"}, {"da_DK", "0406"}, {"da", "0406"}, {"nb_NO", "0414"}, {"nb", "0414"},
    {"no_NO", "0414"}, {"no", "0414"}, {"nn_NO", "0814"}, {"nn", "0814"}, {"fi_FI", "040b"},
    {"fi", "040b"}, {"is_IS", "040f"}, {"is", "040f"}, {"fo_FO", "0438"}, {"fo", "0438"},
    // Central and eastern Europe
    {"sk_SK", "041b"}, {"sk", "041b"}, {"sl_SI", "0424"}, {"sl", "0424"}, {"hu_HU", "040e"},
    {"hu", "040e"}, {"ro_RO", "0418"}, {"ro_MD", "0818"}, {"ro", "0418"}, {"bg_BG", "0402"},
    {"bg", "0402"}, {"be_BY", "0423"}, {"be", "0423"}, {"hr_HR", "041a"}, {"hr_BA", "101a"},
    {"hr", "041a"}, {"sr_RS", "281a"}, {"sr", "281a"}, {"bs_BA", "141a"}, {"bs", "141a"},
    {"mk_MK", "042f"}, {"mk", "042f"}, {"sq_AL", "041c"}, {"sq", "041c"}, {"el_GR", "0408"},
    {"el", "0408"}, {"lt_LT", "0427"}, {"lt", "0427"}, {"lv_LV", "0426"}, {"lv", "0426"},
    {"et_EE", "0425"}, {"et", "0425"}, {"tr_TR", "041f"}, {"tr", "041f"},
    // Western Europe, other
    {"ca_ES", "0403"}, {"ca", "0403"}, {"eu_ES", "042d"}, {"eu", "042d"}, {"gl_ES", "0456"},
    {"gl", "0456"}, {"ga_IE", "083c"}, {"ga", "083c"}, {"cy_GB", "0452"}, {"cy", "0452"},
    {"mt_MT", "043a"}, {"mt", "043a"}, {"af_ZA", "0436"}, {"af", "0436"},
    // Caucasus, Central Asia
    {"ka_GE", "0437"}, {"ka", "0437"}, {"hy_AM", "042b"}, {"hy", "042b"}, {"az_AZ", "042c"},
    {"az", "042c"}, {"kk_KZ", "043f"}, {"kk", "043f"}, {"ky_KG", "0440"}, {"ky", "0440"},
    {"uz_UZ", "0443"}, {"uz", "0443"}, {"tk_TM", "0442"}, {"tk", "0442"}, {"tg_TJ", "0428"},
    {"tg", "0428"}, {"tt_RU", "0444"}, {"tt", "0444"}, {"mn_MN", "0450"}, {"mn", "0450"},
    // Middle East
    {"ar_SA", "0401"}, {"ar_IQ", "0801"}, {"ar_EG", "0c01"}, {"ar_LY", "1001"}, {"ar_DZ", "1401"},
    {"ar_MA", "1801"}, {"ar_TN", "1c01"}, {"ar_OM", "2001"}, {"ar_YE", "2401"}, {"ar_SY", "2801"},
    {"ar_JO", "2c01"}, {"ar_LB", "3001"}, {"ar_KW", "3401"}, {"ar_AE", "3801"}, {"ar_BH", "3c01"},
    {"ar_QA", "4001"}, {"ar", "0401"}, {"he_IL", "040d"}, {"he", "040d"}, {"fa_IR", "0429"},
    {"fa", "0429"}, {"ur_PK", "0420"}, {"ur", "0420"},
    // Asia
    {"zh_CN", "0804"}, {"zh_TW", "0404"}, {"zh_HK", "0c04"}, {"zh_SG", "1004"}, {"zh_MO", "1404"},
    {"zh", "0804"}, {"ja_JP", "0411"}, {"ja", "0411"}, {"ko_KR", "0412"}, {"ko", "0412"},
    {"th_TH", "041e"}, {"th", "041e"}, {"vi_VN", "042a"}, {"vi", "042a"}, {"id_ID", "0421"},
    {"id", "0421"}, {"ms_MY", "043e"}, {"ms", "043e"}, {"fil_PH", "0464"}, {"fil", "0464"},
    {"hi_IN", "0439"}, {"hi", "0439"}, {"bn_IN", "0445"}, {"bn", "0445"}, {"ta_IN", "0449"},
    {"ta", "0449"}, {"te_IN", "044a"}, {"te", "044a"}, {"mr_IN", "044e"}, {"mr", "044e"},
    {"sw_KE", "0441"}, {"sw", "0441"},
};

// A linear scan with an exact, case-sensitive comparison, so callers must pass a lower-case
// language and an upper-case territory, as splitName produces. The first matching row wins; for
// example "pt" gives "0416".
const char* lookup(const std::string& name) {
  for (const IdEntry& e : kIds)
    if (name == e.name) return e.id;
  return nullptr;
}

// These convert ASCII letters only and do not depend on the current C locale, as tolower and
// toupper would, so bytes outside A–Z pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// A locale name split into its parts: "es_ES.UTF-8@traditional" gives
// language "es", territory "ES", modifier "traditional".
struct LocaleName {
  std::string language, territory, modifier;
  // The language is already lower-cased, so this also matches "C" and "POSIX".
  bool isC() const { return language == "c" || language == "posix"; }
};

// The '@' modifier is cut off first and then the ".codeset", so both "es_ES.UTF-8@traditional" and
// "es_ES@traditional" give "es" / "ES" / "traditional". '-' also separates the language from the
// territory, so "en-gb" gives "en" / "GB". Empty text gives three empty parts.
LocaleName splitName(const std::string& text) {
  LocaleName n;
  std::string base = text;
  size_t at = base.find('@');
  if (at != std::string::npos) {
    n.modifier = base.substr(at + 1);
    base.erase(at);
  }
  // When there is no '.', find returns npos and substr keeps the whole string.
  base = base.substr(0, base.find('.'));
  size_t sep = base.find_first_of("_-");
  for (char c : base.substr(0, sep)) n.language += lower(c);
  if (sep != std::string::npos)
    for (char c : base.substr(sep + 1)) n.territory += upper(c);
  return n;
}

// The QLocale of the system default locale; English (US) for "C".
QLocale systemQLocale() {
  // Only the language and territory reach Qt; the codeset and modifier are dropped. "C", "POSIX"
  // and names without a language give en_US rather than Qt's C locale.
  LocaleName n = splitName(systemLocaleName());
  if (n.isC() || n.language.empty()) return QLocale(QLocale::English, QLocale::UnitedStates);
  return QLocale(QString::fromStdString(n.territory.empty() ? n.language : n.language + "_" + n.territory));
}

// Qt falls back to its C locale for a name it does not recognise. Because systemQLocale never asks
// Qt for C itself, C here means an unrecognised name.
bool isKnownLocale(const QLocale& l) { return l.language() != QLocale::C; }

// The limit is measured in UTF-16 units of the QString, not in bytes of the UTF-8 result. Text
// that is too long yields an empty string rather than being truncated.
std::string fitting(const QString& text) {
  std::string s = text.toStdString();
  return size_t(text.size()) <= MaxInfoLength ? s : std::string();
}

}  // namespace

// The variables are checked in POSIX precedence order, and an empty value counts as unset.
std::string systemLocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// For example, "es_MX.UTF-8" finds "es_MX" and returns "080a". "es_XX" misses, falls back to "es"
// and returns "0c0a". "de" first tries "de_", misses, and then finds "de". An unknown language
// such as "xx" returns "".
std::string languageIdForLocaleName(const std::string& name) {
  LocaleName n = splitName(name);
  if (n.isC()) return "0409";
  if (n.language.empty()) return "";
  // The traditional sort is accepted only for Spanish of Spain, or for Spanish with no territory.
  if (n.language == "es" && (n.territory == "ES" || n.territory.empty()) && n.modifier == "traditional")
    return "040a";
  if (const char* id = lookup(n.language + "_" + n.territory)) return id;
  if (const char* id = lookup(n.language)) return id;
  return "";
}

std::string systemLanguageId() { return languageIdForLocaleName(systemLocaleName()); }

std::string decimalSeparator() { return systemQLocale().decimalPoint().toStdString(); }

std::string thousandSeparator() { return systemQLocale().groupSeparator().toStdString(); }

// A locale without a language id returns "" for every query, even the code page, which does not
// depend on the locale.
std::string localeInfo(int lcType) {
  std::string id = systemLanguageId();
  if (id.empty()) return "";
  QLocale l = systemQLocale();
  switch (lcType) {
    case LOCALE_ILANGUAGE:
      return id;
    case LOCALE_IDEFAULTANSICODEPAGE:
      return "65001";
    default:
      break;
  }
  // The queries after this point need Qt to know the locale; an unrecognised name gives "" rather
  // than the C locale's values.
  if (!isKnownLocale(l)) return "";
  switch (lcType) {
    case LOCALE_SLANGUAGE:
      return fitting(l.nativeLanguageName());
    case LOCALE_SDECIMAL:
      return fitting(l.decimalPoint());
    case LOCALE_STHOUSAND:
      return fitting(l.groupSeparator());
    case LOCALE_SENGLANGUAGE:
      return fitting(QLocale::languageToString(l.language()));
    case LOCALE_SENGCOUNTRY:
      return fitting(QLocale::territoryToString(l.territory()));
    case LOCALE_SISO639LANGNAME:
      // QLocale::name() has the form "language_TERRITORY", for example "de_DE". Field 0 is the
      // language and field 1 the territory; when the name has no '_', field 1 is empty.
      return fitting(l.name().section('_', 0, 0));
    case LOCALE_SISO3166CTRYNAME:
      return fitting(l.name().section('_', 1, 1));
    default:
      return "";
  }
}

}  // namespace vks::locale
