#pragma once
// What a folder holds, read back for comparing before and after a run.
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace vks::test {

// Every entry below a folder: relative path -> content, "<dir>" for folders,
// "<link>" for links (never followed); empty when the folder is missing.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string& folder);

// The whole file at path; empty when it cannot be read. Inline, for the
// test programs that link no test library too.
inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// True when folder holds a temporary file of the atomic writer.
bool holdsTemporary(const std::string& folder);

}  // namespace vks::test
