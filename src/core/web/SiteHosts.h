#pragma once
// The update site's host names, the same list in the launcher and the updater.
#include <string>
#include <vector>

namespace vks::web {

// The three built-in update hosts, in the order they are tried.
inline constexpr const char* BuiltInUpdateHosts[] = {"vks.zandrel-mods.net", "vks2.zandrel-mods.net",
                                                      "zandrel.orvex-world.org"};

// The hosts to use: VKS_SITE_HOSTS (host[:port] names separated by commas)
// when it is set, else the built-in ones.
std::vector<std::string> updateHosts();

}  // namespace vks::web
