#include "support/TrickleServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vks::test {

TrickleServer::TrickleServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address keeps port 0, so the kernel picks a free port and getsockname reads it back into
  // address.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the trickling server can not listen");
  port_ = ntohs(address.sin_port);
  // The thread starts last, once listener_ and port_ are set, since acceptLoop reads listener_.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TrickleServer::~TrickleServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that every wait predicate sees it; the connections are joined after
    // the acceptor so that no thread is added to connections_ while the loop walks it.
    stopping_ = true;
  }
  wake_.notify_all();
  acceptor_.join();
  for (auto& c : connections_) c.join();
  ::close(listener_);
}

void TrickleServer::answer(const std::string& path, Answer a) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(a);
}

std::vector<TrickleServer::Seen> TrickleServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void TrickleServer::hold(const Seen& request) {
  std::lock_guard lock(mutex_);
  hold_ = request;
}

void TrickleServer::release() {
  {
    std::lock_guard lock(mutex_);
    hold_.reset();
  }
  wake_.notify_all();
}

int TrickleServer::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

int TrickleServer::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool TrickleServer::pause(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  // The predicate wait returns true when stopping_ turns true, so the negation is true only if the
  // whole interval passed; with 0 ms it only checks stopping_.
  return !wake_.wait_for(lock, interval, [this] { return stopping_; });
}

void TrickleServer::acceptLoop() {
  for (;;) {
    pollfd p{listener_, POLLIN, 0};
    ::poll(&p, 1, 20);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!(p.revents & POLLIN)) continue;
    int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Counted before the thread starts and dropped after its socket is closed, so open() covers a
    // connection from accept to close.
    ++open_;
    connections_.emplace_back([this, socket] {
      serve(socket);
      ::close(socket);
      std::lock_guard done(mutex_);
      --open_;
    });
  }
}

void TrickleServer::serve(int socket) {
  std::string request;
  char buffer[4096];
  // Reads only the head, up to the blank line, or until 64 KiB has arrived; a body is never read.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, 20) == 0) {
      // A quiet 20 ms is a chance to quit once the server stops.
      if (!pause(std::chrono::milliseconds(0))) return;
      continue;
    }
    ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<size_t>(got));
  }
  // "GET /path?query HTTP/1.1" and the User-Agent line.
  const size_t start = request.find(' ') + 1;
  // The target is the text between the first two spaces of the request line.
  const std::string target = request.substr(start, request.find(' ', start) - start);
  std::string agent;
  // line points at each CRLF; the header starts at line + 2, and line + 13 skips CRLF plus the 11
  // characters of "User-Agent:" before spaces are skipped.
  for (size_t line = request.find("\r\n"); line != std::string::npos; line = request.find("\r\n", line + 2)) {
    if (::strncasecmp(request.c_str() + line + 2, "User-Agent:", 11) != 0) continue;
    size_t from = request.find_first_not_of(' ', line + 13);
    agent = request.substr(from, request.find("\r\n", from) - from);
    break;
  }
  Answer answer;
  std::string status = "404 Not Found";
  {
    std::unique_lock lock(mutex_);
    seen_.push_back({target, agent});
    // A hold matches on the full target, query included, and on the agent.
    const auto isHeld = [&] { return hold_ && hold_->path == target && hold_->agent == agent; };
    if (isHeld()) {
      ++held_;
      // The wait releases the mutex; release() or the stop ends it.
      wake_.wait(lock, [&] { return stopping_ || !isHeld(); });
      --held_;
      if (stopping_) return;
    }
    // The key drops the leading slash and the query: "/a.zip?x=1" has '?' at 6, so substr(1, 5)
    // gives "a.zip".
    auto found = answers_.find(target.substr(1, target.find('?') - 1));
    if (found != answers_.end()) {
      answer = found->second;
      status = "200 OK";
    }
  }
  const std::string headers = "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                              std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
  const std::string response = headers + answer.body;
  // stallAfter defaults to npos, so end is the whole response.
  const size_t end = std::min(answer.stallAfter, response.size());
  for (size_t sent = 0; sent < end;) {
    const bool trickle = answer.interval.count() > 0 && !(answer.headersAtOnce && sent < headers.size());
    if (trickle && !pause(answer.interval)) return;
    // One byte when trickling; otherwise the rest of the headers (capped at end) while
    // headersAtOnce and still in them, else everything up to end. With 100 header bytes,
    // stallAfter 50 and headersAtOnce, 50 bytes go out and the loop ends.
    const size_t size = trickle ? 1 : (answer.headersAtOnce && sent < headers.size() ? std::min(headers.size(), end) : end) - sent;
    // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
    ssize_t put = ::send(socket, response.data() + sent, size, MSG_NOSIGNAL);
    if (put <= 0) return;
    sent += static_cast<size_t>(put);
  }
  if (end < response.size()) {
    // A stalled answer keeps the socket open, checking once a second, until the server stops.
    while (pause(std::chrono::milliseconds(1000))) {
    }
    return;
  }
  ::shutdown(socket, SHUT_WR);
}

}  // namespace vks::test
