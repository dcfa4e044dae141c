/*
 * Builds the Referer header line and the list of update hosts. The hosts come from VKS_SITE_HOSTS
 * when that variable is set and not empty, otherwise from the built-in ones.
 */
#include "core/web/SiteHosts.h"

#include <cstdlib>
#include <iterator>

namespace vks::web {

std::string refererHeader() { return std::string("Referer: ") + ForumThreadURL + "\r\n"; }

std::vector<std::string> updateHosts() {
  const char* env = std::getenv("VKS_SITE_HOSTS");
  if (!env || !*env) return {std::begin(BuiltInUpdateHosts), std::end(BuiltInUpdateHosts)};
  std::vector<std::string> hosts;
  std::string current;
  // Spaces anywhere are dropped and empty items are skipped: " a, ,b:80" gives {"a", "b:80"}.
  for (const char* c = env;; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!current.empty()) hosts.push_back(current);
      current.clear();
      if (*c == '\0') break;
    } else if (*c != ' ') {
      current += *c;
    }
  }
  return hosts;
}

}  // namespace vks::web
