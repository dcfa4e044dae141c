#pragma once
// The updater's window: finds the launcher, asks the update site for the
// newest version of its channel, downloads, verifies and applies the package,
// and rolls an update back.
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "core/RunReport.h"

#include "platform/ini.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

extern std::shared_ptr<vks::ini::IniFile> LauncherIni;  // "vks.ini"
extern std::shared_ptr<vks::ini::IniFile> LangIni;      // "Languages.ini"
extern std::shared_ptr<vks::ini::IniFile> UpdaterIni;   // "vksupd.ini"
extern std::string LangName;
extern std::string HttpHeaders;
extern std::vector<std::string> UpdateHosts;
extern std::string BaseURL;
extern std::string LauncherPath;
extern std::string CurrentVersion;
extern std::string CurrentVersionNumber;
extern std::string QueryURL;
extern std::string QueryAnswer;
extern std::string NewVersion;
extern std::string NewVersionNumber;
extern std::string PackageURL;
extern bool UpdateAccepted;
extern bool AutoStartDone;
extern bool AbortDownload;
extern bool ServerQueried;
// Puts every global of the updater back to its value at program start, with
// that of the shared routines (ResetProgramGlobals); tests that start the
// updater in one process call it before each start.
void ResetUpdaterGlobals();

class TForm1 : public QWidget {
public:
  // Runs FormCreate.
  explicit TForm1(QWidget* parent = nullptr);

  void FormCreate();
  void QueryUpdateServer();
  // False only when the download was aborted.
  bool DownloadPackage(const std::string& URL, const std::string& FileName);
  void Panel1Enter();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Label6Click();

  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QFrame* Panel2;
  QProgressBar* ProgressBar1;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateComponents();
  void ApplyCaptions();
  bool SettingsFiles();
  bool SelectUpdateServer();
  // After the download: fetches and checks the package's signature, waits
  // for the launcher to end and applies the package. "" or why it stopped
  // ("" also when the signature wait was aborted; AbortDownload tells).
  std::string VerifyAndApply();
  void EndUpdate();
  void RecoverCutOffUpdate();
  // A page through the current network wait (aborted with it), within the
  // search under way.
  std::string Page(const std::string& URL);
  // The server probe and the update query as one search: each host asked
  // once, all of it within one deadline.
  bool SearchUpdateServer(bool query);
  // Runs requests as a network wait: Abort and Exit stay usable and cancel
  // report, which the requests poll. Abort shows abortText.
  void Waiting(vks::RunReport& report, const std::function<void()>& requests, const std::string& abortText);

  std::string dir_;
  std::string lastError_;
  bool busy_ = false;
  bool shown_ = false;
  vks::RunReport* wait_ = nullptr;  // the network wait under way
  std::string abortText_;           // what Abort shows for it; empty: the download's text
  std::optional<std::chrono::steady_clock::time_point> searchEndsBy_;  // the search under way
  bool exitRequested_ = false;      // Exit during a wait: close once it ended
};

extern TForm1* Form1;
