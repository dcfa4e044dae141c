#pragma once
// What a folder holds, read back for comparing before and after a run.
#include <map>
#include <string>

namespace vks::test {

// Every entry below a folder: relative path -> content, "<dir>" for folders,
// "<link>" for links (never followed); empty when the folder is missing.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string& folder);

// The whole file at path; empty when it cannot be read.
std::string readAll(const std::string& path);

// True when folder holds a temporary file of the atomic writer.
bool holdsTemporary(const std::string& folder);

}  // namespace vks::test
