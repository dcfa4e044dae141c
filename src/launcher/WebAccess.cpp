#include "launcher/WebAccess.h"

#include "common/RunInput.h"
#include "core/web/SiteProtocol.h"
#include "core/web/WebFetch.h"
#include "launcher/LauncherGlobals.h"

namespace {

vks::web::FetchOptions launcherOptions(const char* agent) {
  vks::web::FetchOptions options;
  options.agent = agent;
  options.headers = HttpHeaders;
  return options;
}

std::string rememberedHost() {
  return LauncherIni->readString("Main", "BlogURL", UpdateHosts.empty() ? std::string() : UpdateHosts.front());
}

}  // namespace

// A page is waited for in an event loop: input to the program's windows
// meanwhile is dropped, not acted on in the middle of the caller's work.
std::string GetInetPage(const std::string& URL) {
  const vks::RunInputGuard input;
  return vks::web::getInetPage(URL, launcherOptions("VKS"));
}

uint64_t GetUrlSize(const std::string& URL) { return vks::web::getUrlSize(URL, launcherOptions("GetUrlSize")); }

vks::web::PageFetcher SearchPages() {
  vks::web::FetchOptions options = launcherOptions("VKS");
  options.endBy = vks::web::searchDeadline();
  return [options](const std::string& URL) {
    const vks::RunInputGuard input;
    return vks::web::getInetPage(URL, options);
  };
}

bool IsIpAnswer(const std::string& Text) { return vks::web::IsIpAnswer(Text); }

bool SelectUpdateServer() {
  auto choice = vks::web::selectUpdateServer(rememberedHost(), UpdateHosts, SearchPages());
  BaseURL = vks::web::baseUrlOf(choice.host);
  if (choice.rememberNew) LauncherIni->writeString("Main", "BlogURL", choice.host);
  return choice.found;
}
