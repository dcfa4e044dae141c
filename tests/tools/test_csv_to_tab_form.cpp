// The text-to-TAB front end with the real OrvexCSV: the table replaces the
// one beside the text table, failures are reported, the menu command, and a
// round trip through both front ends.
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "../launcher/LauncherFixture.h"
#include "ConverterFixture.h"
#include "launcher/tools/CsvToTabForm.h"
#include "launcher/tools/TabToCsvForm.h"
#include "common/Controls.h"
#include "support/Modal.h"
#include "support/NonUtf8Names.h"
#include "support/WhenReady.h"
#include "support/WindowSystemInput.h"

using namespace vks::test;

namespace {

// UTF-8 with its mark; non-ASCII text, an escape and a short row.
const char* kText =
    "\xEF\xBB\xBF"
    "English\tRussian\r\n"
    "Hello\t\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"
    "Two\\nlines\r\n";
// The same table as OrvexTAB writes it back.
const char* kTextBack =
    "English\tRussian\r\n"
    "Hello\t\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"
    "Two\\nlines\t\r\n";

class CSV_to_TAB_FormTest : public ConverterTest {
protected:
  CSV_to_TAB_FormTest() { form = new TCSV_to_TAB_Form(); }
  ~CSV_to_TAB_FormTest() override { delete form; }

  void convert(const std::string& path) {
    form->Edit1->setText(QString::fromStdString(path));
    form->Button3->click();
  }

  TCSV_to_TAB_Form* form;
};

TEST_F(CSV_to_TAB_FormTest, TableReplacesTheOneBesideAndIsSelected) {
  struct {
    const char* base;
    bool tableBeside;
    const char* linkedTo;  // the table beside is a link to this file, or none
  } cases[] = {{"T/x", true, nullptr},
               {"my tables/x y", false, nullptr},
               {"T/fresh", false, nullptr},
               {"L/x", false, "elsewhere/x.tab"}};
  for (bool interactive : {true, false}) {  // the flag is not looked at
    ToolInteractive = interactive;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.base);
      dialogs.clear();
      shell.clear();
      const std::string base = c.base;
      const std::string csv = tmp.write(base + ".csv", kText);
      if (c.tableBeside) tmp.write(base + ".tab", "old table");
      if (c.linkedTo) {
        tmp.write(c.linkedTo, "old table");
        ::unlink((tmp / (base + ".tab")).c_str());
        ASSERT_EQ(::symlink((tmp / c.linkedTo).c_str(), (tmp / (base + ".tab")).c_str()), 0);
      }
      tmp.write(base + ".tab0", "stale");

      convert(csv);

      EXPECT_EQ(ToolProcessInfo.program, launcher.dir + "Tools/OrvexCSV.exe");
      EXPECT_EQ(ToolProcessInfo.args, std::vector<std::string>{csv});
      const std::string table = tmp.read(base + ".tab");
      ASSERT_GE(table.size(), 20u);
      EXPECT_EQ(table.substr(0, 8), std::string("TAB0\x01\x00\x01\x00", 8));  // version 1, UTF-16 strings
      EXPECT_FALSE(vks::fs::exists(tmp / (base + ".tab0")));
      if (c.linkedTo) {
        EXPECT_TRUE(std::filesystem::is_symlink(tmp / (base + ".tab"))) << "the link became a plain file";
        EXPECT_EQ(tmp.read(c.linkedTo), table);
      }
      EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Convertation completed !"});
      EXPECT_EQ(selected(), std::vector<std::string>{tmp / (base + ".tab")});
    }
  }
}

TEST_F(CSV_to_TAB_FormTest, FailedConversionKeepsOldTableAndSaysSo) {
  struct {
    const char* name;
    const char* content;  // nullptr: no such file
    std::string converterSaid;
  } cases[] = {{"toomany", "A\tB\r\n1\t2\t3\r\n", "EInvalidImage: Too many entries in line 2."},
               {"nocolumns", "\r\nx\r\n", "EInvalidImage: No columns in the first line."},
               {"missing", nullptr,
                "EFOpenError: Cannot open file \"" + tmp / "missing.csv" + "\". No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.clear();
    const std::string base = c.name;
    const std::string csv = tmp / (base + ".csv");
    if (c.content) tmp.write(base + ".csv", c.content);
    tmp.write(base + ".tab", "old table");
    tmp.write(base + ".tab0", "left from before");  // must not pass for the result

    convert(csv);

    EXPECT_EQ(tmp.read(base + ".tab"), "old table");
    EXPECT_FALSE(vks::fs::exists(tmp / (base + ".tab0")));
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{failed(tmp / (base + ".tab")) + "\r\n" + c.converterSaid});
  }
  EXPECT_TRUE(selected().empty());
}

TEST_F(CSV_to_TAB_FormTest, EmptyFieldIsReportedAndStartsNothing) {
  convert("");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"You must select csv file !"});
  EXPECT_TRUE(ToolProcessInfo.program.empty());
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(CSV_to_TAB_FormTest, BrowseOffersTextTables) {
  const std::string csv = tmp.write("pick.csv", kText);
  dialogs.files = {csv};
  form->Button1->click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].filter, "*.csv|*.csv");
  EXPECT_TRUE(dialogs.fileRequests[0].mustExist);
  EXPECT_EQ(form->Edit1->text().toStdString(), csv);
}

TEST_F(CSV_to_TAB_FormTest, RoundTripThroughBothFrontEnds) {
  ToolInteractive = true;
  const std::string csv = tmp.write("round/strings.csv", kText);
  convert(csv);
  TTab_to_CSV_form back;
  back.Edit1->setText(QString::fromStdString(tmp / "round/strings.tab"));
  back.Button3->click();
  EXPECT_EQ(textTableContent(csv), kTextBack);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Convertation completed !", "Convertation completed !"}));
  EXPECT_EQ(selected(), (std::vector<std::string>{tmp / "round/strings.tab", csv}));
}

// Tables in folders whose names are not UTF-8, chosen in each window's
// dialog: the field shows the letters, and both converters work beside the
// file the dialog gave.
TEST_F(CSV_to_TAB_FormTest, TablesInFoldersNamedInOtherCodePagesConvertBesideThemselves) {
  ToolInteractive = true;
  TTab_to_CSV_form back;
  for (const NonUtf8Folder& c : kNonUtf8Folders) {
    SCOPED_TRACE(c.label);
    dialogs.clear();
    shell.clear();
    const std::string csv = tmp.write(std::string(c.folder) + "strings.csv", kText);
    const std::string tab = tmp / (std::string(c.folder) + "strings.tab");
    dialogs.files = {csv};
    form->Button1->click();
    EXPECT_EQ(form->Edit1->text(), QString::fromStdString(tmp / c.shown) + "strings.csv");
    form->Button3->click();
    ASSERT_TRUE(vks::fs::fileExists(tab));

    vks::fs::deleteFile(csv);
    dialogs.files = {tab};
    back.Button1->click();
    back.Button3->click();
    EXPECT_EQ(textTableContent(csv), kTextBack);
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Convertation completed !", "Convertation completed !"}));
    EXPECT_EQ(selected(), (std::vector<std::string>{tab, csv}));
  }
}

// Input the window system delivers while a converter runs is dropped, not
// kept for later: a second click on Convert converts nothing more, typing
// leaves the field as it was, and a close request is refused. Afterwards the
// same click works again.
TEST_F(CSV_to_TAB_FormTest, InputWhileAConverterRunsIsDroppedNotReplayed) {
  ToolInteractive = true;
  TTab_to_CSV_form back;
  struct Case {
    const char* name;
    ConverterForm* window;
    std::string input;
  } cases[] = {
      {"text to TAB", form, tmp.write("queued/strings.csv", kText)},
      {"TAB to text", &back, tmp.write("queued/table.tab", tab0Table({{"English", "Hello"}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.clear();
    c.window->show();
    c.window->Edit1->setText(QString::fromStdString(c.input));
    c.window->Edit1->setFocus();
    queueClick(c.window->Button3);
    queueTyping(c.window, "typed");
    queueCloseRequest(c.window);
    c.window->Button3->click();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Convertation completed !"});
    EXPECT_EQ(c.window->Edit1->text().toStdString(), c.input);
    EXPECT_TRUE(c.window->isVisible());

    queueClick(c.window->Button3);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.texts().size(), 2u);
    c.window->hide();
  }
}

// A child of this process running program (or ended and not yet waited
// for): the tool of a conversion under way.
static bool toolRunning(const std::string& program) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    if (parent == long(getpid()) && stat.substr(open + 1, close - open - 1) == program.substr(0, 15)) return true;
  }
  return false;
}

// The windows paint while a converter runs: a timer fires while the tool is
// still running, and a click and a close request queued then are dropped.
TEST_F(CSV_to_TAB_FormTest, TheWindowsPaintWhileAConverterRuns) {
  TTab_to_CSV_form back;
  struct Case {
    const char* name;
    ConverterForm* window;
    bool interactive;
    std::string input;
    const char* tool;
    std::string result;
  } cases[] = {
      {"text to TAB", form, true, tmp.write("painted/strings.csv", kText), "OrvexCSV.exe", tmp / "painted/strings.tab"},
      {"TAB to text", &back, true, tmp.write("painted/table.tab", tab0Table({{"English", "Hello"}})), "OrvexTAB.exe",
       tmp / "painted/table.csv"},
      {"TAB to its ini form, driven", &back, false, tmp / "painted/table.tab", "Pellwick.exe",
       tmp / "painted/table.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolInteractive = c.interactive;
    dialogs.clear();
    c.window->show();
    c.window->Edit1->setText(QString::fromStdString(c.input));
    bool firedMidRun = false;
    {
      QObject context;
      whenReady(&context, [&] { return toolRunning(c.tool); }, [&] {
        firedMidRun = true;
        queueClick(c.window->Button3);
        queueCloseRequest(c.window);
      }, 0);
      c.window->Button3->click();
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(firedMidRun) << "no event ran while the tool ran";
    EXPECT_TRUE(vks::fs::fileExists(c.result));
    EXPECT_EQ(dialogs.texts().size(), c.interactive ? 1u : 0u) << "one conversion, none replayed";
    EXPECT_TRUE(c.window->isVisible());
    c.window->hide();
  }
}

TEST_F(LauncherTest, CsvToTabMenuShowsNewWindowModally) {
  prepare();
  auto* mainForm = start();
  ASSERT_FALSE(Application->Terminated());
  ToolInteractive = false;
  TCSV_to_TAB_Form* seen = nullptr;
  whenModal<TCSV_to_TAB_Form>([&](TCSV_to_TAB_Form* w) {
    seen = w;
    w->Button3->click();
    w->close();
  });
  mainForm->OrvexCSVtoTABconverter1->trigger();
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(seen, CSV_to_TAB_Form);
  EXPECT_EQ(seen->windowTitle().toStdString(), "Orvex - CSV to TAB converter");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"You must select csv file !"});
  EXPECT_FALSE(ToolInteractive);
}

}  // namespace
