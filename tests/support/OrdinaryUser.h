#pragma once
// Runs a piece of a test as a player would. The superuser reads and writes
// whatever the modes say, so a folder made unreadable stops nobody there:
// when this process is root, the tree (when one is named) is handed to the
// user "nobody" and the piece runs in a forked child as that user; otherwise
// it runs here.
#include <functional>
#include <string>

namespace vks::test {

// fn's text (exceptions become "threw: <what>"); a text starting with
// "child:" when the child could not become the user or did not end well.
// With an empty tree nothing is handed over: what root owns stays root's.
std::string asOrdinaryUser(const std::string& tree, const std::function<std::string()>& fn);

}  // namespace vks::test
