#include "common/Controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStringDecoder>
#include <algorithm>
#include <stdexcept>

#include "common/GuardedConnect.h"
#include "common/QtDialogs.h"
#include "common/RtfReader.h"
#include "files/WinError.h"
#include "platform/fs.h"
#include "platform/texts.h"

namespace {

QByteArray formatOfExtension(const std::string& path) {
  std::string ext = vks::fs::extractFileExt(path);
  QByteArray format = QByteArray::fromStdString(ext.empty() ? std::string() : ext.substr(1)).toLower();
  if (format == "jpeg") format = "jpg";
  return format;
}

}  // namespace

PictureReader::PictureReader(const std::string& path, bool decideFromContent) {
  vks::files::FileDescriptor fd = vks::fs::openForReading(path);
  if (!fd) {
    error_ = vks::files::WinErrorSystemText(errno);
    return;
  }
  if (!file_.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    error_ = file_.errorString().toStdString();
    return;
  }
  fd.release();
  reader_.setDevice(&file_);
  reader_.setFormat(formatOfExtension(path));
  reader_.setDecideFormatFromContent(decideFromContent);
}

QImage PictureReader::read() {
  if (!file_.isOpen()) return {};
  QImage image = reader_.read();
  if (image.isNull()) error_ = reader_.errorString().toStdString();
  return image;
}

namespace {
constexpr const char* ShownPathBytes = "vksShownPathBytes";
}

void ShowPath(QLineEdit* edit, const std::string& path) {
  edit->setText(vks::dialogs::toQString(path));
  edit->setProperty(ShownPathBytes, QByteArray::fromStdString(path));
}

std::string ShownPath(const QLineEdit* edit) {
  const std::string bytes = edit->property(ShownPathBytes).toByteArray().toStdString();
  if (!bytes.empty() && edit->text() == vks::dialogs::toQString(bytes)) return bytes;
  return edit->text().toStdString();
}

QImage LoadPicture(const std::string& path) {
  PictureReader picture(path, false);
  QImage image = picture.read();
  if (image.isNull())
    throw std::runtime_error(vks::fillText(vks::lang(582, "Cannot load picture \"%s\": %s"), {path, picture.errorText()}));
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

// Space ticks the current item; on an item that cannot be ticked it does
// nothing, where the list would search for the next item that starts with a
// blank (every item does).
void TCheckListBox::keyPressEvent(QKeyEvent* event) {
  const QListWidgetItem* current = currentItem();
  if (event->key() == Qt::Key_Space && current && !(current->flags() & Qt::ItemIsUserCheckable)) {
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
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

// A status joins texts of the language file with names of files and mods,
// which may be in another code page: bytes that are not UTF-8 show as Latin-1.
void TStatusBar::setSimpleText(const std::string& text) {
  label_->setText(QString::fromStdString(vks::rtf::repairUtf8(text)));
}

namespace {
constexpr const char* TypingLimitProperty = "vksTypingLimit";
constexpr const char* TextBeforeEditProperty = "vksTextBeforeEdit";

int typingLimitOf(const QLineEdit* edit) {
  const QVariant limit = edit->property(TypingLimitProperty);
  return limit.isValid() ? limit.toInt() : edit->maxLength();
}

// The text after an edit that turned before into after, with what the edit
// inserted cut so that the text holds at most limit characters (nothing
// inserted when what is left of before is that long already); an edit that
// only removes stands. cursor is set after what was inserted.
QString textWithinTypingLimit(const QString& before, const QString& after, int limit, qsizetype& cursor) {
  cursor = -1;
  if (after.size() <= limit) return after;
  const qsizetype common = std::min(before.size(), after.size());
  qsizetype prefix = 0;
  while (prefix < common && before[prefix] == after[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < common - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  const qsizetype inserted = after.size() - prefix - suffix;
  const qsizetype room = std::max<qsizetype>(0, limit - prefix - suffix);
  if (inserted <= room) return after;
  cursor = prefix + room;
  return after.left(cursor) + after.right(suffix);
}

void keepWithinTypingLimit(QLineEdit* edit) {
  const int limit = typingLimitOf(edit);
  qsizetype cursor = -1;
  const QString kept =
      textWithinTypingLimit(edit->property(TextBeforeEditProperty).toString(), edit->text(), limit, cursor);
  if (cursor >= 0) {
    edit->setText(kept);
    edit->setCursorPosition(int(cursor));
  }
  // An edit that shortened a long text lowers the bound with it.
  const int bound = std::max<int>(limit, static_cast<int>(edit->text().size()));
  if (bound < edit->maxLength()) edit->setMaxLength(bound);
}
}  // namespace

// The bound Qt keeps (maxLength) must let a longer set text stand, so what a
// user's edit inserts beyond the limit is taken out again after the edit.
void setTypingLimit(QLineEdit* edit, int limit) {
  edit->setProperty(TypingLimitProperty, limit);
  edit->setProperty(TextBeforeEditProperty, edit->text());
  edit->setMaxLength(std::max<int>(limit, static_cast<int>(edit->text().size())));
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [edit] { edit->setProperty(TextBeforeEditProperty, edit->text()); });
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { keepWithinTypingLimit(edit); });
}

void setTextWhole(QLineEdit* edit, const QString& text) {
  edit->setMaxLength(std::max<int>(typingLimitOf(edit), static_cast<int>(text.size())));
  edit->setText(text);
}
