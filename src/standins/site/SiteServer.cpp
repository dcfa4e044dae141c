#include "standins/site/SiteServer.h"

#include <httplib.h>

#include <chrono>
#include <strings.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace vks::site {

namespace {

const char* NotFoundPage =
    "<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
    "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>";

// Accepts only '/'-separated relative paths with no empty, "." or ".." segment and no NUL or
// backslash. For example "a/b.txt" passes, while "/a", "a//b" and "a/../b" fail.
bool safeRelativePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  std::stringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');)
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

SiteServer::SiteServer(std::string folder, int port) : folder_(std::move(folder)), port_(port) {
  // Ensures a trailing '/', so folder_ + name always forms a path inside the folder.
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  server_ = std::make_unique<httplib::Server>();
  routes();
}

SiteServer::~SiteServer() { stop(); }

// Returns "" when the file cannot be opened, so a missing setting file behaves like an empty one.
std::string SiteServer::readSetting(const std::string& name) const {
  std::ifstream in(folder_ + name, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SiteServer::routes() {
  // Sends fallback as the body when the file cannot be opened.
  auto answerFile = [this](const std::string& file, const std::string& fallback, httplib::Response& res) {
    std::ifstream in(folder_ + file, std::ios::binary);
    if (!in) {
      res.set_content(fallback, "text/html");
      return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    res.set_content(text.str(), "text/html");
  };
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Counted before the settings are checked, so stalled and redirected requests are included in
    // the count.
    ++requests_;
    {
      std::lock_guard lock(mutex_);
      lastHeaders_.assign(req.headers.begin(), req.headers.end());
      seen_.push_back({req.target, req.get_header_value("User-Agent")});
    }
    // The path without its leading '/', e.g. "a/b" for "/a/b", and "" for "/".
    const std::string path = req.path.size() > 1 ? req.path.substr(1) : "";
    // stall.txt: one path per line that never gets an answer.
    std::stringstream stalls(readSetting("stall.txt"));
    for (std::string line; std::getline(stalls, line);) {
      // Lines are compared after trimming, so files with CR LF line ends still match.
      if (!line.empty() && trimmed(line) == path) {
        std::unique_lock lock(mutex_);
        // Holds this worker thread until stop() sets stopping_, and only then answers 503.
        wake_.wait(lock, [this] { return stopping_.load(); });
        res.status = 503;
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // redirects.txt: "<path> <address>" lines.
    std::stringstream redirects(readSetting("redirects.txt"));
    for (std::string line; std::getline(redirects, line);) {
      std::istringstream fields(line);
      std::string from, to;
      // The first matching line wins; lines with fewer than two fields never match.
      if (fields >> from >> to && from == path) {
        res.set_redirect(to, 302);
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->Get("/get_ip.php", [this, answerFile](const httplib::Request& req, httplib::Response& res) {
    // Without get_ip.txt, the answer is the client's own address.
    answerFile("get_ip.txt", req.remote_addr, res);
  });
  server_->Get("/vks_up.php", [answerFile](const httplib::Request& req, httplib::Response& res) {
    std::string channel = req.get_param_value("chc");
    // An unsafe channel falls back to "none", so chc=../x reads vks_up.none.txt and the name
    // cannot leave the folder.
    if (!safeRelativePath(channel)) channel = "none";
    answerFile("vks_up." + channel + ".txt", "disabled", res);
  });
  server_->Get("/db_inf.php", [answerFile](const httplib::Request& req, httplib::Response& res) {
    std::string channel = req.get_param_value("chc");
    if (!safeRelativePath(channel)) channel = "none";
    answerFile("db_inf." + channel + ".txt", "disabled", res);
  });
  server_->Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.matches[1];
    struct stat st {};
    const std::string file = folder_ + path;
    // Anything that is not a regular file under the folder gets the 404 page.
    if (!safeRelativePath(path) || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      res.status = 404;
      res.set_content(NotFoundPage, "text/html");
      return;
    }
    // throttle.txt: bytes per second for files (tests of a slow download).
    const long long rate = std::atoll(readSetting("throttle.txt").c_str());
    // Shared so the stream outlives this handler while the provider keeps reading it.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.set_content_provider(
        static_cast<size_t>(st.st_size), "application/octet-stream",
        [in, rate, this](size_t offset, size_t length, httplib::DataSink& sink) {
          // Chunks are at most 4096 bytes when throttled, otherwise 64 KiB. Each chunk then sleeps
          // got*1000000/rate µs, so 4096 bytes at rate 8192 sleep 500000 µs.
          std::vector<char> buffer(std::min<size_t>(length, rate > 0 ? 4096 : 1 << 16));
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          std::streamsize got = in->gcount();
          // Returning false ends the transfer at end of file or once stop() has begun.
          if (got <= 0 || stopping_) return false;
          if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(got * 1000000LL / rate));
          sink.write(buffer.data(), static_cast<size_t>(got));
          return true;
        });
  });
}

// Names are compared without regard to case, and the first match wins.
std::string SiteServer::lastHeader(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : lastHeaders_)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return "";
}

std::vector<SiteServer::Seen> SiteServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// With port 0, bind_to_any_port returns the chosen port; a failed bind leaves port_ at or below 0.
// start() waits until the server is running, so callers can connect as soon as it returns.
bool SiteServer::start() {
  if (port_ == 0)
    port_ = server_->bind_to_any_port("127.0.0.1");
  else if (!server_->bind_to_port("127.0.0.1", port_))
    port_ = -1;
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

bool SiteServer::run() {
  if (port_ == 0)
    port_ = server_->bind_to_any_port("127.0.0.1");
  else if (!server_->bind_to_port("127.0.0.1", port_))
    port_ = -1;
  if (port_ <= 0) return false;
  // Blocks on the calling thread until stop() and returns the result of listening.
  return server_->listen_after_bind();
}

void SiteServer::stop() {
  {
    // Setting the flag under mutex_ means a stalled handler cannot miss the notify between
    // checking its predicate and waiting.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (server_) server_->stop();
  // Only start() creates the thread, so after run() there is nothing to join.
  if (thread_.joinable()) thread_.join();
}

}  // namespace vks::site
