#pragma once
// The login window of the online mod database: logs an author in against
// the users table, registers a new account on request, remembers the login
// when asked and opens the author centre. All database work goes through
// the browser's shared connection.
#include <QDialog>
#include <QPointer>

#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TAuthorization_DB_Form : public QDialog {
public:
  explicit TAuthorization_DB_Form(QWidget* owner = nullptr);
  ~TAuthorization_DB_Form() override;

  void FormCreate();
  void FormShow();
  void Button1Click();
  void Edit1KeyDown();
  void Edit2KeyDown();
  void Edit1Exit();
  void Edit2Exit();

  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QCheckBox* CheckBox1;
  QPushButton* Button1;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void createControls();
  void rememberStep();
  void openCentre();
};

// Null once the window is gone (renewed with renewWindow, see WindowLifetime.h).
extern QPointer<TAuthorization_DB_Form> Authorization_DB_Form;

// The logged-in user, kept for the rest of the run.
extern std::string ClientIP;
extern std::string UserID;
extern std::string UserName;
extern std::string UserType;
// Puts the variables above back to their values at program start (nobody logged in).
void ResetSessionGlobals();
