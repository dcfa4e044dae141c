#include "core/web/SiteProtocol.h"

#include "core/web/WebFetch.h"

namespace vks::web {

std::string cutHtmlComment(const std::string& answer) {
  size_t at = answer.find("<!-");
  return at == std::string::npos ? answer : answer.substr(0, at);
}

bool isValidUpdateAnswer(const std::string& answer) {
  if (answer.empty()) return false;
  size_t at = answer.find(".zip");
  return at != std::string::npos && at + 4 == answer.size();
}

std::string versionNumberOf(const std::string& version) {
  if (version.size() < 7) return "";
  std::string digits{version[0], version[2], version[4], version[6]};
  for (char c : digits)
    if (c < '0' || c > '9') return "";
  return digits;
}

UpdateOffer parseUpdateAnswer(const std::string& answer) {
  UpdateOffer offer;
  offer.newVersion = trimAnswer(answer.substr(0, 7));
  offer.newVersionNumber = versionNumberOf(answer);
  offer.packageUrl = answer.size() > 7 ? trimAnswer(answer.substr(7)) : "";
  return offer;
}

Channel channelFor(int versionNumber) {
  if (versionNumber <= 1250) return {"tk3", "Kelmora 3"};
  if (versionNumber <= 1299) return {"tk3a", "Kelmora 3A"};
  if (versionNumber <= 1399) return {"tr", "Orvex"};
  return {"", ""};
}

HostChoice selectUpdateServer(const std::string& remembered, const std::vector<std::string>& hosts,
                              const PageFetcher& getPage) {
  auto passes = [&](const std::string& host) {
    std::string probe = trimAnswer(getPage(baseUrlOf(host) + "/get_ip.php"));
    return !probe.empty() && IsIpAnswer(probe);
  };
  HostChoice choice;
  choice.host = remembered;
  if (passes(remembered)) {
    choice.found = true;
    return choice;
  }
  for (const auto& host : hosts) {
    choice.host = host;
    if (passes(host)) {
      choice.found = true;
      choice.rememberNew = true;
      return choice;
    }
  }
  return choice;
}

UpdateCheck findUpdateAnswer(const std::string& remembered, const std::vector<std::string>& hosts,
                             const PageFetcher& getPage) {
  UpdateCheck check;
  auto query = [&](const std::string& host) {
    check.host = host;
    check.answer = getPage(baseUrlOf(host) + "/vks_up.php?chc=tr");
    return isValidUpdateAnswer(check.answer);
  };
  if (query(remembered)) {
    check.found = true;
    return check;
  }
  for (const auto& host : hosts) {
    if (query(host)) {
      check.found = true;
      check.rememberNew = true;
      return check;
    }
  }
  return check;
}

}  // namespace vks::web
