#pragma once
// A launcher folder with the real converters and stand-ins in Tools/, the
// launcher's globals pointed at it, scripted dialogs and recorded shell
// actions; small builders for tables and text tables.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/LangLine.h"
#include "launcher/LauncherGlobals.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "support/LauncherFolder.h"
#include "support/LauncherWindowTest.h"

namespace vks::test {

// A TAB0 table with UTF-16 strings; columns[c][0] is the heading.
inline std::string tab0Table(const std::vector<std::vector<std::string>>& columns) {
  std::string out = "TAB0";
  auto u16 = [&out](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)), u16(uint16_t(v >> 16)); };
  auto text = [&](const std::string& s) {
    std::u16string units = QString::fromStdString(s).toStdU16String();
    u16(uint16_t(units.size()));
    for (char16_t c : units) u16(uint16_t(c));
  };
  u16(1);                                   // version
  u16(1);                                   // UTF-16 strings
  u32(0x5E1B2C00), u32(0x01D7A3C4);         // a time stamp in 2021
  u32(uint32_t(columns.size()));
  for (const auto& column : columns) {
    out += std::string("\x01\x01\x00", 3);
    text(column.front());
    u32(uint32_t(column.size() - 1));
    for (size_t r = 1; r < column.size(); ++r) text(column[r]);
  }
  return out;
}

// A text table file's content (UTF-16LE with its mark) as UTF-8.
inline std::string textTableContent(const std::string& path) {
  auto bytes = vks::fs::readFile(path);
  if (!bytes || bytes->size() < 2 || bytes->substr(0, 2) != "\xFF\xFE") return "<not a text table>";
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes->data() + 2), (bytes->size() - 2) / 2)
      .toStdString();
}

class ConverterTest : public LauncherWindowTest<> {
protected:
  ConverterTest() {
    LauncherFolderOptions options;
    options.realPrograms = true;
    launcher = buildLauncherFolder(tmp / "launcher/", options);
    AppDir = launcher.dir;
    SetLanguageFile(AppDir + "Languages.ini");
    LangName = "English";
  }

  std::vector<std::string> selected() const {
    std::vector<std::string> paths;
    for (const auto& call : shell.callsOf(vks::shell::ActionKind::SelectInFileManager)) paths.push_back(call.target);
    return paths;
  }

  static std::string failed(const std::string& path) { return "Conversion failed: " + path + " was not written."; }

  LauncherFolder launcher;
};

}  // namespace vks::test
