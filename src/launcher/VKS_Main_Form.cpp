/*
 * Builds the launcher's main window in code and handles its simple commands. The constructor
 * registers the window globally and sets the source of translated texts. It then creates the
 * controls, then the menus, then the handler connections, and finally runs FormCreate; each step
 * relies on the ones before it. Qt events such as showing, dragging and clicks on Label7 are
 * passed to the form's handlers through runGuarded. Button1 is enabled only while CheckListBox1
 * has at least one checked item.
 */
#include "launcher/VKS_Main_Form.h"
#include "common/GuardedConnect.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include "platform/texts.h"
#include "common/Application.h"
#include "common/MakeControl.h"
#include "common/ShellOpen.h"
#include "common/WindowLifetime.h"
#include "common/LangLine.h"
#include "core/mods/ModList.h"
#include "core/web/WebAddresses.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/LangManagerForm.h"
#include "launcher/GamePathForm.h"
#include "platform/colours.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

namespace {

// A label at (left, top), as wide as its caption.
QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, int left, int top) {
  auto* label = vks::makeControl<QLabel>(parent, name, QString::fromUtf8(caption), {left, top});
  // Resizes the label so its width matches its caption instead of the default size.
  label->adjustSize();
  return label;
}

QAction* makeAction(QWidget* menu, const char* name, const char* caption) {
  // The action is parented to the menu, so it is destroyed with it.
  auto* action = new QAction(QString::fromUtf8(caption), menu);
  action->setObjectName(name);
  menu->addAction(action);
  return action;
}

QMenu* makeMenu(QWidget* parent, const char* name, const char* caption) {
  auto* menu = new QMenu(QString::fromUtf8(caption), parent);
  menu->setObjectName(name);
  // The entry that shows the menu in its parent carries the same object name as the menu itself.
  menu->menuAction()->setObjectName(name);
  return menu;
}

}  // namespace

// The pictures built into the launcher live in its library's resources.
static void InitLauncherResources() { Q_INIT_RESOURCE(resources); }

TVKS_Main_Form::TVKS_Main_Form(QWidget* parent) : QMainWindow(parent) {
  // The resources are registered before CreateComponents loads the ":/launcher/..." images.
  InitLauncherResources();
  // Set before the builders and FormCreate run, so code that reaches this window through
  // VKS_Main_Form during start-up finds it.
  VKS_Main_Form = this;
  // The lambda reads the global LangName on every call, so texts follow a later change of language
  // without registering the source again.
  vks::setTextSource([](int id, const std::string& def) { return ::GetLangLine(LangName, id, def); });
  CreateComponents();
  CreateMenus();
  // Connections need every control and action that the two builders above create.
  ConnectHandlers();
  // Runs last, when every control, menu and handler is already in place.
  FormCreate();
}

void TVKS_Main_Form::CreateComponents() {
  setObjectName("VKS_Main_Form");
  setWindowTitle("Orvex - Zandrel  |  mod launcher");
  setFixedSize(860, 640 + 24 + 22);
  // Without this, no drag events arrive and the drag overrides below never run.
  setAcceptDrops(true);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setAutoFillBackground(true);
  QPalette panelPalette = Panel1->palette();
  // The framework's button face: what shows when no background picture does.
  panelPalette.setColor(QPalette::Window,
                        QColor::fromRgb(vks::colours::toRgb(vks::colours::stringToColor("clBtnFace"))));
  Panel1->setPalette(panelPalette);
  setCentralWidget(Panel1);

  Image4 = vks::makeControl<TImage>(Panel1, "Image4", {0, 0, 860, 640});
  Image4->setStretch(true);
  Image4->setProportional(true);
  Image4->setPicture(QImage(":/launcher/images/background.jpg"));
  // Image5 is created after Image4, so when the skin picture is shown it lies above the built-in
  // background.
  Image5 = vks::makeControl<TImage>(Panel1, "Image5", {0, 0, 860, 640});
  Image5->setStretch(true);
  Image5->setProportional(true);
  Image5->hide();

  // The labels are created after both full-size pictures, so they draw above them.
  Label1 = makeLabel(Panel1, "Label1", "Select Mods what you want to play :", 384, 9);
  Label2 = makeLabel(Panel1, "Label2", "Example Picture :", 120, 9);
  Label3 = makeLabel(Panel1, "Label3", "Short description :", 24, 377);
  Label4 = makeLabel(Panel1, "Label4", "Processing...", 664, 321);
  Label5 = makeLabel(Panel1, "Label5", "Integrating :", 664, 370);
  Label6 = makeLabel(Panel1, "Label6", "NameModDuringIntegrating", 662, 404);
  Label7 = makeLabel(Panel1, "Label7", " ", 128, 617);
  Label8 = makeLabel(Panel1, "Label8", "", 24, 617);
  QPalette versionPalette = Label8->palette();
  versionPalette.setColor(QPalette::WindowText, QColor(0xc0, 0xc0, 0xc0));
  Label8->setPalette(versionPalette);
  // The progress labels stay hidden until a run shows them.
  Label4->hide();
  Label5->hide();
  Label6->hide();

  Image1 = vks::makeControl<TImage>(Panel1, "Image1", {24, 30, 340, 330});
  Image1->setStretch(true);
  Image1->setProportional(true);

  CheckListBox1 = vks::makeControl<TCheckListBox>(Panel1, "CheckListBox1", {384, 30, 260, 330});

  Button1 = vks::makeControl<QPushButton>(Panel1, "Button1", "Prepare game", {664, 30, 180, 30});
  // Stays disabled until UpdateIntegrateButton sees a checked mod.
  Button1->setEnabled(false);
  Button2 = vks::makeControl<QPushButton>(Panel1, "Button2", "Delete mod's from game", {664, 66, 180, 30});
  Button3 = vks::makeControl<QPushButton>(Panel1, "Button3", "Uncheck All", {664, 112, 88, 26});
  Button4 = vks::makeControl<QPushButton>(Panel1, "Button4", "Check All", {756, 112, 88, 26});
  Button5 = vks::makeControl<QPushButton>(Panel1, "Button5", "Start game", {664, 154, 180, 38});
  Button9 = vks::makeControl<QPushButton>(Panel1, "Button9", "Cheat's Panel", {664, 208, 180, 28});
  Button6 = vks::makeControl<QPushButton>(Panel1, "Button6", "Close", {664, 250, 180, 28});
  QFont startFont = Button5->font();
  startFont.setBold(true);
  Button5->setFont(startFont);

  ProgressBar1 = vks::makeControl<QProgressBar>(Panel1, "ProgressBar1", {664, 342, 180, 20});
  ProgressBar1->setTextVisible(false);
  // Like Label4 to Label6, the progress bar is hidden until a run.
  ProgressBar1->hide();

  RichEdit11 = vks::makeControl<QTextEdit>(Panel1, "RichEdit11", {24, 396, 620, 210});
  RichEdit11->setReadOnly(true);

  Button7 = vks::makeControl<QPushButton>(Panel1, "Button7", "More about this mod", {664, 578, 180, 28});

  Panel2 = vks::makeControl<QFrame>(Panel1, "Panel2", {664, 436, 180, 130});
  Image2 = vks::makeControl<TImage>(Panel2, "Image2", {0, 0, 88, 64});
  Image2->setPicture(QImage(":/launcher/images/logo_forum.png"));
  // The pointing cursor marks Image2 and Image3 as links; their clicks go to Image2Click and
  // Image3Click.
  Image2->setCursor(Qt::PointingHandCursor);
  Image3 = vks::makeControl<TImage>(Panel2, "Image3", {92, 0, 88, 64});
  Image3->setPicture(QImage(":/launcher/images/logo_partner.png"));
  Image3->setCursor(Qt::PointingHandCursor);

  Edit1 = vks::makeControl<QLineEdit>(Panel1, "Edit1", {384, 613, 460, 22});
  Edit1->setReadOnly(true);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  setStatusBar(StatusBar1);
}

void TVKS_Main_Form::CreateMenus() {
  // menuBar() creates the window's bar on its first call; this is that first call.
  MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");
  // The four language entries are placed directly on the bar, not inside a menu.
  English1 = makeAction(MainMenu1, "English1", "English");
  Russian1 = makeAction(MainMenu1, "Russian1", "Русский (Russian)");
  Deutch1 = makeAction(MainMenu1, "Deutch1", "Deutsch");
  Ukrainian1 = makeAction(MainMenu1, "Ukrainian1", "Українська (Ukrainian)");

  Tools1 = makeMenu(MainMenu1, "Tools1", "Tools");
  K3Pak1 = makeAction(Tools1, "K3Pak1", "Orvex - PAK Viewer");
  K3PakDirVisual1 = makeAction(Tools1, "K3PakDirVisual1", "Orvex - PakDir (Visual)");
  OrvexTabtoCSVconverter1 = makeAction(Tools1, "OrvexTabtoCSVconverter1", "Orvex - Tab to CSV converter");
  OrvexCSVtoTABconverter1 = makeAction(Tools1, "OrvexCSVtoTABconverter1", "Orvex - CSV to TAB converter");
  CustomFontInstaller1 = makeAction(Tools1, "CustomFontInstaller1", "Orvex - Custom Font Installer");
  IniEditing1 = makeAction(Tools1, "IniEditing1", "Orvex - Tuning");
  MainMenu1->addMenu(Tools1);

  Options1 = makeMenu(MainMenu1, "Options1", "Options");
  K3Pathlocation1 = makeAction(Options1, "K3Pathlocation1", "K3 Path location");
  Selectotherskin1 = makeAction(Options1, "Selectotherskin1", "Select other skin");
  SaveManager1 = makeAction(Options1, "SaveManager1", "Save Manager");
  Checkforupdates1 = makeMenu(Options1, "Checkforupdates1", "Updates");
  Checkforupdatesonstartup1 =
      makeAction(Checkforupdates1, "Checkforupdatesonstartup1", "Check for updates on startup (enable\\disable)");
  // Its tick is set in ConnectHandlers, not left to the menu.
  Checkforupdatesonstartup1->setCheckable(true);
  Updatenow1 = makeAction(Checkforupdates1, "Updatenow1", "Update now");
  Options1->addMenu(Checkforupdates1);
  Other1 = makeMenu(Options1, "Other1", "Other");
  QuitfromVKSafterlaunchingofgamefromStarter1 = makeAction(Other1, "QuitfromVKSafterlaunchingofgamefromStarter1",
                                                           "Quit from VKS after launching the game (from Starter)");
  QuitfromVKSafterlaunchingofgamefromStarter1->setCheckable(true);
  Options1->addMenu(Other1);
  Languages1 = makeAction(Options1, "Languages1", "Languages");
  MainMenu1->addMenu(Options1);

  InternetMoDsDB1 = makeAction(MainMenu1, "InternetMoDsDB1", "Internet MoDs DB");
  Help1 = makeMenu(MainMenu1, "Help1", "Help");
  Askontheforum1 = makeAction(Help1, "Askontheforum1", "Write your question on the forum");
  Generatedetailedreport1 = makeAction(Help1, "Generatedetailedreport1", "Generate detailed report");
  MainMenu1->addMenu(Help1);
  Exit1 = makeAction(MainMenu1, "Exit1", "Close");

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Deletecurrentlyselectedmod1 = makeAction(PopupMenu1, "Deletecurrentlyselectedmod1", "Delete currently checked mods");
  // The list asks for a context menu instead of showing a default one. The point it reports is in
  // viewport coordinates, so it is mapped from the viewport to the screen.
  CheckListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  vks::connectHandler(CheckListBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(CheckListBox1->viewport()->mapToGlobal(at)); });
}

void TVKS_Main_Form::ConnectHandlers() {
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  vks::connectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  vks::connectHandler(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  vks::connectHandler(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  vks::connectHandler(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  vks::connectHandler(IniEditing1, &QAction::triggered, this, [this] { IniEditing1Click(); });
  vks::connectHandler(CustomFontInstaller1, &QAction::triggered, this, [this] { CustomFontInstaller1Click(); });
  // The menu ticks a checkable item before its handler runs; the handler
  // decides the tick from the setting it writes.
  vks::connectHandler(QuitfromVKSafterlaunchingofgamefromStarter1, &QAction::triggered, this, [this] {
    // Flipping the tick back restores its state from before the click. For example, a ticked item
    // is unticked by the click, ticked again here, and the handler then sees it ticked.
    QuitfromVKSafterlaunchingofgamefromStarter1->setChecked(!QuitfromVKSafterlaunchingofgamefromStarter1->isChecked());
    QuitfromVKSafterlaunchingofgamefromStarter1Click();
  });
  vks::connectHandler(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  vks::connectHandler(Deletecurrentlyselectedmod1, &QAction::triggered, this,
                      [this] { Deletecurrentlyselectedmod1Click(); });
  vks::connectHandler(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  vks::connectHandler(English1, &QAction::triggered, this, [this] { English1Click(); });
  vks::connectHandler(Russian1, &QAction::triggered, this, [this] { Russian1Click(); });
  vks::connectHandler(Deutch1, &QAction::triggered, this, [this] { Deutch1Click(); });
  vks::connectHandler(Ukrainian1, &QAction::triggered, this, [this] { Ukrainian1Click(); });
  vks::connectHandler(Languages1, &QAction::triggered, this, [this] { Languages1Click(); });
  vks::connectHandler(InternetMoDsDB1, &QAction::triggered, this, [this] { InternetMoDsDB1Click(); });
  vks::connectHandler(K3Pathlocation1, &QAction::triggered, this, [this] { K3Pathlocation1Click(); });
  vks::connectHandler(Askontheforum1, &QAction::triggered, this, [this] { Askontheforum1Click(); });
  vks::connectHandler(Updatenow1, &QAction::triggered, this, [this] { Updatenow1Click(); });
  vks::connectHandler(Checkforupdatesonstartup1, &QAction::triggered, this, [this] {
    // The handler decides by the state before the click.
    Checkforupdatesonstartup1->setChecked(!Checkforupdatesonstartup1->isChecked());
    Checkforupdatesonstartup1Click();
  });
  vks::connectHandler(K3Pak1, &QAction::triggered, this, [this] { K3Pak1Click(); });
  vks::connectHandler(K3PakDirVisual1, &QAction::triggered, this, [this] { K3PakDirVisual1Click(); });
  vks::connectHandler(OrvexTabtoCSVconverter1, &QAction::triggered, this, [this] { OrvexTabtoCSVconverter1Click(); });
  vks::connectHandler(OrvexCSVtoTABconverter1, &QAction::triggered, this, [this] { OrvexCSVtoTABconverter1Click(); });
  vks::connectHandler(Selectotherskin1, &QAction::triggered, this, [this] { Selectotherskin1Click(); });
  vks::connectHandler(SaveManager1, &QAction::triggered, this, [this] { SaveManager1Click(); });
  vks::connectHandler(Generatedetailedreport1, &QAction::triggered, this, [this] { Generatedetailedreport1Click(); });
  // A change of the current row shows that mod, whether it comes from the mouse or the keyboard.
  vks::connectHandler(CheckListBox1, &QListWidget::currentRowChanged, this, [this] { CheckListBox1Click(); });
  // itemChanged also fires when a box is ticked, so Button1 follows the user's ticks.
  vks::connectHandler(CheckListBox1, &QListWidget::itemChanged, this, [this] { UpdateIntegrateButton(); });
  Image2->OnClick = [this] { Image2Click(); };
  Image3->OnClick = [this] { Image3Click(); };
  // Needed so that mouse releases on Label7 reach eventFilter.
  Label7->installEventFilter(this);
}

std::string TVKS_Main_Form::GetLangLine(const std::string& section, int id, const std::string& def) const {
  // A thin forward to the free function, so other windows can reach it through VKS_Main_Form.
  return ::GetLangLine(section, id, def);
}

std::string TVKS_Main_Form::replaceSub(const std::string& s, const std::string& oldPattern,
                                       const std::string& newPattern) const {
  return ::replaceSub(s, oldPattern, newPattern);
}

void TVKS_Main_Form::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The base class handles the show first; FormShow runs afterwards, guarded.
  vks::runGuarded(this, [this] { FormShow(); });
}

// The selected mod's files are shown already when the scan selected it.
void TVKS_Main_Form::FormShow() { ShowSelectedMod(false); }

// The enter is taken so that moves arrive; every move and the drop are refused.
void TVKS_Main_Form::dragEnterEvent(QDragEnterEvent* event) {
  vks::runGuarded(this, [this] { FormDragOver(); });
  // The enter must be accepted, otherwise Qt sends no move events.
  event->accept();
}

void TVKS_Main_Form::dragMoveEvent(QDragMoveEvent* event) {
  vks::runGuarded(this, [this] { FormDragOver(); });
  // Each move is ignored, so the drop is never allowed.
  event->ignore();
}

void TVKS_Main_Form::dropEvent(QDropEvent* event) { event->ignore(); }

void TVKS_Main_Form::FormDragOver() { StatusBar1->repaint(); }

bool TVKS_Main_Form::eventFilter(QObject* watched, QEvent* event) {
  // Reacts only to a mouse release on Label7. The event is always passed on, so the label still
  // receives it.
  if (watched == Label7 && event->type() == QEvent::MouseButtonRelease) vks::runGuarded(this, [this] { Label7Click(); });
  return QMainWindow::eventFilter(watched, event);
}

// For example, with 0 checked items the button is off; with 1 or more it is on.
void TVKS_Main_Form::UpdateIntegrateButton() { Button1->setEnabled(CheckListBox1->checkedCount() > 0); }

void TVKS_Main_Form::Button3Click() {
  for (int i = 0; i < CheckListBox1->count(); ++i) CheckListBox1->setChecked(i, false);
  // The button is updated once, after all items have been changed.
  UpdateIntegrateButton();
}

void TVKS_Main_Form::Button4Click() {
  for (int i = 0; i < CheckListBox1->count(); ++i) CheckListBox1->setChecked(i, true);
  UpdateIntegrateButton();
}

// close() goes through closeEvent, which keeps the window open while RunDepth shows a run under
// way.
void TVKS_Main_Form::Button6Click() { close(); }
void TVKS_Main_Form::Exit1Click() { close(); }

void TVKS_Main_Form::Languages1Click() {
  // The window is shown modally; this handler returns when it closes.
  vks::renewWindow(Lang_Manager_form, [this] { return new TLang_Manager_form(this); })->exec();
}

void TVKS_Main_Form::K3Pathlocation1Click() {
  vks::renewWindow(Game_Path_Form, [this] { return new TGame_Path_Form(this); })->exec();
}

void TVKS_Main_Form::Askontheforum1Click() {
  vks::dialogs::showMessage(::GetLangLine(LangName, 327,
      "If you want to send message about some problem/bug to the VKS developer, then please - generate and attach "
      "detailed report (Help->Genereate detailed report) into your post on the forum!"));
  // Russian and Ukrainian users are both sent to the Russian-language help thread.
  bool russianThread = LangName == "Russian" || LangName == "Ukrainian";
  OpenAddressOrSay(LangName, russianThread ? HelpThreadRussianURL : HelpThreadOtherURL, true);
}

void TVKS_Main_Form::Image2Click() { OpenAddressOrSay(LangName, ForumModSectionURL, true); }
void TVKS_Main_Form::Image3Click() { OpenAddressOrSay(LangName, PartnerSiteURL, true); }

void TVKS_Main_Form::Label7Click() {
  std::string text = Label7->text().toStdString();
  size_t at = text.find("www.");
  if (at == std::string::npos) return;
  OpenAddressOrSay(LangName, "http://" + vks::links::addressAt(text, at), true);
}

void TVKS_Main_Form::RichEdit1URLClick(const std::string& url) {
  // Clicked links are converted by AddressToOpen first and opened with false, while the other
  // links here pass true.
  OpenAddressOrSay(LangName, vks::mods::AddressToOpen(url), false);
}
