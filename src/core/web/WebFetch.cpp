#include "core/web/WebFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "files/AtomicFile.h"

namespace vks::web {

namespace {

constexpr qint64 ChunkSize = 256 * 1024;
constexpr qint64 ReadBufferSize = 4 << 20;  // what Qt may hold ahead of us
constexpr int MaxRedirects = 5;

QNetworkRequest makeRequest(const std::string& url, const FetchOptions& options, int idleSeconds) {
  static const bool proxies = [] {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return true;
  }();
  (void)proxies;
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(MaxRedirects);
  request.setTransferTimeout(idleSeconds * 1000);  // 0: none
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(options.agent));
  request.setRawHeader("Cache-Control", "no-cache");
  request.setRawHeader("Pragma", "no-cache");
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
  std::function<bool(const char*, size_t)> sink;  // false: stop with an error
  std::function<void(QNetworkReply*)> onHeaders;  // may abort the reply
  uint64_t maxBytes = 0;
  RunReport* progress = nullptr;      // gets a step per chunk
  const RunReport* cancel = nullptr;  // its flag ends the wait
  int deadlineSeconds = 0;            // the whole answer; 0: an idle time-out instead

  bool aborted = false;
  std::string error;
  uint64_t bytes = 0;
  int status = 0;

  bool run(const std::string& url, const FetchOptions& options) {
    if (cancel && cancel->cancelled()) {
      aborted = true;
      error = "Aborted";
      return false;
    }
    QNetworkAccessManager manager;
    const int idleSeconds = deadlineSeconds > 0 ? 0 : transferTimeoutSeconds();
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(url, options, idleSeconds)));
    reply->setReadBufferSize(ReadBufferSize);
    const QString scheme = reply->url().scheme();
    if (scheme != "http" && scheme != "https") {
      error = "Unsupported address: " + url;
      return false;
    }
    QEventLoop loop;
    QNetworkReply* r = reply.get();
    auto stop = [&](const std::string& why) {
      if (error.empty()) error = why;
      r->abort();
    };
    QObject::connect(r, &QNetworkReply::redirected, r, [&, r](const QUrl& target) {
      if (target.scheme() == scheme)
        emit r->redirectAllowed();
      else
        stop("Redirect to another scheme refused: " + target.toString().toStdString());
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&, r] {
      if (onHeaders && error.empty()) onHeaders(r);
    });
    std::vector<char> chunk(ChunkSize);
    QObject::connect(r, &QNetworkReply::readyRead, r, [&, r] {
      qint64 got = 0;
      while (error.empty() && (got = r->read(chunk.data(), ChunkSize)) > 0) {
        bytes += static_cast<uint64_t>(got);
        if (bytes > maxBytes) return stop("The answer is larger than " + std::to_string(maxBytes) + " bytes");
        if (!sink(chunk.data(), static_cast<size_t>(got))) return stop("Can not store the answer");
        if (progress) progress->step(static_cast<uint64_t>(got));
      }
    });
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, r, [&] {
      stop("No complete answer within " + std::to_string(deadlineSeconds) + " s");
    });
    if (deadlineSeconds > 0) deadline.start(deadlineSeconds * 1000);
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, r, [&] {
      if (cancel && cancel->cancelled() && !aborted) {
        aborted = true;
        stop("Aborted");
      }
    });
    if (cancel) cancelPoll.start(50);
    if (!r->isFinished()) loop.exec();
    cancelPoll.stop();
    deadline.stop();
    status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error.empty() && r->error() != QNetworkReply::NoError) {
      error = r->error() == QNetworkReply::OperationCanceledError
                  ? "No answer for " + std::to_string(idleSeconds) + " s"
                  : r->errorString().toStdString();
    }
    if (error.empty() && (status < 200 || status > 299)) error = "HTTP status " + std::to_string(status);
    return error.empty();
  }
};

}  // namespace

int transferTimeoutSeconds() {
  if (const char* env = std::getenv("VKS_WEB_TIMEOUT_SECONDS")) {
    int seconds = std::atoi(env);
    if (seconds > 0) return seconds;
  }
  return 30;
}

std::string trimAnswer(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

bool IsIpAnswer(const std::string& text) {
  for (char c : text)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

FetchResult fetch(const std::string& url, const FetchOptions& options, const RunReport* report) {
  FetchResult result;
  Transfer transfer;
  transfer.maxBytes = options.maxBytes;
  transfer.cancel = report;
  transfer.deadlineSeconds = transferTimeoutSeconds();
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

std::string getInetPage(const std::string& url, const FetchOptions& options, const RunReport* report) {
  FetchResult result = fetch(url, options, report);
  return result.ok ? trimAnswer(result.body) : std::string();
}

uint64_t getUrlSize(const std::string& url, const FetchOptions& options, const RunReport* report) {
  std::optional<uint64_t> size;
  Transfer transfer;
  transfer.maxBytes = 0;
  transfer.cancel = report;
  transfer.deadlineSeconds = transferTimeoutSeconds();
  transfer.sink = [](const char*, size_t) { return false; };
  transfer.onHeaders = [&](QNetworkReply* reply) {
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) return;  // a redirect: wait for the target's headers
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (status >= 200 && status < 300 && length.isValid()) size = length.toULongLong();
    transfer.error = "headers read";
    reply->abort();
  };
  transfer.run(url, options);
  return size.value_or(0);
}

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
  if (!ok) {
    file->discard();
    result.outcome = transfer.aborted ? DownloadOutcome::Aborted : DownloadOutcome::Failed;
    result.error = writeError.empty() ? transfer.error : writeError;
    return result;
  }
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
