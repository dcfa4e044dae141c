#pragma once
// Small controls in the manner of the window framework the windows were
// designed with: a picture box, a check-list box and a status bar with one
// simple text.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QStatusBar>
#include <QWidget>
#include <functional>
#include <string>
#include <unordered_set>

class QLabel;
class QLineEdit;

// Reads a picture from a file opened by the bytes of its path (a name that is
// not UTF-8 reaches the file it names). The kind its extension names is tried
// first, unless decideFromContent.
class PictureReader {
public:
  PictureReader(const std::string& path, bool decideFromContent);
  QImageReader& reader() { return reader_; }
  // A null image when it cannot be read; errorText() then says why.
  QImage read();
  std::string errorText() const { return error_; }

private:
  QFile file_;
  QImageReader reader_;
  std::string error_;
};

// Shows a path in an edit and keeps its bytes, which the shown text does not
// carry for a name that is not UTF-8.
void ShowPath(QLineEdit* edit, const std::string& path);
// The path an edit shows: the bytes it was given while it still shows them,
// else what was typed.
std::string ShownPath(const QLineEdit* edit);

// Loads a picture file, the kind chosen by its extension; throws
// std::runtime_error with a readable message when it cannot be read.
QImage LoadPicture(const std::string& path);

class TImage : public QWidget {
public:
  explicit TImage(QWidget* parent = nullptr);
  void setPicture(const QImage& image);
  const QImage& picture() const { return picture_; }
  void setStretch(bool on);
  void setProportional(bool on);
  void setCenter(bool on);
  bool proportional() const { return proportional_; }
  // The rectangle the picture is drawn in.
  QRect drawRect() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

public:
  std::function<void()> OnClick;

private:
  QImage picture_;
  bool stretch_ = false;
  bool proportional_ = false;
  bool center_ = false;
};

// Text of bytes as read from a file: UTF-8 when they are valid UTF-8, else
// one character per byte (Latin-1), so nothing becomes U+FFFD.
QString TextOfBytes(const std::string& bytes);

// Items keep the bytes they were added with: itemText() gives them back
// unchanged, whatever the list shows.
class TCheckListBox : public QListWidget {
public:
  explicit TCheckListBox(QWidget* parent = nullptr);
  ~TCheckListBox() override;
  int count() const { return QListWidget::count(); }
  void addItem(const std::string& text);
  std::string itemText(int index) const;
  void setItemText(int index, const std::string& text);
  bool checked(int index) const;
  void setChecked(int index, bool on);
  int itemIndex() const { return currentRow(); }
  void setItemIndex(int index) { setCurrentRow(index); }
  // The number of ticked items, kept as ticks change and items come and go,
  // so that asking costs nothing however long the list is.
  int checkedCount() const { return int(checked_.size()); }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void noteState(const QListWidgetItem* item);
  std::unordered_set<const QListWidgetItem*> checked_;
};

class TStatusBar : public QStatusBar {
public:
  explicit TStatusBar(QWidget* parent = nullptr);
  std::string simpleText() const;
  void setSimpleText(const std::string& text);

private:
  QLabel* label_;
};

// A limit on what the user types into an edit that leaves set texts whole
// (QLineEdit::setMaxLength also cuts setText): typing, pasting or dropping
// never puts more than limit characters into the edit, nor makes a longer set
// text longer than it is.
void setTypingLimit(QLineEdit* edit, int limit);
// Sets the text of an edit with a typing limit, every character of it.
void setTextWhole(QLineEdit* edit, const QString& text);
