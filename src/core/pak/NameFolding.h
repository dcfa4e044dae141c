#pragma once
// The key under which two file names count as the same name: Unicode simple
// case folding of UTF-8 names (the rule the file layer matches names by), so
// "Ü.txt" and "ü.txt" meet as "A.txt" and "a.txt" do. A name that is not valid
// UTF-8 is its own key.
#include <string>

namespace vks::pak {

std::string foldedName(const std::string& name);

}  // namespace vks::pak
