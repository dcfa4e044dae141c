/*
 * Builds the font installer window, previews a chosen TrueType file inside this process only, and
 * hands install and restore to vks::game with the launcher, game and config folders. Browse reads
 * the file, keeps its face name in FaceName and loads it as an application font for the three
 * samples; the preview font is removed before each new choice and in the destructor. Install reads
 * the face name again, checks it, asks, then installs while input is held back. Restore asks,
 * removes and reports a patch it refused. FormCreate needs configuser.xml in the game config
 * folder and ends the launcher without it.
 */
#include "launcher/tools/CustomFontForm.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QVBoxLayout>

#include "common/Controls.h"
#include "common/Application.h"
#include "common/FileRoutines.h"
#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "common/RunInput.h"
#include "common/ShellOpen.h"
#include "core/game/GameConfigDir.h"
#include "launcher/LauncherAddresses.h"
#include "launcher/LauncherGlobals.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/shell.h"

QPointer<TOrvex_Custom_Font_Form> Orvex_Custom_Font_Form;

namespace {

constexpr const char* FontInstallerCaption = "Font installer";

// Caption text looked up by its number for the current LangName, turned into a QString for the
// widgets.
QString lang(const LangText& text) { return QString::fromStdString(GetLangLine(LangName, text)); }

// A label styled as a link: underlined, hand cursor and blue text. It has no click signal of its
// own; clicks reach it through eventFilter.
QLabel* makeLink(QWidget* parent, const char* name, const QString& text) {
  QLabel* link = vks::makeControl<QLabel>(parent, name);
  link->setText(text);
  link->setCursor(Qt::PointingHandCursor);
  QFont font = link->font();
  font.setUnderline(true);
  link->setFont(font);
  QPalette palette = link->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0xCC));
  link->setPalette(palette);
  return link;
}

// A sample line in 18-point text with the given weight and slant. showPreview later changes only
// its family, so bold and italic stay.
QLabel* makeSample(QWidget* parent, const char* name, bool bold, bool italic) {
  QLabel* sample = vks::makeControl<QLabel>(parent, name);
  QFont font = sample->font();
  font.setPointSize(18);
  font.setBold(bold);
  font.setItalic(italic);
  sample->setFont(font);
  sample->setMinimumHeight(34);
  return sample;
}

// The bytes of a font file within the bound of what is installed, read by the bytes of its path.
std::optional<QByteArray> readFontFile(const std::string& fontFile) {
  // A missing, empty or oversized file gives nullopt before any read, so a huge file is never
  // loaded whole and callers see one failure case.
  auto size = vks::fs::fileSize(fontFile);
  if (!size || *size == 0 || *size > vks::game::MaxFontFileBytes) return std::nullopt;
  auto bytes = vks::fs::readFile(fontFile);
  if (!bytes) return std::nullopt;
  return QByteArray::fromStdString(*bytes);
}

}  // namespace

// Goes through readFontFile, so the same size bound applies. The pixel size 12 only sets up the
// raw font and does not change the family name.
std::string GetFontFaceName(const std::string& fontFile) {
  auto bytes = readFontFile(fontFile);
  if (!bytes) return {};
  QRawFont font(*bytes, 12);
  // A file Qt cannot parse as a font gives the empty name, the same as a missing file.
  if (!font.isValid()) return {};
  return font.familyName().toStdString();
}

// Widgets and layout are built first, handlers connected next, and FormCreate runs last, so
// captions and the config check find every control in place.
TOrvex_Custom_Font_Form::TOrvex_Custom_Font_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("Orvex_Custom_Font_Form");
  setWindowTitle("Orvex - Custom Font Installer");
  Label1 = vks::makeControl<QLabel>(this, "Label1");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setMinimumWidth(340);
  Button1 = vks::makeControl<QPushButton>(this, "Button1");
  Button1->setMinimumWidth(100);
  Label2 = vks::makeControl<QLabel>(this, "Label2");
  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFrameShape(QFrame::StyledPanel);
  // The filled background with a white Window colour gives the samples a white backdrop whatever
  // the dialog's palette is.
  Panel2->setAutoFillBackground(true);
  QPalette panelPalette = Panel2->palette();
  panelPalette.setColor(QPalette::Window, Qt::white);
  Panel2->setPalette(panelPalette);
  Label3 = makeSample(Panel2, "Label3", false, false);
  Label4 = makeSample(Panel2, "Label4", true, false);
  Label5 = makeSample(Panel2, "Label5", false, true);
  Button2 = vks::makeControl<QPushButton>(this, "Button2");
  Button3 = vks::makeControl<QPushButton>(this, "Button3");
  // Label6 shows the font site address itself as its text.
  Label6 = makeLink(this, "Label6", FontSitePageURL);
  Label7 = makeLink(this, "Label7", QString::fromUtf8("Обсуждение на форуме / Diskussion in russian forum"));

  auto* path = new QHBoxLayout;
  path->addWidget(Edit1, 1);
  path->addWidget(Button1);
  auto* samples = new QVBoxLayout(Panel2);
  for (QLabel* sample : {Label3, Label4, Label5}) samples->addWidget(sample);
  for (QPushButton* button : {Button2, Button3}) button->setMinimumSize(170, 30);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);
  buttons->addStretch();
  auto* links = new QHBoxLayout;
  links->addWidget(Label6);
  links->addStretch();
  links->addWidget(Label7);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(path);
  layout->addWidget(Label2);
  layout->addWidget(Panel2);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->addSpacing(10);
  layout->addLayout(links);
  setMinimumWidth(580);

  // Buttons use their clicked signals. The link labels get this dialog as event filter instead,
  // because QLabel has no click signal.
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  Label6->installEventFilter(this);
  Label7->installEventFilter(this);
  vks::runGuarded(this, [this] { FormCreate(); });
}

// Removes the preview application font so it does not stay registered after the window is gone.
TOrvex_Custom_Font_Form::~TOrvex_Custom_Font_Form() { unloadPreview(); }

void TOrvex_Custom_Font_Form::FormCreate() {
  Label1->setText(lang(LangText{158, "Set path to the font file :"}));
  Button1->setText(lang(LangText{101, "Browse"}));
  Label2->setText(lang(LangText{159, "Example :"}));
  Label3->setText(lang(LangText{160, "Test"}));
  Label4->setText(lang(LangText{161, "Test message"}));
  // The italic sample repeats the regular sample's text.
  Label5->setText(Label3->text());
  Button2->setText(lang(LangText{168, "Install into game"}));
  Button3->setText(lang(LangText{165, "Restore original"}));

  // The config folder is found once here and kept in configDir_ for every later locations() call.
  configDir_ = vks::game::GameConfigDir();
  // Without configuser.xml the user is told and the whole launcher ends. recoverCustomFont is then
  // skipped.
  if (!vks::fs::fileExists(vks::game::configUserXml(configDir_))) {
    vks::dialogs::showMessage(configDir_ + "configuser.xml - " +
                              GetLangLine(LangName, 164, "is not valid conf path ! Pls, launch Orvex to remake it !"));
    endLauncher();
    return;
  }
  // Runs on every opening of the window, before any user action.
  vks::game::recoverCustomFont(locations());
}

// Bundles the four paths each vks::game font call takes. configDir_ holds its value only after
// FormCreate.
vks::game::FontLocations TOrvex_Custom_Font_Form::locations() const {
  return {AppDir, GameDir, configDir_, LauncherIni->fileName()};
}

void TOrvex_Custom_Font_Form::Button1Click() {
  vks::dialogs::FileRequest request;
  request.filter = "*.ttf|*.ttf";
  request.mustExist = true;
  const std::string chosen = vks::dialogs::provider().chooseFile(request);
  // Cancelling leaves the field, FaceName and the current preview untouched.
  if (chosen.empty()) return;
  // A preview can exist only once a path is shown, so it is removed before the new font is loaded.
  if (!Edit1->text().isEmpty()) unloadPreview();
  // FaceName is empty when the file is no loadable font. The path is still shown, and showPreview
  // then falls back to the default family.
  FaceName = GetFontFaceName(chosen);
  ShowPath(Edit1, chosen);
  showPreview(chosen);
}

// The font is loaded into this process only; nothing is installed for the system.
void TOrvex_Custom_Font_Form::showPreview(const std::string& fontFile) {
  // A failed read leaves the id at -1, so unloadPreview later has nothing to remove.
  const std::optional<QByteArray> bytes = readFontFile(fontFile);
  previewFontId_ = bytes ? QFontDatabase::addApplicationFontFromData(*bytes) : -1;
  QString family = QString::fromStdString(FaceName);
  const QStringList loaded = QFontDatabase::applicationFontFamilies(previewFontId_);
  // The family Qt registered wins when it differs from the name-table name. For example, FaceName
  // "Foo" with only "Foo Sans" registered makes the samples use "Foo Sans". With nothing
  // registered, FaceName is kept.
  if (!loaded.isEmpty() && !loaded.contains(family)) family = loaded.first();
  for (QLabel* sample : {Label3, Label4, Label5}) {
    QFont font = sample->font();
    // An empty family clears the list, so the samples go back to the default font.
    if (family.isEmpty())
      font.setFamilies({});
    else
      font.setFamilies({family});
    sample->setFont(font);
  }
}

void TOrvex_Custom_Font_Form::unloadPreview() {
  // Ids below zero mean nothing is loaded. Resetting to -1 makes a second call, as from the
  // destructor after Browse, do nothing.
  if (previewFontId_ >= 0) QFontDatabase::removeApplicationFont(previewFontId_);
  previewFontId_ = -1;
}

void TOrvex_Custom_Font_Form::Button2Click() {
  const std::string fontFile = ShownPath(Edit1);
  if (fontFile.empty()) {
    vks::dialogs::showMessage(GetLangLine(LangName, 171, "You must select needed font !"));
    return;
  }
  // The file is read again: what is installed is what the file holds now.
  const std::string faceName = GetFontFaceName(fontFile);
  try {
    // The check runs before the question, so a name it rejects never reaches the yes/no dialog or
    // the install.
    vks::game::checkFaceName(faceName);
  } catch (const vks::game::FontInstallError& error) {
    showInstallError(error);
    return;
  }
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 169, "Install this font into game ?"), FontInstallerCaption))
    return;
  try {
    const vks::RunInputGuard input;  // input meanwhile is dropped, not replayed
    // The report is passed to installCustomFont and never read here.
    vks::RunReport quiet;
    // A FontInstallError from the install itself is shown the same way as one from the check.
    vks::game::installCustomFont(locations(), fontFile, faceName, quiet);
  } catch (const vks::game::FontInstallError& error) {
    showInstallError(error);
    return;
  }
  // Reached only when installCustomFont returned without throwing.
  vks::dialogs::showMessage(GetLangLine(LangName, 170, "Font already installed !"));
}

// Maps each FontProblem to its language line, then adds the exception's own text after a line
// break, so the user sees both.
void TOrvex_Custom_Font_Form::showInstallError(const vks::game::FontInstallError& error) {
  using vks::game::FontProblem;
  std::string text;
  switch (error.problem) {
    case FontProblem::NotAFont:
      text = GetLangLine(LangName, 380, "The chosen file is not a TrueType font ! Nothing was changed.");
      break;
    case FontProblem::FaceNameTooLong:
      text = GetLangLine(LangName, 381,
                         "The name of this font is too long for the game's font library ! Nothing was changed.");
      break;
    case FontProblem::FontNotCopied:
      text = GetLangLine(LangName, 382, "The font file could not be copied ! Nothing was changed.");
      break;
    case FontProblem::BadTemplate:
      text = GetLangLine(LangName, 383,
                         "The launcher's font library template is missing or damaged ! Nothing was changed.");
      break;
    case FontProblem::NoFreePatchName:
      text = GetLangLine(LangName, 384,
                         "The font was not installed: every patch name of gui2 (up to gui2.p99) is taken !");
      break;
    case FontProblem::Failed:
      text = GetLangLine(LangName, 385,
                         "The font could not be installed; what was written for it has been removed again.");
      break;
  }
  vks::dialogs::showError(text + "\r\n" + error.what());
}

void TOrvex_Custom_Font_Form::Button3Click() {
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 166, "Restore original game font ?"), FontInstallerCaption))
    return;
  // Declared outside the try so the result is still there after the input guard's scope has ended.
  vks::game::FontRemoval removal;
  try {
    const vks::RunInputGuard input;
    removal = vks::game::removeCustomFont(locations());
  } catch (const vks::game::FontInstallError& error) {
    vks::dialogs::showError(GetLangLine(LangName, 386, "The original font could not be restored:") + "\r\n" +
                            error.what());
    return;
  }
  // An empty refusedPatch shows nothing, so a restore that refuses nothing ends without any
  // message.
  if (!removal.refusedPatch.empty())
    vks::dialogs::showMessage(
        GetLangLine(LangName, 387, "This file is not a font patch of the launcher and was left alone:") + "\r\n" +
        removal.refusedPatch);
}

// Both links open their address through OpenAddressOrSay in the current language.
void TOrvex_Custom_Font_Form::Label6Click() { OpenAddressOrSay(LangName, FontSitePageURL, true); }
void TOrvex_Custom_Font_Form::Label7Click() { OpenAddressOrSay(LangName, FontForumThreadURL, true); }

// Turns a mouse release on either link label into its click handler. The event is still passed on
// to QDialog, not consumed.
bool TOrvex_Custom_Font_Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == Label6) vks::runGuarded(this, [this] { Label6Click(); });
    if (watched == Label7) vks::runGuarded(this, [this] { Label7Click(); });
  }
  return QDialog::eventFilter(watched, event);
}

// Asks the application to terminate and closes this dialog as rejected. Used when the config file
// is missing or has just been replaced or deleted.
void TOrvex_Custom_Font_Form::endLauncher() {
  Application->Terminate();
  reject();
}
