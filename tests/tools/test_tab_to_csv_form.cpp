// The TAB-to-text front end with the real OrvexTAB and Pellwick: the user's
// conversion, the driven conversion to the ini form, empty and bad input, and
// the menu command.
#include <QLineEdit>
#include <filesystem>
#include <QPushButton>

#include "../launcher/LauncherFixture.h"
#include "ConverterFixture.h"
#include "launcher/tools/TabToCsvForm.h"
#include "support/Modal.h"

using namespace vks::test;

namespace {

// Each inner list is one column of the table, header first: "English" over three values and
// "German" over three.
const std::vector<std::vector<std::string>> kTable = {
    {"English", "Hello world", "  padded  ", "Quote \"here\""},
    {"German", "Hallo Welt", "x", "Zitat"},
};
// The expected text form of kTable: tab-separated, CRLF line ends, one line per row. A value with
// outer blanks or a quote is put in quotes with inner quotes doubled, as "Quote ""here""", while
// plain values like x stay bare.
const char* kTableText =
    "English\tGerman\r\n"
    "Hello world\tHallo Welt\r\n"
    "\"  padded  \"\tx\r\n"
    "\"Quote \"\"here\"\"\"\tZitat\r\n";

struct PathCase {
  // Relative to tmp and ending in a slash, so folder + name + extension concatenates straight into
  // a path.
  const char* folder;
  std::string name;  // without extension
};
// A path with blanks is one argument: the tool sees it whole. A long name
// (255 bytes with ".tab0") converts too, its old result put aside under a
// shortened name.
const PathCase kPaths[] = {{"T/", "a"}, {"my tables/", "b c"}, {"long/", std::string(250, 'n')}};

// Lists only the folder's direct entries by file name, in the iterator's unspecified order, so
// callers may only test each name and not the order.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class Tab_to_CSV_formTest : public ConverterTest {
protected:
  // The form has no parent, so the destructor must delete it; each test gets a fresh one.
  Tab_to_CSV_formTest() { form = new TTab_to_CSV_form(); }
  ~Tab_to_CSV_formTest() override { delete form; }

  // The conversion is started through Button3's click signal, not by calling the handler, so the
  // button's connection is exercised too.
  void convert(const std::string& path) {
    form->Edit1->setText(QString::fromStdString(path));
    form->Button3->click();
  }

  TTab_to_CSV_form* form;
};

TEST_F(Tab_to_CSV_formTest, UserConversionWritesCsvReportsAndSelectsIt) {
  ToolInteractive = true;
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    dialogs.clear();
    shell.clear();
    const std::string folder = tmp / c.folder;
    const std::string table = tmp.write(std::string(c.folder) + c.name + ".tab", tab0Table(kTable));
    const std::string csv = folder + c.name + ".csv";
    // A stale csv is written first so the content check proves the tool's result replaced it.
    tmp.write(std::string(c.folder) + c.name + ".csv", "stale");

    convert(table);

    // The path goes to the tool as one argument even when it holds blanks, as the "b c" case
    // shows.
    EXPECT_EQ(ToolProcessInfo.program, launcher.dir + "Tools/OrvexTAB.exe");
    EXPECT_EQ(ToolProcessInfo.args, std::vector<std::string>{table});
    EXPECT_EQ(ToolProcessInfo.exitCode, 0);
    EXPECT_EQ(textTableContent(csv), kTableText);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Convertation completed !"});
    EXPECT_EQ(dialogs.messages.at(0).kind, vks::dialogs::Kind::Plain);
    EXPECT_EQ(selected(), std::vector<std::string>{csv});
    // In user mode only the csv is produced, never the ini form.
    EXPECT_FALSE(vks::fs::exists(folder + c.name + ".ini"));
  }
}

TEST_F(Tab_to_CSV_formTest, DrivenConversionWritesIniBesideTableSilently) {
  ToolInteractive = false;
  for (const PathCase& c : kPaths) {
    // Both extensions go to the same driven tool and both yield base + ".ini".
    for (const char* ext : {".tab", ".tab0"}) {
      SCOPED_TRACE(c.name + ext);
      const std::string base = std::string(c.folder) + c.name;
      const std::string table = tmp.write(base + ext, tab0Table(kTable));
      // The stale ini lets the EXPECT_NE below show that the file was rewritten and not just left
      // behind.
      tmp.write(base + ".ini", "stale");

      convert(table);

      EXPECT_EQ(ToolProcessInfo.program, launcher.dir + "Tools/Pellwick.exe");
      EXPECT_EQ(ToolProcessInfo.args, std::vector<std::string>{table});
      const std::string ini = tmp.read(base + ".ini");
      EXPECT_NE(ini, "stale");
      EXPECT_NE(ini.find("Hallo Welt"), std::string::npos) << ini;
      EXPECT_FALSE(vks::fs::exists(tmp / (base + ".csv")));
      vks::fs::deleteFile(table);
    }
  }
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(shell.calls.empty());
}

// The old ini form is gone before the tool starts, so a table the tool
// rejects leaves no ini that would pass for its result.
TEST_F(Tab_to_CSV_formTest, DrivenConversionOfBadTableLeavesNoIni) {
  ToolInteractive = false;
  const std::string table = tmp.write("bad.tab", "TAB0\x02");
  tmp.write("bad.ini", "[stale]\r\n");

  convert(table);

  EXPECT_EQ(ToolProcessInfo.program, launcher.dir + "Tools/Pellwick.exe");
  // A nonzero exit code shows the tool rejected the table, yet the ini was already removed before
  // it ran.
  EXPECT_NE(ToolProcessInfo.exitCode, 0);
  EXPECT_FALSE(vks::fs::exists(tmp / "bad.ini"));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(Tab_to_CSV_formTest, EmptyFieldIsReportedInBothModesAndStartsNothing) {
  for (bool interactive : {true, false}) {
    ToolInteractive = interactive;
    dialogs.clear();
    convert("");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"You must select Tab file !"});
    // An empty program path in ToolProcessInfo shows no process was started for either mode.
    EXPECT_TRUE(ToolProcessInfo.program.empty());
  }
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(Tab_to_CSV_formTest, UserConversionWithoutResultSaysSo) {
  ToolInteractive = true;
  std::string damaged = tab0Table(kTable);
  // Removing the last three bytes leaves the table cut short inside its final value.
  damaged.resize(damaged.size() - 3);  // cut inside the last value
  struct {
    std::string name;
    std::string content;  // empty: no such file
    std::string converterSaid;
  } cases[] = {{"bad signature", "TAB1" + tab0Table(kTable).substr(4), "EInvalidImage: Invalid signature."},
               {"truncated", damaged, "EReadError: Stream read error"},
               {"missing", "", "EFOpenError: Cannot open file \"" + tmp / "missing.tab" + "\". No such file or directory"},
               {std::string(251, 'n'), damaged, "EReadError: Stream read error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.clear();
    const std::string table = tmp / (std::string(c.name) + ".tab");
    // An empty content means the file is never written, giving the "missing" case its open error.
    if (!c.content.empty()) tmp.write(std::string(c.name) + ".tab", c.content);
    const std::string csv = tmp.write(std::string(c.name) + ".csv", "earlier result");

    convert(table);

    // The user's earlier result is back, and nothing is left aside.
    EXPECT_EQ(tmp.read(std::string(c.name) + ".csv"), "earlier result");
    // No file whose name holds ".vks-old" may remain, so any old result put aside during the run
    // must have been moved back.
    for (const std::string& name : filesIn(tmp.path())) EXPECT_EQ(name.find(".vks-old"), std::string::npos) << name;
    // The failure text is the failed() line for the csv, then CRLF, then the converter's own error
    // line.
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{failed(csv) + "\r\n" + c.converterSaid});
  }
  // Checked once after all cases: no failed conversion selected anything in the file manager.
  EXPECT_TRUE(selected().empty());
}

TEST_F(Tab_to_CSV_formTest, BrowseOffersTablesAndTakesTheChoice) {
  const std::string table = tmp.write("pick.tab", tab0Table(kTable));
  dialogs.files = {table};
  form->Button1->click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].filter, "*.tab|*.tab");
  // The open dialog asks for an existing file, so the chosen path can be taken into Edit1
  // unchecked here.
  EXPECT_TRUE(dialogs.fileRequests[0].mustExist);
  EXPECT_EQ(form->Edit1->text().toStdString(), table);

  form->Button1->click();  // cancelled: the field keeps its path
  EXPECT_EQ(form->Edit1->text().toStdString(), table);
}

// From the menu: the user's window converts with messages; once it is closed
// a driven conversion is silent again.
TEST_F(LauncherTest, TabToCsvMenuOpensUserWindowAndClosingEndsUserMode) {
  prepare();
  LauncherFolderOptions real;
  real.realPrograms = true;
  real.languagesFile = false;
  buildLauncherFolder(launcher.dir, real);
  // Real tools and no languages file, so the stock English messages are what the dialogs record.
  auto* mainForm = start();
  ASSERT_FALSE(Application->Terminated());
  Tab_to_CSV_form = new TTab_to_CSV_form(mainForm);
  // The QPointer turns null when the form is deleted, letting the test see the menu command free
  // it.
  QPointer<TTab_to_CSV_form> hidden = Tab_to_CSV_form;
  hidden->Edit1->setText("/somewhere/old.tab");
  const std::string table = tmp.write("menu/x.tab", tab0Table(kTable));

  bool sawUserMode = false;
  // The callback runs once the menu's modal window is shown; it must see user mode on a new
  // instance that has already replaced the global.
  whenModal<TTab_to_CSV_form>([&](TTab_to_CSV_form* w) {
    sawUserMode = ToolInteractive && w == Tab_to_CSV_form && w != hidden;
    w->Edit1->setText(QString::fromStdString(table));
    w->Button3->click();
    w->close();
  });
  // Triggering the action runs the whole menu path until the modal window is closed by the
  // callback.
  mainForm->OrvexTabtoCSVconverter1->trigger();

  EXPECT_TRUE(sawUserMode);
  EXPECT_TRUE(hidden.isNull());  // the previous front end is freed
  EXPECT_FALSE(ToolInteractive);
  EXPECT_EQ(textTableContent(tmp / "menu/x.csv"), kTableText);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Convertation completed !"});
  // A user conversion selects its result in the file manager exactly once.
  EXPECT_EQ(shell.callsOf(vks::shell::ActionKind::SelectInFileManager).size(), 1u);

  dialogs.clear();
  // After closing, the global form is the one the menu opened, and a driven conversion through it
  // writes the ini without messages.
  Tab_to_CSV_form->Edit1->setText(QString::fromStdString(table));
  Tab_to_CSV_form->Button3->click();
  EXPECT_TRUE(vks::fs::fileExists(tmp / "menu/x.ini"));
  EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
