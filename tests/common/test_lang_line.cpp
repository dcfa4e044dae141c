/*
 * Tests replaceSub on its own, then GetLangLine reading a numbered key from a section of the file
 * last given to SetLanguageFile, and the INI readers listing section names and keys. #NL# becomes
 * CR LF both in text read from the file and in the default that GetLangLine returns when the
 * section, key or file is missing. Each test writes its INI text into a fresh TempDir.
 */
#include "common/INIExtension.h"
#include "common/LangLine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using vks::test::TempDir;

TEST(ReplaceSub, Cases) {
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"one#NL#two", "#NL#", "\r\n", "one\r\ntwo"},
      {"a#NL##NL#b", "#NL#", "\r\n", "a\r\n\r\nb"},
      {"a#nl#b", "#NL#", "\r\n", "a#nl#b"},
      {"aaa", "a", "aa", "aaaaaa"},  // replaced text is not scanned again
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
  };
  // The empty-pattern case checks that the input comes back unchanged rather than looping for
  // ever.
  for (const auto& c : cases) EXPECT_EQ(replaceSub(c.s, c.from, c.to), c.expected) << c.s;
}

TEST(GetLangLine, FileSectionKeyOrDefault) {
  TempDir t;
  std::string file = t.write("Languages.ini",
                             "[English]\r\n6=Ready#NL#now\r\n[German]\r\n6=Bereit\r\n7=" + std::string(3000, 'x') + "\r\n");
  // Later GetLangLine calls read this file until SetLanguageFile is called again. After the call
  // with a missing file, every lookup falls back to its default.
  SetLanguageFile(file);
  EXPECT_EQ(GetLangLine("English", 6, "Ready"), "Ready\r\nnow");
  EXPECT_EQ(GetLangLine("German", 6, "Ready"), "Bereit");
  EXPECT_EQ(GetLangLine("german", 6, "Ready"), "Bereit");  // section names ignore case
  EXPECT_EQ(GetLangLine("French", 6, "Ready"), "Ready");
  EXPECT_EQ(GetLangLine("German", 99, "Line#NL#two"), "Line\r\ntwo");
  // A stored value of 3000 characters comes back as 2047, so longer values are cut to that length.
  EXPECT_EQ(GetLangLine("German", 7, "").size(), 2047u);
  SetLanguageFile(t / "missing.ini");
  EXPECT_EQ(GetLangLine("German", 6, "Ready"), "Ready");
}

TEST(ReadSectionNames, OrderAndMissingFile) {
  TempDir t;
  std::string file = t.write("x.ini", "[Zeta]\r\na=1\r\nb=2\r\n[Alpha]\r\n[none]\r\nc=3\r\n");
  std::vector<std::string> names{"untouched"};
  // A missing file gives -1 and leaves the vector as it was.
  EXPECT_EQ(ReadSectionNames(t / "missing.ini", names), -1);
  EXPECT_EQ(names, std::vector<std::string>{"untouched"});
  // On success the vector is replaced, not appended to, so "untouched" is gone. Names come in file
  // order, and sections without keys count too.
  EXPECT_EQ(ReadSectionNames(file, names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Alpha", "none"}));
  std::vector<std::string> keys;
  EXPECT_EQ(ReadSectionKeys(file, "zeta", keys), 2);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}
