#pragma once
// The update site's pages and the rules for reading their answers.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vks::web {

// Fetches a page and returns it trimmed, empty on failure (GetInetPage).
using PageFetcher = std::function<std::string(const std::string& url)>;

// The answer cut at its first "<!-" (an appended HTML comment).
std::string cutHtmlComment(const std::string& answer);

// An update answer is valid when it is not empty and its first ".zip" ends
// exactly at its last character ("disabled" and error pages never are).
bool isValidUpdateAnswer(const std::string& answer);

// Characters 1, 3, 5 and 7 of a version text ("1.3.4.1" gives "1341");
// empty when the text is shorter or those are not digits.
std::string versionNumberOf(const std::string& version);

struct UpdateOffer {
  std::string newVersion;        // first seven characters, trimmed
  std::string newVersionNumber;  // its characters 1, 3, 5, 7
  std::string packageUrl;        // the rest, trimmed
};
UpdateOffer parseUpdateAnswer(const std::string& answer);

struct Channel {
  std::string chc;   // empty: no query for this launcher
  std::string game;  // shown beside the version
};
// The channel for a launcher version number (1250 and below "tk3", up to
// 1299 "tk3a", up to 1399 "tr", none from 1400).
Channel channelFor(int versionNumber);

struct HostChoice {
  bool found = false;
  std::string host;     // the host chosen, or the last one tried
  bool rememberNew = false;  // a built-in host passed after the remembered one failed
};

// The remembered host, then the listed ones in order without it: a search
// asks each host once (host names compare without regard to case).
std::vector<std::string> hostsToAsk(const std::string& remembered, const std::vector<std::string>& hosts);

// SelectUpdateServer: the hosts to ask, probed with get_ip.php until one
// answers with an IP address.
HostChoice selectUpdateServer(const std::string& remembered, const std::vector<std::string>& hosts,
                              const PageFetcher& getPage);

struct UpdateCheck {
  bool found = false;        // some host gave a valid update answer
  std::string host;          // that host, or the last one tried
  bool rememberNew = false;  // found on a built-in host after the remembered one failed
  std::string answer;        // the (last) answer, uncut
};
// The launcher's start-up query vks_up.php?chc=tr on the hosts to ask, until
// one gives a valid answer.
UpdateCheck findUpdateAnswer(const std::string& remembered, const std::vector<std::string>& hosts,
                             const PageFetcher& getPage);

inline std::string baseUrlOf(const std::string& host) { return "http://" + host; }

}  // namespace vks::web
