#pragma once
// Pictures made in memory for tests: an image of one colour, encoded.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <string>

namespace vks::test {

// The encoded bytes of a size picture filled with colour, in format ("PNG",
// "JPG", ...); empty when Qt can not write that format.
inline std::string pictureBytes(const char* format, QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format)) return {};
  return bytes.toStdString();
}

}  // namespace vks::test
