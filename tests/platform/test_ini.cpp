/*
 * Tests for the INI layer. Reads are checked case by case: letter case of names is ignored, blanks
 * are trimmed, one pair of quotes is dropped, values are cut to 2047 characters, and the first
 * match wins. Writes rewrite the whole file with CRLF line ends, keep every other line, refuse
 * names that would break the file, and keep the mode and any link. Several IniFile objects on one
 * file see each other's writes, and IniBatch holds writes until the outermost batch commits.
 * Forked children killed in mid-write show the file stays whole.
 */
#include "files/AtomicFile.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "support/KillPoints.h"
#include "support/OpenWatch.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vks::ini::IniBatch;
using vks::ini::IniFile;
using vks::ini::IniWriteError;
using vks::test::OpenWatch;
using vks::test::TempDir;

namespace {

// One table row; `what` is streamed with a failure to name the row, and an expected "(def)" means
// the default passed in the test came back.
struct ReadCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  std::string expected;
};

// Every row rewrites the same case.ini, so each read must pick up that row's content rather than
// the previous row's.
TEST(Ini, ReadsValuesWithPrivateProfileRules) {
  // The length argument keeps the embedded NUL; built from the literal alone, the string would end
  // at the NUL and hold only "a".
  const std::string nul("a\0b", 3);
  const ReadCase cases[] = {
      {"plain", "[Main]\r\nLanguage=German\r\n", "Main", "Language", "German"},
      {"section and key ignore case", "[Main]\r\nLanguage=German\r\n", "mAIN", "LANGUAGE", "German"},
      {"value and key trimmed", "[Main]\r\n  Language \t=   German  \r\n", "Main", "Language", "German"},
      {"blanks around the header", "  [ Main ]  \nx=1\n", "Main", "x", "1"},
      {"double quotes dropped", "[Main]\nSkin=\"  C:/a b.jpg \"\n", "Main", "Skin", "  C:/a b.jpg "},
      {"single quotes dropped", "[Main]\nSkin='abc'\n", "Main", "Skin", "abc"},
      {"only one pair dropped", "[Main]\nSkin=\"\"abc\"\"\n", "Main", "Skin", "\"abc\""},
      {"mismatched quotes kept", "[Main]\nSkin=\"abc'\n", "Main", "Skin", "\"abc'"},
      {"lone quote kept", "[Main]\nSkin=\"\n", "Main", "Skin", "\""},
      {"value case kept", "[Main]\nLanguage=gErMaN\n", "Main", "Language", "gErMaN"},
      {"empty value is not the default", "[Main]\nLanguage=\n", "Main", "Language", ""},
      {"first '=' splits", "[Main]\nurl=a=b=c\n", "Main", "url", "a=b=c"},
      {"CR only line ends", "[A]\rx=1\r[Main]\rLanguage=Polish\ry=2\r", "Main", "Language", "Polish"},
      {"LF only line ends", "[A]\nx=1\n[Main]\nLanguage=Czech\n", "Main", "Language", "Czech"},
      {"no line end at the end", "[Main]\nLanguage=Czech", "Main", "Language", "Czech"},
      {"UTF-8 BOM", "\xEF\xBB\xBF[Main]\r\nLanguage=Russian\r\n", "Main", "Language", "Russian"},
      {"UTF-8 text", "[Русский]\n1=Закрыть\n", "Русский", "1", "Закрыть"},
      {"invalid UTF-8 passes", "[Main]\nx=\xFF\xFE\xC3(\n", "Main", "x", "\xFF\xFE\xC3("},
      {"NUL bytes pass", "[Main]\nx=" + nul + "\n", "Main", "x", nul},
      {"first of two keys", "[Main]\nx=1\nX=2\n", "Main", "x", "1"},
      {"first of two sections", "[Main]\nx=1\n[main]\nx=2\ny=3\n", "Main", "x", "1"},
      {"key of a later duplicate section not seen", "[Main]\nx=1\n[main]\ny=3\n", "Main", "y", "(def)"},
      {"missing key", "[Main]\nx=1\n", "Main", "y", "(def)"},
      {"missing section", "[Main]\nx=1\n", "Other", "x", "(def)"},
      {"line without '=' reads as missing", "[Main]\njunk line\nx=1\n", "Main", "junk line", "(def)"},
      {"lines before the first section belong to none", "x=1\n[Main]\n", "Main", "x", "(def)"},
      {"comment is no key", "[Main]\n;x=1\n", "Main", ";x", "(def)"},
      {"header without ']' is a plain line", "[Main]\n[Broken\nx=1\n", "Main", "x", "1"},
      {"other section's key not seen", "[A]\nx=1\n[B]\ny=2\n", "B", "x", "(def)"},
  };
  TempDir dir;
  // Rows with two quote pairs, a lone quote or mismatched quotes show that only one matching pair
  // around the whole value is dropped.
  for (const ReadCase& c : cases) {
    std::string file = dir.write("case.ini", c.content);
    EXPECT_EQ(vks::ini::readString(file, c.section, c.key, "(def)"), c.expected) << c.what;
  }
}

// The default passes through the same trimming and cap as a stored value: "abc  " becomes "abc",
// and 3000 'd' become 2047.
TEST(Ini, DefaultFollowsTheReaderRules) {
  TempDir dir;
  std::string missing = dir / "missing.ini";
  EXPECT_EQ(vks::ini::readString(missing, "Main", "Language", "none"), "none");
  EXPECT_EQ(vks::ini::readString(missing, "Main", "Language", "abc  "), "abc");
  EXPECT_EQ(vks::ini::readString(missing, "Main", "Language", std::string(3000, 'd')),
            std::string(2047, 'd'));
}

// The cap is 2047 characters: a 3000-character value reads back as its first 2047.
TEST(Ini, LongValueReadsBackAsItsFirst2047Characters) {
  TempDir dir;
  std::string file = dir / "vks.ini";
  vks::ini::writeString(file, "English", "5", std::string(3000, 'x'));
  EXPECT_EQ(vks::ini::readString(file, "English", "5", ""), std::string(2047, 'x'));

  // Characters, not bytes: a two-byte letter is never cut in half.
  std::string letters;
  // Each letter is the two bytes D0 96, so 3000 letters are 6000 bytes and the expected 2047
  // letters are 4094 bytes.
  for (int i = 0; i < 3000; ++i) letters += "\xD0\x96";  // Cyrillic Zhe
  vks::ini::writeString(file, "Russian", "5", letters);
  EXPECT_EQ(vks::ini::readString(file, "Russian", "5", ""), letters.substr(0, 2 * 2047));

  // The cut comes after the quotes are dropped.
  dir.write("q.ini", "[A]\nk=\"" + std::string(3000, 'y') + "\"\n");
  // The stored value is 3002 bytes with its quotes. Cut first, it would keep its opening quote and
  // lose the closing one, so no pair would be dropped. The 2047 plain 'y' show that quotes go
  // first.
  EXPECT_EQ(vks::ini::readString(dir / "q.ini", "A", "k", ""), std::string(2047, 'y'));
}

TEST(Ini, VeryLongLinesAndBinaryJunkReadWithoutHarm) {
  TempDir dir;
  std::string junk;
  // 37 is odd, so each run of 256 values of i gives every byte value once; 4096 bytes give all 256
  // values 16 times, NUL, CR, LF and brackets included.
  for (int i = 0; i < 4096; ++i) junk += char(i * 37 % 256);
  std::string file = dir.write("odd.ini", junk + "\n" + std::string(2'000'000, 'L') + "\n[Main]\nLanguage=Italian\n" +
                                              junk + "\n[" + std::string(100000, 'S') + "]\nk=v\n");
  EXPECT_EQ(vks::ini::readString(file, "Main", "Language", ""), "Italian");
  EXPECT_EQ(vks::ini::readString(file, std::string(100000, 'S'), "k", ""), "v");
  std::vector<std::string> names = vks::ini::sectionNames(file);
  // How the junk before Main splits into lines and headers is not fixed by the test, so Main is
  // looked for counting from the end of the list.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "Main");
  // A write keeps the odd bytes of the other lines.
  vks::ini::writeString(file, "Main", "Language", "German");
  std::string after = dir.read("odd.ini");
  // The first nine junk bytes are 0, 37, 74, 111, 148, 185, 222, 3 and 40. None is CR or LF, so
  // they stay on one line that the rewrite must copy byte for byte.
  EXPECT_NE(after.find(junk.substr(0, 9)), std::string::npos);
  EXPECT_EQ(vks::ini::readString(file, "Main", "Language", ""), "German");
}

TEST(Ini, SectionAndKeyNamesComeInFileOrder) {
  TempDir dir;
  std::string file = dir.write("Languages.ini",
                               "; comment before\r\n[Zeta]\r\n2=b\r\n1=a\r\n[alpha]\r\n"
                               "[Español]\r\nz=1\r\n;c=3\r\nbare line\r\n\r\ny = 2\r\n=orphan\r\n[Mid]\r\n");
  // Names keep their spelling and file order, and an empty section such as alpha is still listed.
  EXPECT_EQ(vks::ini::sectionNames(file), (std::vector<std::string>{"Zeta", "alpha", "Español", "Mid"}));
  // The lookup ignores case, and keys come in file order ("2" before "1"), not sorted.
  EXPECT_EQ(vks::ini::sectionKeys(file, "zeta"), (std::vector<std::string>{"2", "1"}));
  // A bare line counts as a key name (with no value); comments and empty names do not.
  EXPECT_EQ(vks::ini::sectionKeys(file, "ESPAÑOL"), (std::vector<std::string>{"z", "bare line", "y"}));
  EXPECT_TRUE(vks::ini::sectionKeys(file, "alpha").empty());
  EXPECT_TRUE(vks::ini::sectionKeys(file, "nothing").empty());
  EXPECT_TRUE(vks::ini::sectionNames(dir / "missing.ini").empty());

  IniFile ini(file);
  // Each entry is name=value with blanks around both dropped; a bare line gives its name with an
  // empty value.
  EXPECT_EQ(ini.readSectionValues("Español"),
            (std::vector<std::string>{"z=1", "bare line=", "y=2"}));
  EXPECT_TRUE(ini.sectionExists("ZETA"));
  // A header with no keys under it does not count as an existing section.
  EXPECT_FALSE(ini.sectionExists("alpha"));  // no keys
  EXPECT_TRUE(ini.valueExists("zeta", "1"));
  EXPECT_FALSE(ini.valueExists("zeta", "3"));
}

TEST(Ini, WriteKeepsTheRestOfTheFileAndWritesCrLf) {
  TempDir dir;
  std::string file = dir.write("vks.ini",
                               "; settings\n[Main]\nLanguage = English\n; keep me\nSkin=x.jpg\n\n"
                               "[PatchSettings]\rPatch=C:/Orvex/Orvex.exe\r\n");
  IniFile ini(file);
  ini.writeString("MAIN", "language", "German");   // replaced in place, name kept as in the file
  ini.writeString("Main", "BlogURL", "example.org");  // appended after the section's last key
  ini.writeString("New", "a", "1");                // a missing section goes at the end
  // The line ends are LF, a lone CR and CRLF in the starting text, and all come out as CRLF. The
  // replaced line loses its spaces around '='. BlogURL goes before the blank line that ends Main.
  EXPECT_EQ(dir.read("vks.ini"),
            "; settings\r\n[Main]\r\nLanguage=German\r\n; keep me\r\nSkin=x.jpg\r\nBlogURL=example.org\r\n\r\n"
            "[PatchSettings]\r\nPatch=C:/Orvex/Orvex.exe\r\n[New]\r\na=1\r\n");

  // Key and section are matched without regard to case; the comment line inside Main stays.
  ini.deleteKey("main", "SKIN");
  // Deleting a key that is not there changes nothing and does not throw.
  ini.deleteKey("Main", "missing");
  // The header and every line under it up to the next header are removed.
  ini.eraseSection("patchsettings");
  EXPECT_EQ(dir.read("vks.ini"),
            "; settings\r\n[Main]\r\nLanguage=German\r\n; keep me\r\nBlogURL=example.org\r\n\r\n[New]\r\na=1\r\n");

  // A missing file is created by the first write.
  IniFile fresh(dir / "fresh.ini");
  fresh.writeString("Main", "TestAccess", "1");
  EXPECT_EQ(dir.read("fresh.ini"), "[Main]\r\nTestAccess=1\r\n");
  fresh.deleteKey("Main", "TestAccess");
  // Removing the last key leaves the section header behind.
  EXPECT_EQ(dir.read("fresh.ini"), "[Main]\r\n");
  // Nothing is left beside the file.
  EXPECT_EQ(vks::ini::sectionNames(dir / "fresh.ini"), std::vector<std::string>{"Main"});
}

TEST(Ini, ValuesCannotAddLinesToTheFile) {
  TempDir dir;
  IniFile ini(dir / "vks.ini");
  // Everything from the first line break on is dropped, so the stored value is only "a.jpg".
  ini.writeString("Main", "Skin", "a.jpg\r\n[Evil]\r\nx=1");
  EXPECT_EQ(ini.readString("Main", "Skin", ""), "a.jpg");
  EXPECT_TRUE(ini.readSections() == std::vector<std::string>{"Main"});
  // These keys are refused: one with '=', one with a line break, an empty one, and ones starting
  // with '[' or ';', each of which would read back as something else.
  const char* badKeys[] = {"a=b", "a\nb", "", "[x]", ";x"};
  for (const char* key : badKeys) EXPECT_THROW(ini.writeString("Main", key, "1"), IniWriteError) << key;
  EXPECT_THROW(ini.writeString("Ma]in", "k", "1"), IniWriteError);
  EXPECT_THROW(ini.writeString("Ma\nin", "k", "1"), IniWriteError);
  // The refused writes left no trace: the file holds only the first write.
  EXPECT_EQ(dir.read("vks.ini"), "[Main]\r\nSkin=a.jpg\r\n");
}

TEST(Ini, ReadOnlyFileOrUnwritableFolderThrowsAndChangesNothing) {
  TempDir dir;
  const std::string original = "[Main]\nLanguage=English\n";
  std::string file = dir.write("vks.ini", original);
  // With mode 0444 the owner can no longer write the file.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  IniFile ini(file);
  EXPECT_THROW(ini.writeString("Main", "TestAccess", "1"), IniWriteError);
  EXPECT_THROW(ini.eraseSection("Main"), IniWriteError);
  // deleteKey fails here without an exception, while writeString and eraseSection throw.
  ini.deleteKey("Main", "Language");  // refused quietly
  EXPECT_EQ(dir.read("vks.ini"), original);
  EXPECT_EQ(ini.readString("Main", "Language", ""), "English");

  EXPECT_THROW(vks::ini::writeString(dir / "no/such/folder/vks.ini", "Main", "x", "1"), IniWriteError);
  // A folder nobody can create files in (not even the superuser).
  EXPECT_THROW(vks::ini::writeString("/proc/vks-test.ini", "Main", "x", "1"), IniWriteError);
  // A folder in place of the file.
  std::string folder = dir / "folder.ini";
  // A folder with the file's name must make the write fail, not be replaced.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_THROW(vks::ini::writeString(folder, "Main", "x", "1"), IniWriteError);
}

TEST(Ini, WriteKeepsModeAndFollowsLinks) {
  TempDir dir;
  std::string file = dir.write("real.ini", "[A]\nx=1\n");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  std::string link = dir / "link.ini";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  vks::ini::writeString(link, "A", "x", "2");
  struct stat st;
  // lstat shows the link is still a link, so the new text went to its target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The rewritten target keeps its 0600 mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.read("real.ini"), "[A]\r\nx=2\r\n");
}

TEST(Ini, FileNameIgnoresLetterCase) {
  TempDir dir;
  dir.write("Languages.ini", "[English]\n1=Hello\n");
  // The file is found under any letter case of its name.
  EXPECT_EQ(vks::ini::readString(dir / "LANGUAGES.INI", "english", "1", ""), "Hello");
  vks::ini::writeString(dir / "languages.ini", "English", "2", "World");
  // The write under a lowercase name landed in the existing Languages.ini.
  EXPECT_EQ(dir.read("Languages.ini"), "[English]\r\n1=Hello\r\n2=World\r\n");
}

// A process killed between writing its temporary file and the rename leaves
// the old file whole.
TEST(Ini, CrashInTheMiddleOfAWriteLeavesTheOldFileWhole) {
  TempDir dir;
  std::string original = "[Main]\r\nLanguage=English\r\n";
  // 2000 lines of about 105 bytes make the text about 210 KB.
  for (int i = 0; i < 2000; ++i) original += "k" + std::to_string(i) + "=" + std::string(100, 'v') + "\r\n";
  std::string file = dir.write("vks.ini", original);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook kills the child with SIGKILL, which cannot be caught, so no cleanup of the writer
    // runs after it.
    vks::ini::setBeforeReplaceHook([] { raise(SIGKILL); });
    try {
      vks::ini::writeString(file, "Main", "Language", "German");
    } catch (...) {
      _exit(2);  // the write failed before its rename; an exception must not leave the child
    }
    _exit(0);  // not reached when the hook ran
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Exit code 2 means the write threw; code 0 means it finished without calling the hook.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status) << " (2: the write failed)";
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // The file holds the starting text byte for byte, not part of the new one.
  EXPECT_EQ(dir.read("vks.ini"), original);
  EXPECT_EQ(vks::ini::readString(file, "Main", "Language", ""), "English");
  // The next write succeeds normally.
  vks::ini::writeString(file, "Main", "Language", "German");
  EXPECT_EQ(vks::ini::readString(file, "Main", "Language", ""), "German");
  // The later write keeps the last of the 2000 keys, so nothing was lost after the kill.
  EXPECT_EQ(vks::ini::readString(file, "Main", "k1999", ""), std::string(100, 'v'));
}

// Decimal with a sign, 0x, 0X and '$' hex are read. 0xFFFFFFFF wraps to -1 in 32 bits. 2147483648,
// over 32 bits of hex, trailing text or an empty value give the default 99.
TEST(Ini, IntegersAndBooleansReadLikeTheSettingsObject) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"42", 42},          {"-17", -17},        {"+5", 5},           {"0x1F", 31},
      {"0XFF", 255},       {"$10", 16},         {"-$10", -16},       {"0xFFFFFFFF", -1},
      {"2147483647", 2147483647},               {"-2147483648", -2147483647 - 1},
      {"2147483648", 99},  {"0x100000000", 99}, {"12abc", 99},       {"abc", 99},
      {"0x", 99},          {"$", 99},           {"1.5", 99},         {"- 1", 99},
      {"", 99},
  };
  TempDir dir;
  IniFile ini(dir / "n.ini");
  for (const Case& c : cases) {
    // The same key is overwritten for each row, so each read must see the latest write.
    ini.writeString("N", "v", c.text);
    EXPECT_EQ(ini.readInteger("N", "v", 99), c.expected) << c.text;
  }
  EXPECT_EQ(ini.readInteger("N", "missing", 7), 7);

  struct BoolCase {
    const char* text;
    bool def;
    bool expected;
  } bools[] = {{"0", true, false}, {"1", false, true}, {"-3", false, true},
               {"true", false, false}, {"true", true, true}, {"", true, true}};
  for (const BoolCase& c : bools) {
    ini.writeString("B", "v", c.text);
    EXPECT_EQ(ini.readBool("B", "v", c.def), c.expected) << c.text;
  }
  ini.writeBool("B", "w", true);
  ini.writeInteger("B", "i", -12);
  // writeBool stores true as "1".
  EXPECT_EQ(ini.readString("B", "w", ""), "1");
  EXPECT_EQ(ini.readInteger("B", "i", 0), -12);
}

}  // namespace

namespace {

TEST(Ini, RelativeFileNameWritesBesideTheWorkingFolder) {
  TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The relative name is resolved against the working folder at the time of the call.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  vks::ini::writeString("rel.ini", "A", "x", "1");
  EXPECT_EQ(vks::ini::readString("rel.ini", "a", "X", ""), "1");
  // The old folder is restored before dir.read, which then reads by the temp folder's path.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(dir.read("rel.ini"), "[A]\r\nx=1\r\n");
}

}  // namespace

namespace {

// Sets both access and write time to whole seconds; a failing ASSERT here returns only from this
// helper.
void setWriteTime(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Rewrites a file in place (same inode), as another program would.
void overwriteInPlace(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
  ASSERT_EQ(ftruncate(fileno(f), off_t(text.size())), 0);
  fclose(f);
}

// A file last written long ago is parsed once and then trusted; every kind
// of change by another writer must still be seen.
TEST(IniCache, SeesChangesOfAnotherWriter) {
  // The start time is 1600000000 and the first case moves it by 100 seconds.
  struct Case {
    const char* what;
    void (*change)(const std::string& path, TempDir& dir);
    std::string expected;
  } cases[] = {
      {"same size, new time",
       [](const std::string& p, TempDir&) {
         overwriteInPlace(p, "[A]\r\nk=2\r\n");
         setWriteTime(p, 1600000100);
       },
       "2"},
      {"same size, old time put back",
       [](const std::string& p, TempDir&) {
         overwriteInPlace(p, "[A]\r\nk=3\r\n");
         setWriteTime(p, 1600000000);
       },
       "3"},
      {"new size",
       [](const std::string& p, TempDir&) {
         overwriteInPlace(p, "[A]\r\nk=longer\r\n");
         setWriteTime(p, 1600000000);
       },
       "longer"},
      {"replaced by rename",
       [](const std::string& p, TempDir& dir) {
         std::string other = dir.write("other.ini", "[A]\r\nk=4\r\n");
         setWriteTime(other, 1600000000);
         ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
       },
       "4"},
      {"removed", [](const std::string& p, TempDir&) { ASSERT_EQ(unlink(p.c_str()), 0); }, "(def)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string file = dir.write("vks.ini", "[A]\r\nk=1\r\n");
    // An old write time is the case where the parsed form is kept, per the test's comment above.
    setWriteTime(file, 1600000000);
    IniFile ini(file);
    // Read until a read no longer opens the file: the parsed form is trusted,
    // so only the file's stamp can tell the change below.
    OpenWatch watch(dir.path(), "vks.ini");
    ASSERT_TRUE(watch.ok());
    // waitUntilKept repeats the read until a read no longer opens vks.ini.
    ASSERT_TRUE(watch.waitUntilKept([&] { ASSERT_EQ(ini.readString("A", "k", "(def)"), "1"); }));
    c.change(file, dir);
    EXPECT_EQ(ini.readString("A", "k", "(def)"), c.expected);
    // The free function, with a different letter case of the file name, must see the same change.
    EXPECT_EQ(vks::ini::readString(dir / "VKS.INI", "a", "K", "(def)"), c.expected);
  }
}

// Our own write goes through the parsed form: reads after it see it, and a
// second object on the same file too.
TEST(IniCache, OwnWritesAreSeenEverywhere) {
  TempDir dir;
  std::string file = dir.write("vks.ini", "[Main]\r\nLanguage=English\r\n");
  // The second object names the file in other letters; each sees the other's writes and deletes.
  IniFile first(file), second(dir / "VKS.ini");
  EXPECT_EQ(second.readString("Main", "Language", ""), "English");
  first.writeString("Main", "Language", "German");
  EXPECT_EQ(second.readString("Main", "Language", ""), "German");
  second.deleteKey("Main", "Language");
  EXPECT_EQ(first.readString("Main", "Language", "none"), "none");
  EXPECT_EQ(dir.read("vks.ini"), "[Main]\r\n");
}

// Names a caller passes lose leading and trailing spaces (not TABs), on
// reading and writing; only names that would break the file are refused.
TEST(IniNames, SpacesAroundNamesAreDropped) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } reads[] = {
      {" Sec ", "key1 ", "one"},
      {"Sec", "  key1", "one"},
      {"  sec", " KEY1  ", "one"},
      {"Sec", "\tkey1", "(def)"},    // a TAB is part of the name
      {"Sec\t", "key1", "(def)"},
      {"Sec", "two words", "2"},
      {" Sec", " two words ", "2"},
      {"Sec", "   ", "(def)"},        // nothing left of the key
  };
  TempDir dir;
  // The file's own key " two words " is trimmed too, so " two words " and "two words" both find
  // it.
  std::string file = dir.write("a.ini", "[Sec]\r\nkey1=one\r\n two words = 2\r\n");
  for (const auto& c : reads)
    EXPECT_EQ(vks::ini::readString(file, c.section, c.key, "(def)"), c.expected)
        << "[" << c.section << "] " << c.key;

  IniFile ini(file);
  ini.writeString(" Sec ", " k ", "v");
  ini.writeString("Sec", "key1  ", "uno");
  ini.writeString("  New", "x ", "1");
  ini.writeString("Sec", "\tt\t", "tab");
  // New names are written trimmed. The file's own " two words = 2" line is copied untouched. TABs
  // in a caller's key are kept.
  EXPECT_EQ(dir.read("a.ini"), "[Sec]\r\nkey1=uno\r\n two words = 2\r\nk=v\r\n\tt\t=tab\r\n[New]\r\nx=1\r\n");
  EXPECT_EQ(ini.readString("sec", "t", ""), "tab");  // the file's own names are trimmed of TABs too
  ini.deleteKey(" Sec", "k ");
  EXPECT_FALSE(ini.valueExists("Sec", "k"));
  EXPECT_TRUE(ini.valueExists(" Sec ", " key1 "));
  // Erasing trims and ignores case, so " new " removes [New].
  ini.eraseSection(" new ");
  EXPECT_EQ(ini.readSections(), std::vector<std::string>{"Sec"});

  const char* badKeys[] = {"a=b", "a\nb", "a\rb", "", "   ", "\t", ";x", " ;x", "\t;x", "[x", " [x]"};
  for (const char* key : badKeys) EXPECT_THROW(ini.writeString("Sec", key, "1"), IniWriteError) << key;
  const char* badSections[] = {"Ma]in", " [Main] ", "Ma\nin", "Ma\rin"};
  for (const char* section : badSections) EXPECT_THROW(ini.writeString(section, "k", "1"), IniWriteError) << section;
}

// A run of held writes gives the file the same writes made one by one give.
TEST(IniBatch, HeldWritesGiveTheSameFile) {
  // The starting text has a BOM, a bare key, blank lines and a later [main] that the first [Main]
  // hides.
  const std::string original =
      "\xEF\xBB\xBF; settings\r\n[Main]\r\nLanguage=English\r\nbare\r\n\r\n[Strings]\r\n1=a\r\n2=b\r\n\r\n"
      "[Old]\r\nx=1\r\n[main]\r\nLanguage=shadowed\r\n";
  auto run = [](IniFile& ini) {
    for (int i = 0; i < 60; ++i) ini.writeString("Strings", std::to_string(i), "\t value " + std::to_string(i));
    ini.writeString(" main ", "Language", "German");
    ini.writeString("Main", "bare", "now set");
    ini.deleteKey("Strings", "2");
    ini.deleteKey("Strings", "missing");
    ini.eraseSection("old");
    // The value is cut at its line break in both files alike.
    ini.writeString("Fresh", "k", "line\r\nbreak");
    ini.writeString("Strings", "1", "\"quoted\"");
  };
  TempDir dir;
  std::string one = dir.write("one.ini", original);
  std::string held = dir.write("held.ini", original);
  // Mode 0640 lets the last check show that the held commit keeps the mode.
  ASSERT_EQ(chmod(held.c_str(), 0640), 0);
  IniFile byKey(one), batched(held);
  run(byKey);
  {
    IniBatch batch = batched.holdWrites();
    run(batched);
    EXPECT_EQ(dir.read("held.ini"), original);  // nothing written yet
    // Reads through the batched object already see its held writes.
    EXPECT_EQ(batched.readString("Main", "Language", ""), "German");
    // A new object on a different-case name sees them too, before the commit.
    EXPECT_EQ(IniFile(dir / "HELD.INI").readString("Strings", "59", ""), "value 59");
    batch.commit();
  }
  // Held and one-by-one writes must give byte-identical files.
  EXPECT_EQ(dir.read("held.ini"), dir.read("one.ini"));
  struct stat st;
  ASSERT_EQ(stat(held.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniBatch, DroppedWithoutCommitAndRedoneAfterAnotherWriter) {
  TempDir dir;
  const std::string original = "[A]\r\nk=1\r\n";
  std::string file = dir.write("a.ini", original);
  IniFile ini(file);
  {
    // A batch that goes out of scope without commit drops its held writes, in the file and in
    // later reads.
    IniBatch batch = ini.holdWrites();
    ini.writeString("A", "k", "2");
  }
  EXPECT_EQ(dir.read("a.ini"), original);
  EXPECT_EQ(ini.readString("A", "k", ""), "1");

  {
    // A batch built from the path holds the writes of the IniFile on that file as well.
    IniBatch outer(file);
    ini.writeString("A", "n", "held");
    {
      IniBatch inner = ini.holdWrites();
      ini.writeString("A", "m", "inner");
      inner.commit();  // only the outermost batch writes
    }
    // Even after the inner commit nothing is in the file while the outer batch is open.
    EXPECT_EQ(dir.read("a.ini"), original);
    overwriteInPlace(file, "[A]\r\nk=1\r\nother=yes\r\n");  // another program writes meanwhile
    outer.commit();
  }
  // The held writes are made on top of the other program's text, so its "other=yes" line stays.
  EXPECT_EQ(dir.read("a.ini"), "[A]\r\nk=1\r\nother=yes\r\nn=held\r\nm=inner\r\n");

  std::string readOnly = dir.write("ro.ini", original);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  // A batch on a file it cannot write throws as it is built, before any write is held.
  EXPECT_THROW(IniBatch{readOnly}, IniWriteError);
  EXPECT_THROW(IniBatch{dir / "no/such/folder/x.ini"}, IniWriteError);
}

}  // namespace

namespace {

// Killed at any moment while it writes (one by one, or held and written at
// once), the settings file is always whole: the old text or a new one.
TEST(IniCrash, KilledWritesLeaveAWholeFile) {
  TempDir dir;
  std::string text = "[Main]\r\nLanguage=English\r\n[Strings]\r\n";
  // 20000 lines of about 45 bytes make the file near 900 KB, so a write takes long enough to be
  // cut.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
  std::string file = dir.write("vks.ini", text);
  int changed = 0, round = 0;
  // The returned count is checked below as the number of kills that cut a write.
  const int cuts = vks::test::killsThatCut({
      .run =
          [&] {
            IniFile ini(file);
            for (int n = 0; n < 8; ++n) {
              // Odd rounds hold 50 writes to keys 0 to 49 and commit them at once; even rounds
              // write Language alone.
              if (n % 2) {
                IniBatch batch = ini.holdWrites();
                for (int k = 0; k < 50; ++k) ini.writeString("Strings", std::to_string(k), "held " + std::to_string(n));
                batch.commit();
              } else {
                ini.writeString("Main", "Language", "German" + std::to_string(n));
              }
            }
          },
      .check =
          [&] {
            ++round;
            std::string now = dir.read("vks.ini");
            ASSERT_GE(now.size(), 50u) << "round " << round;
            // No write touches the last keys, so every whole version of the file ends in the same
            // 50 bytes; a cut file would not.
            ASSERT_EQ(now.substr(now.size() - 50), text.substr(text.size() - 50)) << "round " << round;
            IniFile ini(file);
            // Writes only replace existing keys 0 to 49, so every whole version keeps all 20000
            // keys.
            EXPECT_EQ(ini.readSection("Strings").size(), 20000u) << "round " << round;
            std::string language = ini.readString("Main", "Language", "");
            EXPECT_TRUE(language == "English" || language.rfind("German", 0) == 0) << language;
            std::string first = ini.readString("Strings", "0", "");
            EXPECT_TRUE(first == std::string(40, 'v') || first.rfind("held ", 0) == 0) << first;
            changed += now != text;
            // Each round starts again from the same text.
            dir.write("vks.ini", text);
          },
      .cut = [&](pid_t child) { return vks::test::writerTemporaryIn(dir.path(), child); },
      .points = 12,
  });
  // Without a finished write, the check would only ever see the untouched text.
  EXPECT_GT(changed, 0) << "no write finished before its kill";
  EXPECT_GT(cuts, 0) << "no kill cut a write";
  // The next write (a fresh start) takes away what the killed ones left.
  IniFile(file).writeString("Main", "TestAccess", "1");
  std::vector<std::string> left;
  for (const auto& e : vks::fs::find(dir / "*")) left.push_back(e.name);
  // Only vks.ini may be left in the folder afterwards.
  EXPECT_EQ(left, std::vector<std::string>{"vks.ini"});
}

}  // namespace
