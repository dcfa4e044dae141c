#include "core/pak/NameFolding.h"

#include <QString>

#include "core/pak/AsciiText.h"

namespace vks::pak {

std::string foldedName(const std::string& name) {
  if (isAscii(name)) return asciiLower(name);
  const QString text = QString::fromUtf8(name);
  if (text.toUtf8().toStdString() != name) return name;  // not UTF-8: only the exact name matches
  return text.toCaseFolded().toUtf8().toStdString();
}

}  // namespace vks::pak
