#pragma once
// The skin manager: the main window's background picture from the Skins
// folder, its proportions, and the position and colour of seven labels.
#include <QAbstractSpinBox>
#include <QDialog>
#include <QPointer>
#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TImage;

// A position field: free text (stored as typed) with up-down arrows that step
// its whole-number value within 0 to 5000; a text that is no number steps
// from 0.
class TPositionField : public QAbstractSpinBox {
public:
  explicit TPositionField(QWidget* parent = nullptr);
  std::string textValue() const;
  void setTextValue(const std::string& value);
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  StepEnabled stepEnabled() const override;
};

class TSkin_Manager_Form : public QDialog {
public:
  explicit TSkin_Manager_Form(QWidget* owner);

  void FormCreate();
  void Panel1Enter();
  void ComboBox1Change();
  void CheckBox2Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();

  QLabel* Label1;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QComboBox* ComboBox1;
  TImage* Image1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  // Row r (0..6) belongs to the main window's Label<r+1>: its title
  // (Label2..Label8), X field (Edit1..Edit7), Y field (Edit14 down to
  // Edit8; each field carries its own up-down arrows) and ColorBox<r+1>.
  std::array<QLabel*, 7> RowTitle;
  std::array<TPositionField*, 7> RowX;
  std::array<TPositionField*, 7> RowY;
  std::array<QComboBox*, 7> ColorBox;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void selectColour(QComboBox* box, const std::string& text, int row);
  void showPreview(const QImage& picture);
  bool panelEntered_ = false;
};

// Item i of ComboBox1 shows SkinFiles[i]; item 0 ("Default") the empty text.
extern std::vector<std::string> SkinFiles;

// Null once the window is gone (menu items renew it, see WindowLifetime.h).
extern QPointer<TSkin_Manager_Form> Skin_Manager_Form;
