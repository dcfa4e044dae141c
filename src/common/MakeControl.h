#pragma once
// Creating a window's controls: each one named (tests and the layout check
// find controls by name), with its caption and, where the window places its
// controls by hand, its geometry.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

namespace vks {

template <class Control>
Control* makeControl(QWidget* parent, const char* name) {
  auto* control = new Control(parent);
  control->setObjectName(name);
  return control;
}

template <class Control>
Control* makeControl(QWidget* parent, const char* name, const QRect& geometry) {
  Control* control = makeControl<Control>(parent, name);
  control->setGeometry(geometry);
  return control;
}

template <class Control>
Control* makeControl(QWidget* parent, const char* name, const QString& caption) {
  Control* control = makeControl<Control>(parent, name);
  control->setText(caption);
  return control;
}

template <class Control>
Control* makeControl(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  Control* control = makeControl<Control>(parent, name, caption);
  control->setGeometry(geometry);
  return control;
}

// Placed at a point; without a layout it takes the size of its caption when
// first shown.
template <class Control>
Control* makeControl(QWidget* parent, const char* name, const QString& caption, const QPoint& at) {
  Control* control = makeControl<Control>(parent, name, caption);
  control->move(at);
  return control;
}

}  // namespace vks
