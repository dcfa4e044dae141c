// Captions of the main window and the interface language.
#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "common/LangLine.h"
#include "common/QtTranslations.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/RichEditURL.h"
#include "launcher/VKS_Main_Form.h"

namespace {

QString textOf(const LangText& text) { return QString::fromStdString(GetLangLine(LangName, text)); }

void setCaption(QAction* action, const LangText& text) { action->setText(textOf(text)); }
void setCaption(QMenu* menu, const LangText& text) { menu->setTitle(textOf(text)); }
// A caption longer than its button gets a smaller font instead of being cut.
void setCaption(QPushButton* button, const LangText& text) {
  button->setText(textOf(text));
  // The font starts from the parent's font, keeping only the button's own boldness. A size shrunk
  // for an earlier language therefore does not carry over.
  QFont font = button->parentWidget() ? button->parentWidget()->font() : button->font();
  font.setBold(button->font().bold());
  constexpr int Margin = 10;
  // The font shrinks by half a point until the text plus a 10 pixel margin fits the width, never
  // going below 6 points. A 9 point start reaches 6 after at most six steps.
  while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(button->text()) + Margin > button->width())
    font.setPointSizeF(font.pointSizeF() - 0.5);
  button->setFont(font);
}
void setCaption(QLabel* label, const LangText& text) {
  label->setText(textOf(text));
  // Labels are resized to fit their new text instead of having their font shrunk.
  label->adjustSize();
}

}  // namespace

void TVKS_Main_Form::ApplyCaptions(int firstRow, int exitId) {
  UseQtTranslations(LangName);
  // The status bar shows Ready only when firstRow is 1 or less. FormCreate passes 2, so during
  // start-up Ready is set later, once every step has run.
  if (firstRow <= 1) StatusBar1->setSimpleText(GetLangLine(LangName, 6, "Ready"));
  setCaption(Label7, LangText{304, " "});
  Label7->setCursor(Label7->text().contains("www.") ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setCaption(Exit1, LangText{89, "Close"});
  setCaption(Selectotherskin1, LangText{78, "Select other skin"});
  setCaption(SaveManager1, LangText{71, "Savegame Manager"});
  setCaption(InternetMoDsDB1, LangText{294, "Internet MoDs DB"});
  setCaption(Deletecurrentlyselectedmod1, LangText{295, "Delete checked mods"});
  setCaption(Checkforupdates1, LangText{274, "Updates"});
  setCaption(Checkforupdatesonstartup1, LangText{275, "Check for updates on startup (enable\\disable)"});
  setCaption(Updatenow1, LangText{276, "Update now"});
  setCaption(Languages1, LangText{277, "Languages"});
  setCaption(Tools1, LangText{11, "Tools"});
  setCaption(Button9, LangText{44, "Cheats Panel"});
  setCaption(Other1, LangText{48, "Other"});
  setCaption(QuitfromVKSafterlaunchingofgamefromStarter1, LangText{49, "Quit from VKS after launching the game (from Starter)"});
  setCaption(IniEditing1, LangText{51, "Orvex Tuning"});
  setCaption(Button1, LangText{84, "Integrate mods"});
  setCaption(Button2, LangText{85, "Delete mods from game"});
  setCaption(Button3, LangText{86, "Uncheck All"});
  setCaption(Button4, LangText{87, "Check All"});
  setCaption(Button5, LangText{88, "Start game"});
  setCaption(Button6, LangText{89, "Close"});
  setCaption(Button7, LangText{90, "More about this mod"});
  setCaption(Label1, LangText{91, "Select Mods what you want to play :"});
  setCaption(Label2, LangText{92, "Example Picture :"});
  setCaption(Label3, LangText{93, "Short description :"});
  setCaption(Label4, LangText{94, "Processing..."});
  setCaption(Label5, LangText{95, "Integrating :"});
  setCaption(Options1, LangText{96, "Options"});
  setCaption(K3Pathlocation1, LangText{97, "Set new Orvex path location"});
  // Exit1 takes its caption from id 98 only when exitId is 98, which only the English item passes.
  // Every other value uses id 89, the same id as the Close button.
  if (exitId == 98)
    setCaption(Exit1, LangText{98, "Close"});
  else
    setCaption(Exit1, LangText{89, "Close"});
  setCaption(Help1, LangText{328, "Help"});
  setCaption(Askontheforum1, LangText{329, "Write your question on the forum"});
  setCaption(Generatedetailedreport1, LangText{330, "Generate detailed report"});
  // ReadmeView may still be null here. It is created in StartupReadmeView, and only after that is
  // its cut note retranslated.
  if (ReadmeView) ReadmeView->RetranslateCutNote();
  // Every menu of the longest language stays on the bar: a smaller font where needed.
  QFont menuFont = font();
  // The font is set first and tested afterwards. The bar ends either no wider than the window or
  // at 6 points, even if it is still too wide.
  for (;;) {
    MainMenu1->setFont(menuFont);
    if (menuFont.pointSizeF() <= 6 || MainMenu1->sizeHint().width() <= width()) break;
    menuFont.setPointSizeF(menuFont.pointSizeF() - 0.5);
  }
}

// The captions are applied before the choice is stored under Main/Language in vks.ini, which
// StartupLanguage reads on the next start.
void TVKS_Main_Form::SwitchLanguage(const std::string& name, int exitId) {
  LangName = name;
  ApplyCaptions(1, exitId);
  LauncherIni->writeString("Main", "Language", LangName);
}

void TVKS_Main_Form::English1Click() { SwitchLanguage("English", 98); }
void TVKS_Main_Form::Russian1Click() { SwitchLanguage("Russian", 89); }
void TVKS_Main_Form::Deutch1Click() { SwitchLanguage("German", 89); }
void TVKS_Main_Form::Ukrainian1Click() { SwitchLanguage("Ukrainian", 89); }
