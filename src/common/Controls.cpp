#include "common/Controls.h"

#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStringDecoder>
#include <algorithm>
#include <stdexcept>

#include "common/GuardedConnect.h"
#include "platform/fs.h"

QImage LoadPicture(const std::string& path) {
  std::string resolved = vks::fs::resolve(path);
  std::string ext = vks::fs::extractFileExt(resolved);
  QByteArray format = QByteArray::fromStdString(ext.empty() ? std::string() : ext.substr(1)).toLower();
  if (format == "jpeg") format = "jpg";
  QImageReader reader(QString::fromStdString(resolved), format);
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull())
    throw std::runtime_error("Cannot load picture \"" + path + "\": " + reader.errorString().toStdString());
  return image;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setPicture(const QImage& image) {
  picture_ = image;
  update();
}

void TImage::setStretch(bool on) {
  stretch_ = on;
  update();
}

void TImage::setProportional(bool on) {
  proportional_ = on;
  update();
}

void TImage::setCenter(bool on) {
  center_ = on;
  update();
}

QRect TImage::drawRect() const {
  if (picture_.isNull()) return {};
  QSize size = picture_.size();
  QSize area = this->size();
  if (stretch_ && !proportional_) {
    size = area;
  } else if (proportional_ && (stretch_ || size.width() > area.width() || size.height() > area.height())) {
    size.scale(area, Qt::KeepAspectRatio);
  }
  QPoint origin(0, 0);
  if (center_ || proportional_) origin = QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
  return QRect(origin, size);
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(drawRect(), picture_);
}

void TImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnClick) vks::runGuarded(this, OnClick);
  QWidget::mousePressEvent(event);
}

TCheckListBox::TCheckListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Connected before any user of the list, so the count is right when they hear of a change.
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) { noteState(it); });
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    for (int row = first; row <= last; ++row) noteState(item(row));
  });
  connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row) checked_.erase(item(row));
          });
  connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { checked_.clear(); });
}

// The base class empties the model after the count is gone: nothing may note that.
TCheckListBox::~TCheckListBox() {
  QObject::disconnect(model(), nullptr, this, nullptr);
  QObject::disconnect(this, nullptr, this, nullptr);
}

void TCheckListBox::noteState(const QListWidgetItem* it) {
  if (!it) return;
  if (it->checkState() == Qt::Checked)
    checked_.insert(it);
  else
    checked_.erase(it);
}

QString TextOfBytes(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  return utf8.hasError() ? QString::fromLatin1(bytes.data(), qsizetype(bytes.size())) : text;
}

void TCheckListBox::addItem(const std::string& text) {
  auto* item = new QListWidgetItem(TextOfBytes(text), this);
  item->setData(Qt::UserRole, QByteArray(text.data(), qsizetype(text.size())));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
}

std::string TCheckListBox::itemText(int index) const {
  auto* it = item(index);
  if (!it) return {};
  const QVariant bytes = it->data(Qt::UserRole);
  return bytes.isValid() ? bytes.toByteArray().toStdString() : it->text().toStdString();
}

void TCheckListBox::setItemText(int index, const std::string& text) {
  if (auto* it = item(index)) {
    it->setText(TextOfBytes(text));
    it->setData(Qt::UserRole, QByteArray(text.data(), qsizetype(text.size())));
  }
}

bool TCheckListBox::checked(int index) const {
  auto* it = item(index);
  return it && it->checkState() == Qt::Checked;
}

void TCheckListBox::setChecked(int index, bool on) {
  if (auto* it = item(index)) it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), label_(new QLabel(this)) {
  addWidget(label_, 1);
  setSizeGripEnabled(false);
}

std::string TStatusBar::simpleText() const { return label_->text().toStdString(); }

void TStatusBar::setSimpleText(const std::string& text) { label_->setText(QString::fromStdString(text)); }

namespace {
constexpr const char* TypingLimitProperty = "vksTypingLimit";

int typingLimitOf(const QLineEdit* edit) {
  const QVariant limit = edit->property(TypingLimitProperty);
  return limit.isValid() ? limit.toInt() : edit->maxLength();
}
}  // namespace

void setTypingLimit(QLineEdit* edit, int limit) {
  edit->setProperty(TypingLimitProperty, limit);
  edit->setMaxLength(std::max<int>(limit, static_cast<int>(edit->text().size())));
  // An edit that shortened a long text lowers the bound with it.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] {
    const int bound = std::max<int>(typingLimitOf(edit), static_cast<int>(edit->text().size()));
    if (bound < edit->maxLength()) edit->setMaxLength(bound);
  });
}

void setTextWhole(QLineEdit* edit, const QString& text) {
  edit->setMaxLength(std::max<int>(typingLimitOf(edit), static_cast<int>(text.size())));
  edit->setText(text);
}
