#pragma once
// The author centre: packs a local mod into its preview and full archives,
// stores their links as a new mods row, updates and deletes the author's
// rows; moderators also activate mods, change owners, try waiting mods and
// list users; every user changes password and contact text.
#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

#include "core/online/AuthorMods.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class TStatusBar;

class TMod_Maker_Center_DB_Form : public QDialog {
public:
  explicit TMod_Maker_Center_DB_Form(QWidget* owner = nullptr);

  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDragOver();
  void PageControl1Change();
  void ListBox1Click();
  void ListBox2Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button12Click();
  void Label8Click();
  void Edit8DblClick();
  void Edit9DblClick();
  void Edit1Exit();
  void Edit2Exit();
  void Edit3Exit();
  void Edit4Exit();
  void Edit5Exit();
  void ComboBox1Exit();
  void ComboBox2Change();
  void ComboBox2Exit();
  void ActivateAll1Click();
  void DeactivateAll1Click();
  void Edit7KeyDown();
  void Edit7KeyUp();
  void Edit7Exit();
  void Button7Click();
  void Button8Click();
  void Button9Click();
  void Button10Click();
  void Button11Click();
  void Edit6Exit();
  void Edit10Exit();
  void StringGrid1KeyDown();

  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet4;
  // "Add new mod"
  QLabel* Label7;
  QListWidget* ListBox2;
  QPushButton* Button4;
  QLabel* Label8;
  QLabel* Label9;
  QLineEdit* Edit8;
  QLineEdit* Edit9;
  QLabel* Label11;
  QLineEdit* Edit4;
  QLabel* Label13;
  QLineEdit* Edit5;
  QPushButton* Button6;
  QPushButton* Button5;
  // "Manage Uploaded Mods"
  QListWidget* ListBox1;
  QMenu* PopupMenu1;
  QAction* ActivateAll1;
  QAction* DeactivateAll1;
  QPushButton* Button3;
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button12;
  QLabel* Label2;
  QLineEdit* Edit2;
  QLabel* Label5;
  QLabel* Label3;
  QLineEdit* Edit3;
  QLabel* Label6;
  QLabel* Label4;
  QLabel* Label14;
  QPushButton* Button1;
  QComboBox* ComboBox2;
  QComboBox* ComboBox1;
  QLabel* Label16;
  QLineEdit* Edit7;
  QProgressBar* ProgressBar1;
  QPushButton* Button8;
  // "My Profile"
  QLabel* Label15;
  QLineEdit* Edit6;
  QPushButton* Button7;
  QLabel* Label10;
  QLineEdit* Edit10;
  QPushButton* Button11;
  QPushButton* Button10;
  QPushButton* Button9;
  QTableWidget* StringGrid1;
  // Below the tabs
  QLabel* Label17;
  QPushButton* Button2;
  TStatusBar* StatusBar1;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void createControls();
  void setCaptions();
  void loadUploadedList();
  void setModeratorControls();
  bool isModerator() const;
  int selectedUploaded() const;
  uint64_t checkLink(const std::string& url);
  void showLinkStatus(QLabel* status, const std::string& url);
  void setLinkFieldsEnabled(bool on);
  bool modFolderUsable(int localPosition);
  void makeArchivesFor(int localPosition, const std::string& itemText);
  void selectUploadedItem(const std::string& itemText);
  void setActiveForList(bool active);
  void fillUserGrid(bool moderatorsOnly);
  vks::online::CentreUser centreUser() const;
  void status(const std::string& text);
  bool running_ = false;
  bool closed_ = false;
};

// Null once the window is gone (renewed with renewWindow, see WindowLifetime.h).
extern QPointer<TMod_Maker_Center_DB_Form> Mod_Maker_Center_DB_Form;

extern bool CentreShown;
extern bool OwnerKeyAllowed;
// The uploaded-mods list, by list position (at most 301).
extern std::vector<long long> UploadedID;
extern std::vector<long long> UploadedActive;
extern std::vector<std::string> UploadedDownLink;
extern std::vector<std::string> UploadedPictDescrLink;
extern std::vector<long long> UploadedDownloads;
extern std::vector<long long> UploadedUserID;
// Puts the variables above back to their values at program start.
void ResetAuthorCentreGlobals();

// The community's file-upload page that "Upload" opens (a setting:
// [OnlineDB] UploadPageURL in vks.ini).
std::string UploadPageURL();
