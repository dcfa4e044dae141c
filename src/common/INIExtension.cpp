/*
 * Only ReadSectionNames checks that the file exists; ReadSectionKeys returns whatever the platform
 * reader gives.
 */
#include "common/INIExtension.h"

#include "platform/fs.h"
#include "platform/ini.h"

int ReadSectionNames(const std::string& fileName, std::vector<std::string>& strings) {
  if (!vks::fs::fileExists(fileName)) return -1;
  strings = vks::ini::sectionNames(fileName);
  return int(strings.size());
}

int ReadSectionKeys(const std::string& fileName, const std::string& section, std::vector<std::string>& strings) {
  strings = vks::ini::sectionKeys(fileName, section);
  return int(strings.size());
}
