#pragma once
// The update site's host names and the request header, the same in the
// launcher and the updater.
#include <string>
#include <vector>

namespace vks::web {

// Sent as the Referer of every request: the community forum's launcher thread.
inline constexpr const char* ForumThreadURL = "http://www.zandrel-mods.net/forum/viewtopic.php?t=1701";

// The header line every request carries (HttpHeaders): the Referer, CR LF.
std::string refererHeader();

// The three built-in update hosts, in the order they are tried.
inline constexpr const char* BuiltInUpdateHosts[] = {"vks.zandrel-mods.net", "vks2.zandrel-mods.net",
                                                      "zandrel.orvex-world.org"};

// The hosts to use: VKS_SITE_HOSTS (host[:port] names separated by commas)
// when it is set, else the built-in ones.
std::vector<std::string> updateHosts();

}  // namespace vks::web
