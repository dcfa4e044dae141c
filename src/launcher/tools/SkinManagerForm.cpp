/*
 * A dialog that edits the main window's skin settings under [Main] in the launcher ini: the
 * background picture, proportional stretch, "disableskin", and the X, Y and colour of seven
 * main-window labels. FormCreate fills the colours, check boxes and skin list from the ini and
 * shows a preview. The first showEvent fills the position fields once through Panel1Enter. Ok
 * writes every setting back, then moves and recolours the main window's labels and swaps its
 * background images. Defaults deletes the skin keys and restarts the program. TPositionField is
 * the free-text number field used for each position.
 */
#include "launcher/tools/SkinManagerForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>
#include <stdexcept>

#include "common/Application.h"
#include "common/Controls.h"
#include "common/GuardedConnect.h"
#include "common/LangLine.h"
#include "core/mods/SkinFiles.h"
#include "launcher/LauncherGlobals.h"
#include "launcher/VKS_Main_Form.h"
#include "platform/colours.h"
#include "platform/dialogs.h"
#include "platform/fs.h"

namespace colours = vks::colours;
using vks::mods::LabelKey;

// Index 0 holds the empty text so that indices line up with ComboBox1's items, "Default" first.
std::vector<std::string> SkinFiles;
QPointer<TSkin_Manager_Form> Skin_Manager_Form;

namespace {

constexpr int MaxPosition = 5000;

// Takes the packed value from colours::toRgb apart as red in bits 16 to 23, green in 8 to 15 and
// blue in 0 to 7.
QColor qColour(uint32_t colour) {
  const uint32_t rgb = colours::toRgb(colour);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QIcon swatch(uint32_t colour) {
  QPixmap pixmap(16, 12);
  pixmap.fill(qColour(colour));
  // The temporary painter draws a 16 by 12 outline with its default pen and is destroyed at the
  // end of this statement, before the pixmap goes into the icon.
  QPainter(&pixmap).drawRect(0, 0, 15, 11);
  return QIcon(pixmap);
}

QComboBox* makeColourBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  for (const auto& colour : colours::namedColours())
    box->addItem(swatch(colour.value), colour.name, QVariant::fromValue(colour.value));
  return box;
}


// row must lie in 0..6; row r maps to the main window's Label<r+1>.
QLabel* mainLabel(int row) {
  QLabel* labels[] = {VKS_Main_Form->Label1, VKS_Main_Form->Label2, VKS_Main_Form->Label3, VKS_Main_Form->Label4,
                      VKS_Main_Form->Label5, VKS_Main_Form->Label6, VKS_Main_Form->Label7};
  return labels[row];
}

std::string mainSetting(const std::string& key, const std::string& def) {
  return LauncherIni->readString("Main", key, def);
}

// Read at a size that fits the preview, so a big picture is never decoded whole.
QImage loadScaled(const std::string& path, QSize box) {
  PictureReader picture(path, true);
  const QSize full = picture.reader().size();
  // Scales only a picture larger than box, keeping its aspect; for a 240 by 180 box, 1024 by 768
  // reads as 240 by 180 and 2000 by 500 as 240 by 60.
  if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
    picture.reader().setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
  QImage image = picture.read();
  // A picture that cannot be read throws, with the reader's error text and the path.
  if (image.isNull()) throw std::runtime_error(picture.errorText() + ": " + path);
  return image;
}

}  // namespace

TPositionField::TPositionField(QWidget* parent) : QAbstractSpinBox(parent) {}

std::string TPositionField::textValue() const { return text().toStdString(); }

void TPositionField::setTextValue(const std::string& value) { lineEdit()->setText(QString::fromStdString(value)); }

void TPositionField::stepBy(int steps) {
  int value = 0;
  try {
    // A text such as "4999" stepped by +3 gives 5002, clamped to 5000; "abc" stepped by +1 gives
    // 1; "-20" stepped by +1 gives -19, clamped to 0.
    value = colours::strToInt(textValue());
  } catch (const std::exception&) {
    value = 0;  // no number yet: the arrows start from 0
  }
  // The sum is taken in long long, so a value near the int limits cannot overflow before the
  // clamp.
  const long long next = std::clamp<long long>(static_cast<long long>(value) + steps, 0, MaxPosition);
  setTextValue(std::to_string(next));
}

// Any input is accepted, so whatever the user types stays in the field and is stored as typed.
QValidator::State TPositionField::validate(QString&, int&) const { return QValidator::Acceptable; }

// As wide as a spin box that holds the largest position.
QSize TPositionField::sizeHint() const {
  ensurePolished();
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  // Room for "5000" plus a space and 4 pixels; the style then adds the frame and arrow buttons.
  const QSize content(fontMetrics().horizontalAdvance(QString::number(MaxPosition) + ' ') + 4,
                      lineEdit()->sizeHint().height());
  return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

// Both arrows stay enabled at any value; stepBy's clamp keeps a step inside 0..5000.
QAbstractSpinBox::StepEnabled TPositionField::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

TSkin_Manager_Form::TSkin_Manager_Form(QWidget* owner) : QDialog(owner) {
  setObjectName("Skin_Manager_Form");
  setWindowTitle("Skin Manager");
  Label1 = new QLabel(this);
  CheckBox2 = new QCheckBox(this);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  Image1 = new TImage(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(240, 180);
  Image1->setCenter(true);
  Image1->setStretch(true);
  Image1->setProportional(true);
  CheckBox1 = new QCheckBox(this);
  Label11 = new QLabel(this);
  Label10 = new QLabel("Left (X)", this);
  Label9 = new QLabel("Top (Y)", this);
  Button1 = new QPushButton("Ok", this);
  Button2 = new QPushButton(this);
  Button3 = new QPushButton(this);

  auto* rows = new QGridLayout;
  // Grid row 0 holds the two column headings, so label row r goes into grid row r + 1.
  rows->addWidget(Label10, 0, 1);
  rows->addWidget(Label9, 0, 2);
  for (int r = 0; r < 7; ++r) {
    RowTitle[r] = new QLabel(this);
    RowX[r] = new TPositionField(this);
    RowY[r] = new TPositionField(this);
    ColorBox[r] = makeColourBox(this);
    RowTitle[r]->setObjectName(QString("Label%1").arg(r + 2));
    RowX[r]->setObjectName(QString("Edit%1").arg(r + 1));
    RowY[r]->setObjectName(QString("Edit%1").arg(14 - r));
    ColorBox[r]->setObjectName(QString("ColorBox%1").arg(r + 1));
    rows->addWidget(RowTitle[r], r + 1, 0);
    rows->addWidget(RowX[r], r + 1, 1);
    rows->addWidget(RowY[r], r + 1, 2);
    rows->addWidget(ColorBox[r], r + 1, 3);
  }
  auto* skin = new QVBoxLayout;
  skin->addWidget(Label1);
  skin->addWidget(CheckBox2);
  skin->addWidget(ComboBox1);
  skin->addWidget(Image1, 0, Qt::AlignHCenter);
  skin->addWidget(CheckBox1);
  skin->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(Label11);
  right->addLayout(rows);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(skin);
  top->addSpacing(16);  // the two column headings never run together
  top->addLayout(right);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button3);
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);

  // activated fires only on the user's choice; FormCreate calls ComboBox1Change itself after
  // setting the index.
  vks::connectHandler(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  vks::connectHandler(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  vks::connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  vks::connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  vks::connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  FormCreate();
}

// A stored text that names no colour is shown as it stands, as an item
// without a swatch, so that the player sees it and can replace it; left as it
// is, it stands for the row's default colour, which Ok then stores.
void TSkin_Manager_Form::selectColour(QComboBox* box, const std::string& text, int row) {
  uint32_t colour = 0;
  try {
    colour = colours::stringToColor(text);
  } catch (const std::exception&) {
    // The item's data is the row's default colour, so Ok stores that default unless the user picks
    // another item.
    const uint32_t fallback = colours::stringToColor(vks::mods::LabelColourDefault(row + 1));
    box->addItem(QString::fromStdString(text), QVariant::fromValue(fallback));
    box->setCurrentIndex(box->count() - 1);
    return;
  }
  // A named colour that is not among the listed colours is added as one more item with its own
  // swatch and name.
  int index = box->findData(QVariant::fromValue(colour));
  if (index < 0) {
    box->addItem(swatch(colour), QString::fromStdString(colours::colorToString(colour)), QVariant::fromValue(colour));
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
}

void TSkin_Manager_Form::showPreview(const QImage& picture) { Image1->setPicture(picture); }

void TSkin_Manager_Form::FormCreate() {
  for (int r = 0; r < 7; ++r) RowTitle[r]->setText(mainLabel(r)->text());
  for (int r = 0; r < 7; ++r)
    selectColour(ColorBox[r], mainSetting(LabelKey(r + 1, "color"), vks::mods::LabelColourDefault(r + 1)), r);
  CheckBox1->setChecked(mainSetting("Proporcional", "true") == "true");
  const bool noSkin = mainSetting("disableskin", "false") == "true";
  CheckBox2->setChecked(noSkin);
  ComboBox1->setEnabled(!noSkin);
  Button2->setText(VKS_Main_Form->Button6->text());
  Label1->setText(QString::fromStdString(GetLangLine(LangName, 77, "There you can set new skin to Zandrel :")));
  Label11->setText(QString::fromStdString(GetLangLine(LangName, 79, "Labels positions :")));
  Button3->setText(QString::fromStdString(GetLangLine(LangName, 80, "Defaults")));
  CheckBox1->setText(QString::fromStdString(GetLangLine(LangName, 81, "Proporcional Stretch (Resize)")));
  CheckBox2->setText(QString::fromStdString(GetLangLine(LangName, 82, "Do not use skin")));

  const std::string stored = mainSetting("Skin", "");
  // The list is rebuilt on each call; an ini Skin value that matches no found picture leaves
  // "Default" chosen.
  SkinFiles = {""};
  ComboBox1->clear();
  ComboBox1->addItem("Default");
  int chosen = 0;
  for (const auto& path : vks::mods::SkinPictures(AppDir)) {
    SkinFiles.push_back(path);
    ComboBox1->addItem(TextOfBytes(vks::fs::extractFileName(path)));
    if (path == stored) chosen = ComboBox1->count() - 1;
  }
  ComboBox1->setCurrentIndex(chosen);
  // Shows the preview for the chosen skin; a picture that cannot be read throws from here.
  ComboBox1Change();
}

void TSkin_Manager_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first showing fills the position fields, so values edited before a later showing are
  // not overwritten.
  if (panelEntered_) return;
  panelEntered_ = true;
  vks::runGuarded(this, [this] { Panel1Enter(); });
}

// Stored positions show as text, whatever they hold.
void TSkin_Manager_Form::Panel1Enter() {
  for (int r = 0; r < 7; ++r) {
    QLabel* label = mainLabel(r);
    // A missing key falls back to the main label's current coordinate.
    RowX[r]->setTextValue(mainSetting(LabelKey(r + 1, "x"), std::to_string(label->x())));
    RowY[r]->setTextValue(mainSetting(LabelKey(r + 1, "y"), std::to_string(label->y())));
  }
}

void TSkin_Manager_Form::ComboBox1Change() {
  const int index = ComboBox1->currentIndex();
  // "Default", or an index outside SkinFiles, previews the main window's default picture from
  // Image4.
  if (index <= 0 || size_t(index) >= SkinFiles.size()) {
    showPreview(VKS_Main_Form->Image4->picture());
    return;
  }
  showPreview(loadScaled(SkinFiles[index], Image1->size()));
}

void TSkin_Manager_Form::CheckBox2Click() { ComboBox1->setEnabled(!CheckBox2->isChecked()); }

void TSkin_Manager_Form::Button1Click() {
  const int index = ComboBox1->currentIndex();
  // "Default" stores an empty Skin value.
  const std::string skin = index > 0 && size_t(index) < SkinFiles.size() ? SkinFiles[index] : std::string();
  LauncherIni->writeString("Main", "Skin", skin);
  for (int r = 0; r < 7; ++r) LauncherIni->writeString("Main", LabelKey(r + 1, "x"), RowX[r]->textValue());
  for (int r = 0; r < 7; ++r) LauncherIni->writeString("Main", LabelKey(r + 1, "y"), RowY[r]->textValue());
  for (int r = 0; r < 7; ++r)
    LauncherIni->writeString("Main", LabelKey(r + 1, "color"),
                             colours::colorToString(ColorBox[r]->currentData().value<uint32_t>()));
  LauncherIni->writeString("Main", "disableskin", CheckBox2->isChecked() ? "true" : "false");
  LauncherIni->writeString("Main", "Proporcional", CheckBox1->isChecked() ? "true" : "false");
  // The dialog is accepted before its values are applied to the main window; the boxes and fields
  // are still read below.
  accept();

  TVKS_Main_Form& main = *VKS_Main_Form;
  // An empty or vanished skin file keeps the default picture in Image4 and hides Image5.
  const bool skinExists = !skin.empty() && vks::fs::fileExists(skin);
  main.Image4->setVisible(!skinExists);
  main.Image5->setVisible(skinExists);
  if (skinExists) main.Image5->setPicture(LoadPicture(vks::fs::resolve(skin)));
  for (int r = 0; r < 7; ++r)
    mainLabel(r)->move(colours::strToInt(mainSetting(LabelKey(r + 1, "x"), std::to_string(mainLabel(r)->x()))),
                       mainLabel(r)->y());
  for (int r = 0; r < 7; ++r)
    mainLabel(r)->move(mainLabel(r)->x(),
                       colours::strToInt(mainSetting(LabelKey(r + 1, "y"), std::to_string(mainLabel(r)->y()))));
  for (int r = 0; r < 7; ++r) {
    QPalette palette = mainLabel(r)->palette();
    // A label's colour is set through its palette's WindowText role.
    palette.setColor(QPalette::WindowText, qColour(ColorBox[r]->currentData().value<uint32_t>()));
    mainLabel(r)->setPalette(palette);
  }
  main.Image5->setProportional(mainSetting("Proporcional", "true") == "true");
  // "Do not use skin" hides both background images, whatever the skin choice.
  if (CheckBox2->isChecked()) {
    main.Image5->hide();
    main.Image4->hide();
  }
  main.Panel2->update();
}

void TSkin_Manager_Form::Button2Click() { reject(); }

void TSkin_Manager_Form::Button3Click() {
  if (!vks::dialogs::askYesNo(
          GetLangLine(LangName, 83, "Do you want to load defaults ? If yes, program will restart."), "Zandrel"))
    return;
  // Only the keys SkinDefaultsKeys lists are deleted; the other settings stay.
  for (const auto& key : vks::mods::SkinDefaultsKeys()) LauncherIni->deleteKey("Main", key);
  // The new launcher must not find this one by its title.
  Application->SetTitle("OVKS (closing...)");
  Application->StartSelf();
  Application->Terminate();
  reject();
}
