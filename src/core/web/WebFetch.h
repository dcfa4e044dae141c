#pragma once
// The one fetch routine of both programs: HTTP GET through Qt Network, never
// from a cache, with the agent name and the extra headers of the caller
// (the Referer line), a size cap and redirects that keep their scheme. Pages
// and size queries must be complete within an overall deadline, however
// slowly the bytes come; a download may take as long as it needs but gives
// up after a time without a byte. Every wait ends early when the caller's
// report is cancelled. The caller's thread runs an event loop while it
// waits, so windows stay responsive; their handlers guard against starting a
// second fetch.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/RunReport.h"

namespace vks::web {

// The web time-out in seconds: 30, or VKS_WEB_TIMEOUT_SECONDS when set. A
// page or size query takes at most this long in all; a download is given up
// after this long without a byte.
int transferTimeoutSeconds();

// The end of a search of several requests that shares one deadline: now plus
// the web time-out.
std::chrono::steady_clock::time_point searchDeadline();

struct FetchOptions {
  std::string agent = "VKS";
  std::string headers;            // "Name: value" lines ending with CR LF
  uint64_t maxBytes = 1u << 20;   // answers above this are refused
  // The search this request belongs to ends then: a page or size query gets
  // at most the time left (none once it has passed, and then nothing is sent).
  std::optional<std::chrono::steady_clock::time_point> endBy{};
};

struct FetchResult {
  bool ok = false;
  int status = 0;        // HTTP status, 0 when none arrived
  std::string body;      // the answer's bytes (empty unless ok)
  std::string error;     // why it failed
  bool aborted = false;  // the caller's report was cancelled
};

// GET url; ok only for a complete 2xx answer within the limits and the
// deadline (options.endBy when that comes first). A cancelled report (polled while waiting) ends the wait.
FetchResult fetch(const std::string& url, const FetchOptions& options, const RunReport* report = nullptr);

// The page as text trimmed of blanks and control characters at both ends;
// empty on any failure.
std::string getInetPage(const std::string& url, const FetchOptions& options, const RunReport* report = nullptr);

// The Content-Length the server announces for url, 0 when unknown or when
// the headers did not come within the deadline.
uint64_t getUrlSize(const std::string& url, const FetchOptions& options, const RunReport* report = nullptr);

enum class DownloadOutcome { Completed, Aborted, Failed };
struct DownloadResult {
  DownloadOutcome outcome = DownloadOutcome::Failed;
  uint64_t bytes = 0;
  std::string error;
};

// Looks at an answer's headers before its body is stored: the HTTP status and
// the announced Content-Length (nullptr when none came). A text that is not
// empty stops the download with that error.
using HeaderCheck = std::function<std::string(int status, const uint64_t* contentLength)>;

// Streams url into fileName (written under a temporary name and renamed when
// complete, so an aborted or failed download leaves no file). report gets
// begin(announced size) and a step per chunk; its cancel flag aborts, also
// while no byte comes. No deadline in all, only the idle time-out.
DownloadResult downloadToFile(const std::string& url, const std::string& fileName, const FetchOptions& options,
                              uint64_t maxBytes, RunReport* report, const HeaderCheck& checkHeaders = {});

// Trims blanks and control characters at both ends.
std::string trimAnswer(const std::string& text);

// True when every character is a digit or '.'; the empty text too.
bool IsIpAnswer(const std::string& text);

}  // namespace vks::web
