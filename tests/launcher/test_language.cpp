// The interface language: menu items, caption set and the language window.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "LauncherFixture.h"
#include "common/QtTranslations.h"
#include "launcher/LangManagerForm.h"
#include "platform/ini.h"

using namespace vks::test;

namespace {
// Four sections in file order, including one named "none". German writes #NL# inside a caption,
// which the tests expect to appear as a CR LF line break. Only German has id 304, a forum line
// containing an address; the tests expect Label7 to get a pointing-hand cursor with it and an
// arrow without it. Only English has id 98, and Klingon has nothing but id 91.
const char* kLanguages =
    "[English]\r\n89=Close\r\n98=Quit\r\n91=Pick your mods:\r\n6=Ready\r\n"
    "[none]\r\n91=never\r\n"
    "[German]\r\n89=Schließen\r\n91=Wähle deine Mods:#NL#jetzt\r\n6=Bereit\r\n304=Forum: www.zandrel-mods.net/de hier\r\n"
    "[Klingon]\r\n91=tlhIngan\r\n";
}

class LanguageTest : public LauncherTest {
protected:
  // Writes Languages.ini and the stored choice before any start(), so the launcher reads both when
  // it comes up.
  void prepareLanguages(const std::string& stored) {
    prepare();
    tmp.write("launcher/Languages.ini", kLanguages);
    vks::ini::writeString(launcher.dir + "vks.ini", "Main", "Language", stored);
  }
};

// LangList keeps the section order of the file, "none" included. A menu item is enabled only when
// its section exists, so Russian and Ukrainian stay off here.
TEST_F(LanguageTest, StoredLanguageAndMenuItems) {
  prepareLanguages("German");
  auto* f = start();
  EXPECT_EQ(LangName, "German");
  EXPECT_EQ(LangList, (std::vector<std::string>{"English", "none", "German", "Klingon"}));
  EXPECT_TRUE(f->English1->isEnabled());
  EXPECT_TRUE(f->Deutch1->isEnabled());
  EXPECT_FALSE(f->Russian1->isEnabled());
  EXPECT_FALSE(f->Ukrainian1->isEnabled());
  EXPECT_EQ(f->Label1->text().toStdString(), "Wähle deine Mods:\r\njetzt");
  EXPECT_EQ(f->Label7->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(f->StatusBar1->simpleText(), "Bereit");
}

TEST_F(LanguageTest, UnknownStoredLanguageRunsInEnglishAndKeepsTheValue) {
  prepareLanguages("Italian");
  auto* f = start();
  EXPECT_EQ(LangName, "English");
  EXPECT_EQ(ini("Main", "Language"), "Italian");
  EXPECT_EQ(f->Label1->text().toStdString(), "Pick your mods:");
  EXPECT_EQ(f->Label7->cursor().shape(), Qt::ArrowCursor);
}

// Storing "none" counts as no choice, so the locale decides what gets written. Italian is stored
// even though it has no section, and Spanish stores an empty string. Application->Reset() lets
// start() run again on each pass.
TEST_F(LanguageTest, LocaleDecidesWhenNothingIsStored) {
  struct Case {
    const char* locale;
    const char* stored;
  } cases[] = {{"de_DE.UTF-8", "German"}, {"it_IT.UTF-8", "Italian"}, {"es_MX.UTF-8", ""}, {"en_US.UTF-8", "English"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    prepareLanguages("none");
    setenv("LC_ALL", c.locale, 1);
    Application->Reset();
    start();
    EXPECT_EQ(ini("Main", "Language"), c.stored);
  }
  unsetenv("LC_ALL");
}

// German has no id 98, so Exit1 takes id 89 there. After switching back to English, Exit1 shows id
// 98 and Button6 shows id 89.
TEST_F(LanguageTest, MenuItemsSwitchAndStore) {
  prepareLanguages("English");
  auto* f = start();
  f->Deutch1->trigger();
  EXPECT_EQ(LangName, "German");
  EXPECT_EQ(ini("Main", "Language"), "German");
  EXPECT_EQ(f->Label1->text().toStdString(), "Wähle deine Mods:\r\njetzt");
  EXPECT_EQ(f->Exit1->text().toStdString(), "Schließen");
  EXPECT_EQ(f->StatusBar1->simpleText(), "Bereit");
  f->English1->trigger();
  EXPECT_EQ(ini("Main", "Language"), "English");
  EXPECT_EQ(f->Exit1->text().toStdString(), "Quit");  // the English item uses id 98 for the second row
  EXPECT_EQ(f->Button6->text().toStdString(), "Close");
}

// The window gives each section a leading space and leaves out "none", so German is row 1. Klingon
// lacks the id for Label2, which therefore keeps its built-in text.
TEST_F(LanguageTest, WindowListsSectionsButNoneAndSelectsStored) {
  prepareLanguages("German");
  start();
  TLang_Manager_form window(form.get());
  std::vector<std::string> items;
  for (int i = 0; i < window.ListBox1->count(); ++i) items.push_back(window.ListBox1->item(i)->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{" English", " German", " Klingon"}));
  EXPECT_EQ(window.ListBox1->currentRow(), 1);
  window.ListBox1->setCurrentRow(2);
  window.Button1->click();
  EXPECT_EQ(LangName, "Klingon");
  EXPECT_EQ(ini("Main", "Language"), "Klingon");
  EXPECT_EQ(form->Label1->text().toStdString(), "tlhIngan");
  EXPECT_EQ(form->Label2->text().toStdString(), "Example Picture :");
}

// With no row selected, OK stores an empty language, and Label1 goes back to its built-in text.
TEST_F(LanguageTest, WindowOkWithoutSelectionStoresEmptyLanguage) {
  prepareLanguages("German");
  start();
  TLang_Manager_form window(form.get());
  window.ListBox1->clearSelection();
  window.Button1->click();
  EXPECT_EQ(LangName, "");
  EXPECT_EQ(ini("Main", "Language"), "");
  EXPECT_EQ(form->Label1->text().toStdString(), "Select Mods what you want to play :");
}

namespace {
// The text Qt gives a message box's Yes and No buttons.
std::string yesNoTexts() {
  // Builds a throwaway box and reads the button texts that the installed Qt translation gives it.
  QMessageBox box(QMessageBox::Question, "Orvex", "?", QMessageBox::Yes | QMessageBox::No);
  return box.button(QMessageBox::Yes)->text().toStdString() + "/" + box.button(QMessageBox::No)->text().toStdString();
}
}  // namespace

// Adding Russian and Ukrainian sections enables their items. Each switch, by menu or by window,
// reloads Qt's own texts. A language Qt has no catalogue for leaves them in English.
TEST_F(LanguageTest, QtButtonsFollowTheLanguage) {
  prepareLanguages("German");
  tmp.write("launcher/Languages.ini", std::string(kLanguages) + "[Russian]\r\n6=Gotovo\r\n[Ukrainian]\r\n6=Gotovo\r\n");
  auto* f = start();
  EXPECT_EQ(yesNoTexts(), "&Ja/&Nein");
  f->Russian1->trigger();
  EXPECT_EQ(yesNoTexts(), "&Да/&Нет");
  f->Ukrainian1->trigger();
  EXPECT_EQ(yesNoTexts(), "Т&ак/&Ні");
  f->English1->trigger();
  EXPECT_EQ(yesNoTexts(), "&Yes/&No");
  TLang_Manager_form window(f);
  window.ListBox1->setCurrentRow(1);  // German
  window.Button1->click();
  EXPECT_EQ(yesNoTexts(), "&Ja/&Nein");
  window.ListBox1->setCurrentRow(2);  // Klingon: Qt has no texts for it
  window.Button1->click();
  EXPECT_EQ(yesNoTexts(), "&Yes/&No");
}

// A folder without catalogues makes the call return false and leaves English. The last pair shows
// that a failed load also drops the German installed just before it.
TEST_F(LanguageTest, WithoutQtsCataloguesQtStaysEnglish) {
  EXPECT_FALSE(UseQtTranslations("German", QString::fromStdString(tmp / "no-catalogues")));
  EXPECT_EQ(yesNoTexts(), "&Yes/&No");
  EXPECT_TRUE(UseQtTranslations("German"));
  EXPECT_FALSE(UseQtTranslations("German", QString::fromStdString(tmp / "no-catalogues")));
  EXPECT_EQ(yesNoTexts(), "&Yes/&No");
}
