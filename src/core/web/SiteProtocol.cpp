/*
 * Interprets the update site's answers and picks which host to ask. The remembered host is tried
 * first, then the others in order, leaving out case-insensitive repeats of it. The first host that
 * gives a usable answer wins, and rememberNew tells the caller to store it. Pages are fetched
 * through the passed-in getPage.
 */
#include "core/web/SiteProtocol.h"

#include <QString>

#include "core/web/WebFetch.h"

namespace vks::web {

std::string cutHtmlComment(const std::string& answer) {
  size_t at = answer.find("<!-");
  return at == std::string::npos ? answer : answer.substr(0, at);
}

bool isValidUpdateAnswer(const std::string& answer) {
  if (answer.empty()) return false;
  size_t at = answer.find(".zip");
  // The answer is valid only when its first ".zip" ends it, so "a.zip.zip" fails.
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
  // Numbers up to 1250 get the first channel, up to 1299 the second and up to 1399 the third;
  // higher numbers get an empty channel.
  if (versionNumber <= 1250) return {"tk3", "Kelmora 3"};
  if (versionNumber <= 1299) return {"tk3a", "Kelmora 3A"};
  if (versionNumber <= 1399) return {"tr", "Orvex"};
  return {"", ""};
}

std::vector<std::string> hostsToAsk(const std::string& remembered, const std::vector<std::string>& hosts) {
  // The remembered host is put first even when hosts does not contain it.
  std::vector<std::string> order{remembered};
  for (const auto& host : hosts)
    if (QString::fromStdString(host).compare(QString::fromStdString(remembered), Qt::CaseInsensitive) != 0)
      order.push_back(host);
  return order;
}

HostChoice selectUpdateServer(const std::string& remembered, const std::vector<std::string>& hosts,
                              const PageFetcher& getPage) {
  HostChoice choice;
  for (const auto& host : hostsToAsk(remembered, hosts)) {
    choice.host = host;
    std::string probe = trimAnswer(getPage(baseUrlOf(host) + "/get_ip.php"));
    if (!probe.empty() && IsIpAnswer(probe)) {
      choice.found = true;
      choice.rememberNew = host != remembered;
      return choice;
    }
  }
  return choice;
}

UpdateCheck findUpdateAnswer(const std::string& remembered, const std::vector<std::string>& hosts,
                             const PageFetcher& getPage) {
  UpdateCheck check;
  for (const auto& host : hostsToAsk(remembered, hosts)) {
    check.host = host;
    check.answer = getPage(baseUrlOf(host) + "/vks_up.php?chc=tr");
    if (isValidUpdateAnswer(check.answer)) {
      check.found = true;
      check.rememberNew = host != remembered;
      return check;
    }
  }
  // When no host answers usefully, found stays false and host and answer hold the last host tried.
  return check;
}

}  // namespace vks::web
