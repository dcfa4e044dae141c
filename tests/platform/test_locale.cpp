/*
 * Checks how locale names map to language ids and locale information. The locale is chosen from
 * LC_ALL, LC_MESSAGES and LANG, in that order of priority. Locale names may include code sets,
 * modifiers, mixed letter case or hyphens. An unknown territory falls back to the language's
 * default id. Number separators and other information are read for a given locale, and the result
 * is empty for unknown names, unknown types or values that are too long. The fixture clears the
 * three variables before each test and restores them afterwards.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace loc = vks::locale;

namespace {

// Sets the three locale variables for one test and restores them afterwards.
class LocaleEnv : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(name);
      // nullopt marks a variable that was unset, so teardown can unset it again rather than set it
      // to an empty string.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // Setting or unsetting happens inside a conditional expression, so each saved variable returns
    // to its exact earlier state.
    for (const auto& [name, value] : saved_)
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(Locale, LanguageIdsOfLocaleNames) {
  // Each pair is a locale name and the id string expected for it. An empty id means the name is
  // not recognised.
  const std::pair<const char*, const char*> cases[] = {
      {"uk_UA", "0422"}, {"ru_RU", "0419"}, {"de_DE", "0407"}, {"de_AT", "0c07"}, {"de_CH", "0807"},
      {"it_IT", "0410"}, {"pl_PL", "0415"}, {"cs_CZ", "0405"}, {"en_US", "0409"}, {"en_GB", "0809"},
      {"fr_FR", "040c"},
      // Every Spanish id the language choice knows
      {"es_ES", "0c0a"}, {"es_ES@traditional", "040a"}, {"es_MX", "080a"}, {"es_AR", "2c0a"},
      {"es_CL", "340a"}, {"es_CO", "240a"}, {"es_PE", "280a"}, {"es_VE", "200a"}, {"es_EC", "300a"},
      {"es_UY", "380a"}, {"es_PY", "3c0a"}, {"es_BO", "400a"}, {"es_SV", "440a"}, {"es_HN", "480a"},
      {"es_NI", "4c0a"}, {"es_PR", "500a"}, {"es_GT", "100a"}, {"es_CR", "140a"}, {"es_PA", "180a"},
      {"es_DO", "1c0a"},
      // Code sets, modifiers, letter case and separators
      {"de_DE.UTF-8", "0407"}, {"de_DE.ISO-8859-15@euro", "0407"}, {"es_MX.utf8", "080a"},
      {"DE_de", "0407"}, {"pt-BR", "0416"}, {"pt_PT.UTF-8", "0816"},
      // Language only, or a territory the table does not know
      {"es", "0c0a"}, {"de", "0407"}, {"es_XX", "0c0a"}, {"ru_UA", "0419"}, {"uk", "0422"},
      // C locale and unknown names
      {"C", "0409"}, {"POSIX", "0409"}, {"C.UTF-8", "0409"}, {"xx_YY", ""}, {"", ""}, {"_DE", ""},
  };
  // The name is streamed into any failure message, so a failing row can be identified within the
  // loop.
  for (const auto& [name, id] : cases) EXPECT_EQ(loc::languageIdForLocaleName(name), id) << name;
}

TEST_F(LocaleEnv, FirstSetVariableWins) {
  // With all three variables unset, the name falls back to "C", which maps to the same id as
  // en_US.
  EXPECT_EQ(loc::systemLocaleName(), "C");
  EXPECT_EQ(loc::systemLanguageId(), "0409");
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(loc::systemLanguageId(), "0407");
  // LC_MESSAGES outranks LANG, so the Mexican Spanish id replaces the German one.
  setenv("LC_MESSAGES", "es_MX.UTF-8", 1);
  EXPECT_EQ(loc::systemLanguageId(), "080a");
  setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(loc::systemLanguageId(), "080a");
  setenv("LC_ALL", "uk_UA.UTF-8", 1);
  EXPECT_EQ(loc::systemLanguageId(), "0422");
  EXPECT_EQ(loc::localeInfo(loc::LOCALE_ILANGUAGE), "0422");
  // An unknown locale name gives an empty result, even though LC_ALL is set.
  setenv("LC_ALL", "tlh_QO", 1);  // unknown: the locale query fails
  EXPECT_EQ(loc::localeInfo(loc::LOCALE_ILANGUAGE), "");
}

TEST_F(LocaleEnv, NumberFormatAndOtherInformation) {
  struct Case {
    const char* locale;
    const char* decimal;
    const char* thousand;
    const char* english;
    const char* iso639;
    const char* iso3166;
  } cases[] = {
      {"de_DE.UTF-8", ",", ".", "German", "de", "DE"},
      {"en_US.UTF-8", ".", ",", "English", "en", "US"},
      {"C", ".", ",", "English", "en", "US"},
      {"es_MX.UTF-8", ".", ",", "Spanish", "es", "MX"},
  };
  for (const Case& c : cases) {
    // Only LANG is set here. The fixture has cleared the other two, so LANG decides each case.
    setenv("LANG", c.locale, 1);
    EXPECT_EQ(loc::decimalSeparator(), c.decimal) << c.locale;
    EXPECT_EQ(loc::thousandSeparator(), c.thousand) << c.locale;
    EXPECT_EQ(loc::localeInfo(loc::LOCALE_SDECIMAL), c.decimal) << c.locale;
    EXPECT_EQ(loc::localeInfo(loc::LOCALE_SENGLANGUAGE), c.english) << c.locale;
    EXPECT_EQ(loc::localeInfo(loc::LOCALE_SISO639LANGNAME), c.iso639) << c.locale;
    EXPECT_EQ(loc::localeInfo(loc::LOCALE_SISO3166CTRYNAME), c.iso3166) << c.locale;
  }
  setenv("LANG", "de_DE", 1);
  // 0x7777 is not a known information type, so the result is empty.
  EXPECT_EQ(loc::localeInfo(0x7777), "");  // unknown type
  EXPECT_EQ(loc::localeInfo(loc::LOCALE_IDEFAULTANSICODEPAGE), "65001");
  // Information longer than 18 characters does not fit the caller's buffer.
  setenv("LANG", "en_TT", 1);
  // The territory is known to the table, so the locale name resolves. The empty result below comes
  // only from the value's length.
  EXPECT_EQ(loc::languageIdForLocaleName("en_TT"), "2c09");
  EXPECT_EQ(loc::localeInfo(loc::LOCALE_SENGCOUNTRY), "");  // "Trinidad and Tobago", 19 characters
}

}  // namespace
