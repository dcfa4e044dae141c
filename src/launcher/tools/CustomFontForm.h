#pragma once
// The custom font installer: previews a TrueType font in the launcher only,
// installs it into the game as the next gui2 patch with the compiled font
// library, and restores the game's own font (vks::game CustomFont).
#include <QDialog>
#include <QPointer>
#include <string>

#include "core/game/CustomFont.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TOrvex_Custom_Font_Form : public QDialog {
public:
  explicit TOrvex_Custom_Font_Form(QWidget* owner = nullptr);
  ~TOrvex_Custom_Font_Form() override;

  void FormCreate();
  void Button1Click();  // Browse
  void Button2Click();  // Install
  void Button3Click();  // Restore
  void Label6Click();
  void Label7Click();

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QLabel* Label2;
  QFrame* Panel2;
  QLabel* Label3;  // regular
  QLabel* Label4;  // bold
  QLabel* Label5;  // italic
  QPushButton* Button2;
  QPushButton* Button3;
  QLabel* Label6;
  QLabel* Label7;

  // The face name of the font chosen last (empty: none, or not a font).
  std::string FaceName;
  // The application font of the preview, -1 when none is loaded.
  int PreviewFontId() const { return previewFontId_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  vks::game::FontLocations locations() const;
  void showPreview(const std::string& fontFile);
  void unloadPreview();
  void showInstallError(const vks::game::FontInstallError& error);
  void endLauncher();

  std::string configDir_;
  int previewFontId_ = -1;
};

// The font's face name (its family, from the font's name table), or the empty
// text when the file is not a font Qt can load.
std::string GetFontFaceName(const std::string& fontFile);

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TOrvex_Custom_Font_Form> Orvex_Custom_Font_Form;
