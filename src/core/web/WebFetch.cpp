/*
 * Runs blocking HTTP GETs on Qt's network stack, each request waiting in its own local event loop.
 * Transfer does one GET at a time, following same-scheme redirects by hand, and streams the body
 * in chunks to a sink, stopping on size, deadline, cancel or error. fetch and getInetPage collect
 * a whole page in memory under one whole-answer deadline. getUrlSize stops at the headers to read
 * the length, and downloadToFile streams into an AtomicFile under an idle time-out, committing it
 * only after a complete answer. Every time limit comes from transferTimeoutSeconds.
 */
#include "core/web/WebFetch.h"

#include "platform/texts.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "files/AtomicFile.h"

namespace vks::web {

namespace {

// Each readyRead is drained in pieces of at most this size through one reused buffer; each piece
// goes to the sink and counts as one progress step.
constexpr qint64 ChunkSize = 256 * 1024;
constexpr qint64 ReadBufferSize = 4 << 20;  // what Qt may hold ahead of us
// Since visited also holds the first address, five redirects fill it to six and pass, while a
// sixth makes seven and is refused.
constexpr int MaxRedirects = 5;

// The first call switches the whole process to the system proxy settings, once, through a static
// initializer. Every request skips the cache, leaves redirects to Transfer and then adds
// options.headers.
QNetworkRequest makeRequest(const QUrl& url, const FetchOptions& options, int idleSeconds) {
  static const bool proxies = [] {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return true;
  }();
  (void)proxies;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // With a whole-answer deadline the caller passes 0, so only the QTimer in runOnce limits the
  // time.
  request.setTransferTimeout(idleSeconds * 1000);  // 0: none
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(options.agent));
  request.setRawHeader("Cache-Control", "no-cache");
  request.setRawHeader("Pragma", "no-cache");
  // options.headers holds one "Name: value" per line, and a trailing '\r' is dropped. Lines
  // without a colon, or with one at position 0, are skipped, and only the first colon splits, so
  // "X-Key: a:b\r\n" sets X-Key to "a:b".
  size_t start = 0;
  while (start < options.headers.size()) {
    size_t end = options.headers.find('\n', start);
    if (end == std::string::npos) end = options.headers.size();
    std::string line = options.headers.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    request.setRawHeader(QByteArray::fromStdString(trimAnswer(line.substr(0, colon))),
                         QByteArray::fromStdString(trimAnswer(line.substr(colon + 1))));
  }
  return request;
}

// One GET: feeds the body to sink in chunks until the answer ends, fails,
// grows over maxBytes, outlasts the deadline or cancel asks to stop.
struct Transfer {
  // A false return makes runOnce abort with "Can not store the answer".
  std::function<bool(const char*, size_t)> sink;  // false: stop with an error
  // Called only for answers that are not redirects and only while no error is set; an error it
  // sets stays the transfer's error because later steps fill error only when it is empty.
  std::function<void(QNetworkReply*)> onHeaders;  // may abort the reply
  // Any body past this count fails the transfer, so 0 refuses every body byte.
  uint64_t maxBytes = 0;
  RunReport* progress = nullptr;      // gets a step per chunk
  const RunReport* cancel = nullptr;  // its flag ends the wait
  // When false, deadlineMs goes unused and each request instead gets Qt's idle time-out of
  // transferTimeoutSeconds.
  bool wholeAnswerDeadline = false;   // else an idle time-out
  long long deadlineMs = 0;           // time for the whole answer

  // Set only when the cancel flag stopped the transfer, which is what lets downloadToFile tell
  // Aborted from Failed.
  bool aborted = false;
  std::string error;
  uint64_t bytes = 0;
  // The HTTP status of the last request, or 0 when none arrived.
  int status = 0;

  // Follows redirects that keep the scheme, each address once and at most
  // MaxRedirects of them, all within the one deadline.
  bool run(const std::string& url, const FetchOptions& options) {
    // Computed once, so every redirect spends the same budget.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    QUrl address(QString::fromStdString(url));
    std::set<QUrl> visited{address};
    for (;;) {
      QUrl next;
      const bool ok = runOnce(address, options, end, next);
      // An empty next means a final answer or a failure, because runOnce clears the redirect on
      // any error.
      if (next.isEmpty()) return ok;
      if (next.scheme() != address.scheme()) {
        error = fillText(lang(731, "Redirect to another scheme refused: %s"), {next.toString().toStdString()});
        return false;
      }
      if (!visited.insert(next).second || visited.size() > MaxRedirects + 1) {  // a loop, or too long a chain
        error = lang(732, "Too many redirects");
        return false;
      }
      address = next;
    }
  }

  // One request; a redirect's target goes to redirect (its body is not read).
  bool runOnce(const QUrl& url, const FetchOptions& options, std::chrono::steady_clock::time_point end,
               QUrl& redirect) {
    // Checked before every request, so a cancel between redirects ends the chain.
    if (cancel && cancel->cancelled()) {
      aborted = true;
      error = lang(715, "Aborted");
      return false;
    }
    const std::string lateError =
        fillText(lang(733, "No complete answer within %s s"), {std::to_string(transferTimeoutSeconds())});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // A budget already spent, by earlier redirects or by a search's endBy, fails here without
    // sending anything.
    if (wholeAnswerDeadline && left.count() <= 0) {
      error = lateError;
      return false;
    }
    const QString scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
      error = fillText(lang(734, "Unsupported address: %s"), {url.toString().toStdString()});
      return false;
    }
    // A fresh manager is made for each request. The reply is declared after it, so it is destroyed
    // first.
    QNetworkAccessManager manager;
    const int idleSeconds = wholeAnswerDeadline ? 0 : transferTimeoutSeconds();
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(url, options, idleSeconds)));
    reply->setReadBufferSize(ReadBufferSize);
    QEventLoop loop;
    QNetworkReply* r = reply.get();
    // The first reason is kept, and aborting makes the reply finish, which ends the loop.
    auto stop = [&](const std::string& why) {
      if (error.empty()) error = why;
      r->abort();
    };
    bool redirecting = false;
    // A 3xx with a target is resolved against the current address and aborted before its body is
    // read. Any other header set is handed to onHeaders.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&, r] {
      const int code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QVariant target = r->attribute(QNetworkRequest::RedirectionTargetAttribute);
      if (code >= 300 && code < 400 && target.isValid()) {
        redirect = r->url().resolved(target.toUrl());
        redirecting = true;
        r->abort();
        return;
      }
      if (onHeaders && error.empty()) onHeaders(r);
    });
    std::vector<char> chunk(ChunkSize);
    QObject::connect(r, &QNetworkReply::readyRead, r, [&, r] {
      qint64 got = 0;
      while (error.empty() && !redirecting && (got = r->read(chunk.data(), ChunkSize)) > 0) {
        bytes += static_cast<uint64_t>(got);
        // The check comes before the sink, so the chunk that crosses the limit is never passed on.
        // With maxBytes 100 and 90 bytes already read, a 20-byte chunk stops the transfer at 110.
        if (bytes > maxBytes)
          return stop(fillText(lang(735, "The answer is larger than %s bytes"), {std::to_string(maxBytes)}));
        if (!sink(chunk.data(), static_cast<size_t>(got))) return stop(lang(736, "Can not store the answer"));
        if (progress) progress->step(static_cast<uint64_t>(got));
      }
    });
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);  // never early: a search's next request finds its time gone
    QObject::connect(&deadline, &QTimer::timeout, r, [&] { stop(lateError); });
    if (wholeAnswerDeadline) deadline.start(left);
    QTimer cancelPoll;
    // Polled every 50 ms. aborted guards against stopping twice.
    QObject::connect(&cancelPoll, &QTimer::timeout, r, [&] {
      if (cancel && cancel->cancelled() && !aborted) {
        aborted = true;
        stop(lang(715, "Aborted"));
      }
    });
    if (cancel) cancelPoll.start(50);
    // A reply that already finished has sent its finished signal, and exec would then wait for one
    // that never comes.
    if (!r->isFinished()) loop.exec();
    cancelPoll.stop();
    deadline.stop();
    status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any error drops a recorded redirect, so run returns the failure instead of following it.
    if (!error.empty()) redirect.clear();
    // The abort done for a redirect raises OperationCanceledError, which is ignored here.
    if (redirecting && error.empty()) return true;
    // A cancel error that none of our own stops explains comes from Qt's idle time-out, hence the
    // message naming idleSeconds.
    if (error.empty() && r->error() != QNetworkReply::NoError) {
      error = r->error() == QNetworkReply::OperationCanceledError
                  ? fillText(lang(737, "No answer for %s s"), {std::to_string(idleSeconds)})
                  : r->errorString().toStdString();
    }
    // A non-2xx final status fails even when a body arrived.
    if (error.empty() && (status < 200 || status > 299))
      error = fillText(lang(716, "HTTP status %s"), {std::to_string(status)});
    return error.empty();
  }
};

// The time a page or size query may take: the web time-out, or what is left
// of the search it belongs to.
long long pageDeadlineMs(const FetchOptions& options) {
  using namespace std::chrono;
  // The smaller of the web time-out and what is left of the search: with a 30 s time-out and endBy
  // 12 s away this gives 12000. It may be zero or less, and then runOnce fails at once.
  long long ms = transferTimeoutSeconds() * 1000LL;
  if (options.endBy) {
    auto left = duration_cast<milliseconds>(*options.endBy - steady_clock::now()).count();
    ms = std::min(ms, static_cast<long long>(left));
  }
  return ms;
}

}  // namespace

// A steady_clock point suited to FetchOptions::endBy, giving all page queries of one search a
// single shared budget.
std::chrono::steady_clock::time_point searchDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(transferTimeoutSeconds());
}

int transferTimeoutSeconds() {
  // atoi yields 0 for text that is not a number, so "abc", "0" and "-5" all fall back to 30, while
  // "10" gives 10.
  if (const char* env = std::getenv("VKS_WEB_TIMEOUT_SECONDS")) {
    int seconds = std::atoi(env);
    if (seconds > 0) return seconds;
  }
  return 30;
}

// Strips bytes up to and including space (tab, CR, LF, NUL and the like) from both ends. The
// unsigned cast keeps UTF-8 bytes of 0x80 and above.
std::string trimAnswer(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// Only the characters are checked, not the shape, so empty text and "999..1" both return true.
bool IsIpAnswer(const std::string& text) {
  for (char c : text)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

// report serves only as the cancel flag here. On failure the body is cleared, so callers never see
// a partial page.
FetchResult fetch(const std::string& url, const FetchOptions& options, const RunReport* report) {
  FetchResult result;
  Transfer transfer;
  transfer.maxBytes = options.maxBytes;
  transfer.cancel = report;
  transfer.wholeAnswerDeadline = true;
  transfer.deadlineMs = pageDeadlineMs(options);
  transfer.sink = [&](const char* data, size_t size) {
    result.body.append(data, size);
    return true;
  };
  result.ok = transfer.run(url, options);
  result.status = transfer.status;
  result.error = transfer.error;
  result.aborted = transfer.aborted;
  if (!result.ok) result.body.clear();
  return result;
}

// Failure and an answer that is blank after trimming both give "".
std::string getInetPage(const std::string& url, const FetchOptions& options, const RunReport* report) {
  FetchResult result = fetch(url, options, report);
  return result.ok ? trimAnswer(result.body) : std::string();
}

// Reads the Content-Length of a 2xx answer and aborts before any body, setting "headers read" as
// an error to stop the reply, so run's false return is ignored. It returns 0 when there is no
// length, when the status is not 2xx, or when the request fails.
uint64_t getUrlSize(const std::string& url, const FetchOptions& options, const RunReport* report) {
  std::optional<uint64_t> size;
  Transfer transfer;
  transfer.maxBytes = 0;
  transfer.cancel = report;
  transfer.wholeAnswerDeadline = true;
  transfer.deadlineMs = pageDeadlineMs(options);
  transfer.sink = [](const char*, size_t) { return false; };
  transfer.onHeaders = [&](QNetworkReply* reply) {
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a 3xx without a target gets here, since runOnce handles the others itself; runOnce then
    // fails on its status.
    if (status >= 300 && status < 400) return;  // a redirect: wait for the target's headers
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (status >= 200 && status < 300 && length.isValid()) size = length.toULongLong();
    transfer.error = "headers read";
    reply->abort();
  };
  transfer.run(url, options);
  return size.value_or(0);
}

// The target file is opened before any request, so a file that cannot be created fails without
// network traffic. The download uses an idle time-out rather than a whole-answer deadline, and
// report receives progress and provides the cancel flag.
DownloadResult downloadToFile(const std::string& url, const std::string& fileName, const FetchOptions& options,
                              uint64_t maxBytes, RunReport* report, const HeaderCheck& checkHeaders) {
  DownloadResult result;
  std::optional<vks::files::AtomicFile> file;
  try {
    file.emplace(fileName);
  } catch (const std::exception& e) {
    result.error = e.what();
    return result;
  }
  Transfer transfer;
  transfer.maxBytes = maxBytes;
  transfer.progress = report;
  transfer.cancel = report;
  std::string writeError;
  // A write error is kept apart so that it, rather than the generic "Can not store the answer",
  // becomes the reported error.
  transfer.sink = [&](const char* data, size_t size) {
    try {
      file->write(data, size);
      return true;
    } catch (const std::exception& e) {
      writeError = e.what();
      return false;
    }
  };
  transfer.onHeaders = [&](QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) return;  // a redirect: the target's headers follow
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // When no length is announced checkHeaders receives null, so a missing length is not mistaken
    // for 0.
    const uint64_t announced = length.isValid() ? length.toULongLong() : 0;
    if (checkHeaders) {
      std::string refused = checkHeaders(status, length.isValid() ? &announced : nullptr);
      if (!refused.empty()) {
        transfer.error = refused;
        reply->abort();
        return;
      }
    }
    if (report && length.isValid()) report->begin(announced);
  };
  bool ok = transfer.run(url, options);
  result.bytes = transfer.bytes;
  // A refusal from checkHeaders or a size or network failure gives Failed; only a cancel gives
  // Aborted.
  if (!ok) {
    file->discard();
    result.outcome = transfer.aborted ? DownloadOutcome::Aborted : DownloadOutcome::Failed;
    result.error = writeError.empty() ? transfer.error : writeError;
    return result;
  }
  // A commit that throws returns its message without setting Completed.
  try {
    file->commit();
  } catch (const std::exception& e) {
    result.error = e.what();
    return result;
  }
  result.outcome = DownloadOutcome::Completed;
  return result;
}

}  // namespace vks::web
