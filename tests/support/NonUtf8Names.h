#pragma once
// Folder names whose bytes are not UTF-8, as players' systems leave them:
// Latin-1 and CP1251. Each ends with '/'.
namespace vks::test {

struct NonUtf8Folder {
  const char* label;
  const char* folder;
  const char* shown;  // as a window shows it (one letter per byte), UTF-8
};

inline constexpr NonUtf8Folder kNonUtf8Folders[] = {
    {"Latin-1", "Caf\xE9 No\xEBl/", "Caf\xC3\xA9 No\xC3\xABl/"},
    {"CP1251", "\xCF\xE0\xEF\xEA\xE0/", "\xC3\x8F\xC3\xA0\xC3\xAF\xC3\xAA\xC3\xA0/"},
};

}  // namespace vks::test
