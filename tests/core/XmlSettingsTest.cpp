/*
 * Checks the line-based settings functions OXMLReadValue, OXMLWriteValue and OXMLEraseSection
 * against small settings files written into temporary folders. Write cases compare the exact
 * resulting text, run xmllint on the file before and after, and read each written key back.
 * Further tests cover keys added in a row, a file that does not end in a line break, a leading
 * byte order mark, the file mode kept on rewrite, refusal in a read-only folder, and erasing a
 * section. The last test runs the same calls against the fake game's default settings file.
 */
#include <gtest/gtest.h>

#include "core/game/XmlSettings.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/FakeGame.h"
#include "support/TempDir.h"

#include <sys/stat.h>
#include <system_error>

using namespace vks::game;
using vks::test::crlf;
using vks::test::TempDir;

namespace {

// The settings layout puts each attribute on its own line. This file adds a blank line inside
// Render, a key line that also closes its list, a Shadows opener closed on its own line, a
// SubtitleLanguage key given twice and two sections named Language, so each read case below meets
// one of these shapes.
const char* const kSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<options\n"
    ">\n"
    "<Render\n"
    "    TextureQuality=\"High\"\n"
    "    Quality=\"Low\"\n"
    "\n"
    "    Gamma=\"a=b\"\n"
    "    Closing=\"last\">\n"
    "<Shadows>\n"
    "</Shadows>\n"
    "</Render>\n"
    "<Language\n"
    "    SubtitleLanguage=\"German\"\n"
    "    SubtitleLanguage=\"Second\"\n"
    ">\n"
    "</Language>\n"
    "<Language\n"
    "    VoiceLanguage=\"English\"\n"
    ">\n"
    "</Language>\n"
    "</options>\n";

// The file is well-formed XML (xmllint exits 0).
bool wellFormed(const std::string& path) {
  // With --noout xmllint only parses and prints nothing, so the exit status alone decides the
  // result.
  return vks::process::runHiddenAndWait("xmllint", {"--noout", path}) == 0;
}

}  // namespace

// Reads match the whole key name and the exact letter case of the section, and they return the
// first match in file order.
TEST(XmlSettings, ReadsValuesByWholeKeyName) {
  TempDir dir;
  // Not well-formed on purpose: a key stands twice in one list.
  std::string file = dir.write("configuser.xml", crlf(kSettings));
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: not found, the variable keeps "keep"
  } cases[] = {
      {"Render", "Quality", "Low"},               // not the line of TextureQuality
      {"Render", "TextureQuality", "High"},
      {"Render", "Gamma", "a=b"},                 // the cut starts at the key's '='
      {"Render", "Closing", "last"},              // a key line that also closes the list
      {"Shadows", "Quality", nullptr},            // opener closed on its line: no attributes
      {"Language", "SubtitleLanguage", "German"}, // first line of a list
      {"Language", "VoiceLanguage", "English"},   // a later section of the same name
      {"Language", "Missing", nullptr},
      {"Audio", "Quality", nullptr},
      {"render", "Quality", nullptr},             // names compare with letter case
  };
  // Each case sets the value to "keep" first, so a miss also proves that the out-parameter is left
  // untouched.
  for (const Case& c : cases) {
    std::string value = "keep";
    bool found = OXMLReadValue(file, c.section, c.key, value);
    EXPECT_EQ(found, c.expected != nullptr) << c.section << "/" << c.key;
    EXPECT_EQ(value, c.expected ? c.expected : "keep") << c.section << "/" << c.key;
  }
  // The path is found without regard to letter case.
  std::string value;
  EXPECT_TRUE(OXMLReadValue(dir / "CONFIGUSER.XML", "Render", "Quality", value));
  // A missing file throws std::system_error, while a missing section or key only returns false.
  EXPECT_THROW(OXMLReadValue(dir / "missing.xml", "Render", "Quality", value), std::system_error);
}

// Each case gives the parent, section, key and value to write, the expected return value, and the
// exact file text before and after the write.
TEST(XmlSettings, WritesKeepTheFileWellFormed) {
  struct Case {
    const char* name;
    const char* parent;
    const char* section;
    const char* key;
    const char* value;
    bool result;
    const char* before;
    const char* after;
  } cases[] = {
      {"replaces a value, keeping the closing bracket", "options", "Render", "Closing", "new", true,
       "<options>\n<Render\n  A=\"1\"\n  Closing=\"last\">\n</Render>\n</options>\n",
       "<options>\n<Render\n  A=\"1\"\n  Closing=\"new\">\n</Render>\n</options>\n"},
      {"matches the whole key name", "options", "Render", "Quality", "Low", true,
       "<options>\n<Render\n  TextureQuality=\"High\"\n  Quality=\"Mid\"\n>\n</Render>\n</options>\n",
       "<options>\n<Render\n  TextureQuality=\"High\"\n  Quality=\"Low\"\n>\n</Render>\n</options>\n"},
      {"adds a missing key after the opener", "options", "Render", "Gamma", "2", true,
       "<options>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n",
       "<options>\n<Render\nGamma=\"2\"\n  A=\"1\"\n>\n</Render>\n</options>\n"},
      {"splits an opener closed on its line", "options", "Shadows", "Quality", "High", true,
       "<options>\n<Shadows>\n</Shadows>\n</options>\n",
       "<options>\n<Shadows\nQuality=\"High\"\n>\n</Shadows>\n</options>\n"},
      {"empty key splits a closed opener", "options", "Shadows", "", "", true,
       "<options>\n<Shadows>\n</Shadows>\n</options>\n",
       "<options>\n<Shadows\n>\n</Shadows>\n</options>\n"},
      {"creates a section after a parent's closer on its own line", "options", "Input", "Speed", "5", true,
       "<options\n>\n<Render\n>\n</Render>\n</options>\n",
       "<options\n>\n<Input\nSpeed=\"5\"\n>\n</Input>\n<Render\n>\n</Render>\n</options>\n"},
      {"creates a section after the parent's list", "Game", "Language", "Subtitle", "German", true,
       "<options>\n<Game\n  Difficulty=\"1\"\n  Auto=\"true\">\n</Game>\n</options>\n",
       "<options>\n<Game\n  Difficulty=\"1\"\n  Auto=\"true\">\n<Language\nSubtitle=\"German\"\n>\n"
       "</Language>\n</Game>\n</options>\n"},
      {"escapes quotes, brackets and ampersands", "options", "Render", "A", "say \"<hi>\" & go", true,
       "<options>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n",
       "<options>\n<Render\n  A=\"say &quot;&lt;hi>&quot; &amp; go\"\n>\n</Render>\n</options>\n"},
      {"missing parent changes nothing", "Nowhere", "Input", "Speed", "5", false,
       "<options>\n<Render\n>\n</Render>\n</options>\n",
       "<options>\n<Render\n>\n</Render>\n</options>\n"},
      {"a line break in the value is refused", "options", "Render", "A", "a\nb", false,
       "<options>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n",
       "<options>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n"},
      {"a key name that cannot stand is refused", "options", "Render", "A=\"x\" B", "1", false,
       "<options>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n",
       "<options>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n"},
  };
  // Each case gets a fresh folder, so no case sees what an earlier one wrote.
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.write("configuser.xml", crlf(c.before));
    // The input must pass xmllint first, so a later xmllint failure can only come from the write.
    ASSERT_TRUE(wellFormed(file)) << c.name;
    EXPECT_EQ(OXMLWriteValue(file, c.parent, c.section, c.key, c.value), c.result) << c.name;
    // Refused writes are checked here as well: their after text equals their before text, so a
    // false result must leave the file byte for byte unchanged.
    EXPECT_EQ(dir.read("configuser.xml"), crlf(c.after)) << c.name;
    EXPECT_TRUE(wellFormed(file)) << c.name;
    // A written key is read back only on success with a non-empty key. The escaping case returns
    // say "<hi>" & go unchanged, so reading undoes the &quot;, &lt; and &amp; that the write put
    // in.
    if (c.result && *c.key) {
      std::string value;
      EXPECT_TRUE(OXMLReadValue(file, c.section, c.key, value)) << c.name;
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
}

// Each call rereads the file that the previous call wrote. Input is created under options and
// Mouse under Input, and a new key goes directly after its opener, so Invert, written last, comes
// out above Speed. The missing final line break is supplied by the first rewrite.
TEST(XmlSettings, KeysAddedOneAfterAnotherAndNestedSections) {
  TempDir dir;
  std::string file = dir.write("configuser.xml", crlf("<options\n>\n</options>"));  // no final line break
  ASSERT_TRUE(OXMLWriteValue(file, "options", "Input", "", ""));
  ASSERT_TRUE(OXMLWriteValue(file, "Input", "Mouse", "", ""));
  ASSERT_TRUE(OXMLWriteValue(file, "Input", "Mouse", "Speed", "3"));
  ASSERT_TRUE(OXMLWriteValue(file, "Input", "Mouse", "Invert", "false"));
  EXPECT_EQ(dir.read("configuser.xml"),
            crlf("<options\n>\n<Input\n>\n<Mouse\nInvert=\"false\"\nSpeed=\"3\"\n>\n</Mouse>\n</Input>\n</options>\n"));
  EXPECT_TRUE(wellFormed(file));
}

// The mark sits before the root opener on the same line. The write still finds options, places
// Input right after the root's closing line, and keeps the mark as the first bytes of the file.
TEST(XmlSettings, AByteOrderMarkBeforeTheRootIsPassedOverAndKept) {
  const std::string bom = "\xEF\xBB\xBF";
  TempDir dir;
  std::string file = dir.write("configuser.xml", crlf(bom + "<options\n>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n"));
  ASSERT_TRUE(OXMLWriteValue(file, "options", "Input", "Speed", "5"));
  EXPECT_EQ(dir.read("configuser.xml"),
            crlf(bom + "<options\n>\n<Input\nSpeed=\"5\"\n>\n</Input>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n"));
  EXPECT_TRUE(wellFormed(file));

  // A section that opens on the marked line is read like any other.
  file = dir.write("window.xml", crlf(bom + "<Window\n  Right=\"1280\"\n>\n</Window>\n"));
  std::string value;
  EXPECT_TRUE(OXMLReadValue(file, "Window", "Right", value));
  EXPECT_EQ(value, "1280");
}

// A rewrite keeps the file's 0600 mode.
TEST(XmlSettings, RewriteKeepsModeAndFailsOnReadOnlyFolder) {
  TempDir dir;
  std::string file = dir.write("sub/configuser.xml", crlf("<options>\n<Render\n  A=\"1\"\n>\n</Render>\n</options>\n"));
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(OXMLWriteValue(file, "options", "Render", "A", "2"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Permission bits do not stop root, so the read-only part runs only for other users.
  if (::geteuid() != 0) {  // root writes anywhere
    ::chmod((dir / "sub").c_str(), 0555);
    // With the folder set to 0555 the write returns false instead of throwing.
    EXPECT_FALSE(OXMLWriteValue(file, "options", "Render", "A", "3"));
    ::chmod((dir / "sub").c_str(), 0755);
    std::string value;
    // The value written before, 2, is still there, so the refused write left the file as it was.
    OXMLReadValue(file, "Render", "A", value);
    EXPECT_EQ(value, "2");
  }
}

// Erasing removes every line from the section's opener through its closer. It needs an opener
// followed by a closer; without one, or with the closer first, it returns false and changes
// nothing.
TEST(XmlSettings, EraseSection) {
  struct Case {
    const char* name;
    const char* section;
    bool result;
    const char* before;
    const char* after;
  } cases[] = {
      {"removes opener to closer", "Debug", true,
       "<options>\n<Debug\n  Key=\"F1\"\n>\n</Debug>\n<Keep>\n</Keep>\n</options>\n",
       "<options>\n<Keep>\n</Keep>\n</options>\n"},
      {"no opener", "Debug", false, "<options>\n</Debug>\n</options>\n", "<options>\n</Debug>\n</options>\n"},
      {"no closer", "Debug", false, "<options>\n<Debug>\n</options>\n", "<options>\n<Debug>\n</options>\n"},
      {"closer before opener", "Debug", false, "<options>\n</Debug>\n<Debug\n>\n</options>\n",
       "<options>\n</Debug>\n<Debug\n>\n</options>\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.write("configuser.xml", crlf(c.before));
    EXPECT_EQ(OXMLEraseSection(file, c.section), c.result) << c.name;
    EXPECT_EQ(dir.read("configuser.xml"), crlf(c.after)) << c.name;
  }
}

// xmllint gets the path through vks::fs::resolve, while the settings functions take the stored
// path as it is.
TEST(XmlSettings, TheGameDefaultsStayWellFormed) {
  TempDir dir;
  auto game = vks::test::buildFakeGame(dir / "Orvex/");
  const std::string file = game.configDefaultXml;
  ASSERT_TRUE(wellFormed(vks::fs::resolve(file)));
  std::string language;
  ASSERT_TRUE(OXMLReadValue(file, "Language", "SubtitleLanguage", language));
  EXPECT_EQ(language, "English");
  // Language is written under the parent Game, a different section from the one the default read
  // used.
  EXPECT_TRUE(OXMLWriteValue(file, "Game", "Language", "SubtitleLanguage", "German"));
  EXPECT_TRUE(OXMLWriteValue(file, "options", "Input", "", ""));
  // The ampersand and angle brackets must survive the round trip through escaping.
  EXPECT_TRUE(OXMLWriteValue(file, "Input", "Mouse", "Speed", "3 & <more>"));
  EXPECT_TRUE(OXMLWriteValue(file, "Render", "Shadows", "Quality", "High"));
  EXPECT_TRUE(wellFormed(vks::fs::resolve(file)));
  EXPECT_TRUE(OXMLReadValue(file, "Language", "SubtitleLanguage", language));
  EXPECT_EQ(language, "German");
  std::string speed, quality, post;
  EXPECT_TRUE(OXMLReadValue(file, "Mouse", "Speed", speed));
  EXPECT_EQ(speed, "3 & <more>");
  EXPECT_TRUE(OXMLReadValue(file, "Shadows", "Quality", quality));
  EXPECT_EQ(quality, "High");
  EXPECT_TRUE(OXMLReadValue(file, "Render", "PostProcessingEnabled", post));  // a neighbour stays
  // Erasing Input also removes the Mouse section nested inside it, so Mouse/Speed can no longer be
  // found.
  EXPECT_TRUE(OXMLEraseSection(file, "Input"));
  EXPECT_TRUE(wellFormed(vks::fs::resolve(file)));
  EXPECT_FALSE(OXMLReadValue(file, "Mouse", "Speed", speed));
}
