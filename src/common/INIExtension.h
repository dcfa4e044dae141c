#pragma once
// Section and key lists of an ini file.
#include <string>
#include <vector>

// Fills strings with the section names of fileName in file order; the count,
// or -1 (strings untouched) when the file does not exist.
int ReadSectionNames(const std::string& fileName, std::vector<std::string>& strings);
// Fills strings with the key names of one section; the count.
int ReadSectionKeys(const std::string& fileName, const std::string& section, std::vector<std::string>& strings);
