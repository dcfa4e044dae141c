/*
 * Login dialog of the online mod database. The constructor builds the controls, then FormCreate
 * asks the site's get_ip.php for the client's address and fills in a remembered login. Without
 * that address Button1Click does nothing at all. Enter in either field, or the button, runs
 * Button1Click, which passes name and password to decideLogin on the database browser's shared
 * client and, for an unknown user, offers registerUser. A successful login or registration fills
 * the session globals, stores or forgets the login as the check box says, opens the author centre
 * modally and, once that returns, closes this dialog as accepted.
 */
#include "launcher/online/Authorization_DB_Form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/Controls.h"
#include "common/GuardedConnect.h"
#include "common/KeyboardState.h"
#include "common/LangLine.h"
#include "common/MakeControl.h"
#include "common/QtDialogs.h"
#include "common/RunInput.h"
#include "common/WindowLifetime.h"
#include "core/online/AuthorAccount.h"
#include "core/online/OnlineSettings.h"
#include "core/web/WebFetch.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/online/Mod_Maker_Center_DB_Form.h"
#include "launcher/online/Mods_Internet_DB_form.h"
#include "platform/dialogs.h"

QPointer<TAuthorization_DB_Form> Authorization_DB_Form;
// An empty ClientIP means the site gave no address, and Button1Click then returns at once.
std::string ClientIP;
std::string UserID;
std::string UserName;
std::string UserType;

// The comma operator clears all four strings in one statement.
void ResetSessionGlobals() { ClientIP.clear(), UserID.clear(), UserName.clear(), UserType.clear(); }

namespace {

QString text(const std::string& s) { return vks::dialogs::toQString(s); }
std::string str(const QString& s) { return s.toStdString(); }

vks::online::OnlineSettings onlineSettings() {
  // Falls back to the default settings when there is no launcher ini, so the password and
  // remember-login keys always have a value.
  return LauncherIni ? vks::online::loadOnlineSettings(*LauncherIni) : vks::online::defaultOnlineSettings();
}

std::string iniFileName() { return LauncherIni ? LauncherIni->fileName() : AppDir + "vks.ini"; }

// Throws when the browser window or its client is gone. Every database step of the login needs
// that one shared connection.
TMysqlClient& dbClient() {
  if (!Mods_Internet_DB_form || !Mods_Internet_DB_form->DbClient)
    throw std::runtime_error("the mod database browser is not open");
  return *Mods_Internet_DB_form->DbClient;
}

void info(const std::string& message) {
  vks::dialogs::provider().show({vks::dialogs::Kind::Information, message, {}});
}

void reportRefused(const std::string& reason) {
  vks::dialogs::showError(GetLangLine(LangName, 470, "The database did not accept the change:") + " " + reason);
}

// The server's unique key counts names that differ only in letter case as one.
std::string nameTakenText(const std::string& name) {
  return GetLangLine(LangName, 196, "Username -") + " \"" + name + "\": " +
         GetLangLine(LangName, 477, "this username is already taken (names that differ only in letter case count as the same name) !");
}

}  // namespace

TAuthorization_DB_Form::TAuthorization_DB_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("Authorization_DB_Form");
  setWindowTitle("VKS Inet DB : Client");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The keyboard state is installed on the application before the fields exist. Edit1KeyDown and
  // Edit2KeyDown read Return from it, not from the event.
  vks::KeyboardState::install(QCoreApplication::instance());
  createControls();
  FormCreate();
}

TAuthorization_DB_Form::~TAuthorization_DB_Form() {
  // Cleared here, not in ~QObject: the child window, which reads it, goes first.
  if (Authorization_DB_Form == this) Authorization_DB_Form = nullptr;
}

void TAuthorization_DB_Form::createControls() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setGeometry(4, 4, 432, 232);
  Label2 = vks::makeControl<QLabel>(Panel1, "Label2", {12, 8, 408, 18});
  Label1 = vks::makeControl<QLabel>(Panel1, "Label1", {12, 34, 128, 22});
  Edit1 = vks::makeControl<QLineEdit>(Panel1, "Edit1", {144, 34, 276, 22});
  // Both fields accept at most 50 typed characters.
  setTypingLimit(Edit1, 50);
  Label3 = vks::makeControl<QLabel>(Panel1, "Label3", {12, 62, 128, 22});
  Edit2 = vks::makeControl<QLineEdit>(Panel1, "Edit2", {144, 62, 276, 22});
  setTypingLimit(Edit2, 50);
  Edit2->setEchoMode(QLineEdit::Password);
  CheckBox1 = vks::makeControl<QCheckBox>(Panel1, "CheckBox1", {144, 90, 276, 20});
  Button1 = vks::makeControl<QPushButton>(Panel1, "Button1", {144, 116, 140, 28});
  Label4 = vks::makeControl<QLabel>(Panel1, "Label4", {12, 152, 408, 70});
  Label4->setWordWrap(true);
  // This hidden label only carries an apostrophe. Edit1Exit removes every character of its text
  // from the user name.
  Label5 = vks::makeControl<QLabel>(Panel1, "Label5", {0, 0, 10, 10});
  Label5->setText("'");
  Label5->hide();
  setFixedSize(440, 240);

  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
}

// Key-down and focus-out of the two fields.
bool TAuthorization_DB_Form::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 || watched == Edit2) {
    if (event->type() == QEvent::KeyPress) {
      // The keyboard filter saw this press first, so the state is current.
      vks::runGuarded(this, [&] { watched == Edit1 ? Edit1KeyDown() : Edit2KeyDown(); });
    } else if (event->type() == QEvent::FocusOut) {
      vks::runGuarded(this, [&] { watched == Edit1 ? Edit1Exit() : Edit2Exit(); });
    }
  }
  // Never consumes an event, so the fields still receive every key press and focus change.
  return QDialog::eventFilter(watched, event);
}

void TAuthorization_DB_Form::FormCreate() {
  Label2->setText(text(GetLangLine(LangName, 202, "Enter your username and password here :")));
  Label1->setText(text(GetLangLine(LangName, 203, "UserName") + " :"));
  Label3->setText(text(GetLangLine(LangName, 204, "Password") + " :"));
  CheckBox1->setText(text(GetLangLine(LangName, 205, "Remember me")));
  Label4->setText(text(GetLangLine(LangName, 206, "(If you are not registered, then account will be created automatickly with entered username and password)")));
  Button1->setText(text(GetLangLine(LangName, 207, "Login")));

  // Cleared before the fetch, so a failed fetch leaves it empty, which blocks logging in.
  ClientIP.clear();
  vks::web::FetchResult answer;
  {
    const vks::RunInputGuard input;  // the wait runs an event loop
    answer = vks::web::fetch(BaseURL + "/get_ip.php", {"VKS", HttpHeaders, 4096});
  }
  // Status 0 is taken as no connection and is the only failure that shows a message. A non-ok
  // answer that carries a status leaves ClientIP empty without any notice.
  if (!answer.ok && answer.status == 0)
    info(GetLangLine(LangName, 192, "There is no connection to the VKS web-site. It will be not possible to log-in !"));
  else if (answer.ok)
    ClientIP = vks::web::trimAnswer(answer.body);
  const size_t comment = ClientIP.find("<!-");
  if (comment != std::string::npos) ClientIP.erase(comment);

  const auto remembered = vks::online::readRememberedLogin(iniFileName(), onlineSettings().rememberLoginKey);
  // The check box shows whether a stored login was found for the current remember-login key.
  CheckBox1->setChecked(remembered.has_value());
  if (remembered) {
    setTextWhole(Edit1, text(remembered->name));
    setTextWhole(Edit2, text(remembered->password));
  }
}

void TAuthorization_DB_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  vks::runGuarded(this, [this] { FormShow(); });
}

void TAuthorization_DB_Form::FormShow() {
  // The database browser is hidden while this dialog is shown.
  if (Mods_Internet_DB_form) Mods_Internet_DB_form->hide();
}

void TAuthorization_DB_Form::Edit1KeyDown() {
  if (vks::KeyboardState::isDown(vks::vk::Return)) Button1Click();
}

void TAuthorization_DB_Form::Edit2KeyDown() {
  if (vks::KeyboardState::isDown(vks::vk::Return)) Button1Click();
}

void TAuthorization_DB_Form::Edit1Exit() {
  // On focus-out the name is trimmed, stripped of Label5's characters, then passed through
  // sanitizeUserName. Button1Click reads whatever text the field holds at that moment.
  std::string name = vks::online::trimBelow33(str(Edit1->text()));
  name = vks::online::removeChars(name, str(Label5->text()));
  setTextWhole(Edit1, text(vks::online::sanitizeUserName(name)));
}

void TAuthorization_DB_Form::Edit2Exit() { setTextWhole(Edit2, text(vks::online::trimBelow33(str(Edit2->text())))); }

void TAuthorization_DB_Form::Button1Click() {
  using vks::online::LoginStep;
  using vks::online::RegisterStep;
  if (ClientIP.empty()) return;
  const std::string name = str(Edit1->text());
  const std::string password = str(Edit2->text());
  const uint16_t passwordKey = onlineSettings().passwordKey;
  TMysqlClient& client = dbClient();
  // Any earlier result of the browser is dropped before the login queries run.
  Mods_Internet_DB_form->DbResult.reset();
  const vks::online::LoginDecision decision = vks::online::decideLogin(client, ClientIP, name, password, passwordKey);
  // Only a failed ban check counts as no query run. NoAddress, like every other step, leaves
  // QueryExecuted true.
  QueryExecuted = decision.step != LoginStep::BanCheckFailed;
  switch (decision.step) {
    case LoginStep::NoAddress:
    case LoginStep::BanCheckFailed: return;
    case LoginStep::AddressBanned:
      vks::dialogs::showMessage(GetLangLine(LangName, 201, "Sorry, but your IP was banned !"));
      // A banned address closes the dialog as rejected. The remaining refusals below keep it open
      // for another try.
      done(QDialog::Rejected);
      return;
    case LoginStep::EmptyName:
      vks::dialogs::showMessage(GetLangLine(LangName, 200, "Field \"Username\" must be not empty !"));
      return;
    case LoginStep::ShortPassword:
      vks::dialogs::showMessage(GetLangLine(LangName, 199, "Password must have min 6 chars !"));
      return;
    case LoginStep::WrongPassword:
      vks::dialogs::showMessage(GetLangLine(LangName, 194, "Wrong password ! (If you want to register new account, that means that this username already taken)"));
      return;
    case LoginStep::AccountBanned:
      vks::dialogs::showMessage(GetLangLine(LangName, 193, "Sorry, but your account was banned !"));
      return;
    case LoginStep::LoggedIn:
      info(name + " - " + GetLangLine(LangName, 272, "glad to see you there !"));
      UserID = decision.user.id;
      UserName = decision.user.username;
      UserType = decision.user.type;
      rememberStep();
      openCentre();
      return;
    case LoginStep::NameTaken:
      vks::dialogs::showMessage(nameTakenText(name));
      return;
    // An unknown user is the only case that reaches the registration offer.
    case LoginStep::UnknownUser: break;
  }
  if (!vks::dialogs::askYesNo(GetLangLine(LangName, 195, "Do you want to create new account with this username and password ?"), "Zandrel"))
    return;
  const vks::online::RegisterResult registered = vks::online::registerUser(client, ClientIP, name, password, passwordKey);
  switch (registered.step) {
    case RegisterStep::LimitReached:
      vks::dialogs::showMessage(GetLangLine(LangName, 198, "Sorry, but it is possible to register from one IP only 3 times per day !"));
      // Reaching the daily registration limit closes the dialog as rejected.
      done(QDialog::Rejected);
      return;
    case RegisterStep::NameTaken:
      vks::dialogs::showMessage(nameTakenText(name));
      return;
    // A refused insert keeps the dialog open, while a failed read-back below reports the same way
    // but also closes it as rejected.
    case RegisterStep::InsertFailed:
      reportRefused(registered.error);
      return;
    case RegisterStep::ReadBackFailed:
      reportRefused(registered.error);
      done(QDialog::Rejected);
      return;
    case RegisterStep::Registered: break;
  }
  info(GetLangLine(LangName, 196, "Username -") + " \"" + name + "\" " + GetLangLine(LangName, 197, "already created !"));
  UserID = registered.user.id;
  UserName = registered.user.username;
  UserType = registered.user.type;
  rememberStep();
  openCentre();
}

void TAuthorization_DB_Form::rememberStep() {
  // Stores the fields as they stand now. When the box is unchecked, any stored login is removed
  // from the ini.
  if (CheckBox1->isChecked())
    vks::online::rememberLogin(iniFileName(), str(Edit1->text()), str(Edit2->text()), onlineSettings().rememberLoginKey);
  else
    vks::online::forgetLogin(iniFileName());
}

void TAuthorization_DB_Form::openCentre() {
  // The centre runs modally. This dialog closes as accepted only after the centre returns.
  vks::renewWindow(Mod_Maker_Center_DB_Form, [this] { return new TMod_Maker_Center_DB_Form(this); })->exec();
  done(QDialog::Accepted);
}
