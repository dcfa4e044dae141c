#pragma once
// Small controls in the manner of the window framework the windows were
// designed with: a picture box, a check-list box and a status bar with one
// simple text.
#include <QImage>
#include <QListWidget>
#include <QStatusBar>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;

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

class TCheckListBox : public QListWidget {
public:
  explicit TCheckListBox(QWidget* parent = nullptr);
  int count() const { return QListWidget::count(); }
  void addItem(const std::string& text);
  std::string itemText(int index) const;
  bool checked(int index) const;
  void setChecked(int index, bool on);
  int itemIndex() const { return currentRow(); }
  void setItemIndex(int index) { setCurrentRow(index); }
};

class TStatusBar : public QStatusBar {
public:
  explicit TStatusBar(QWidget* parent = nullptr);
  std::string simpleText() const;
  void setSimpleText(const std::string& text);

private:
  QLabel* label_;
};
