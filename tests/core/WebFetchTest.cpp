// The fetch routine and the site protocol against the stand-in site.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/web/SiteProtocol.h"
#include "core/web/WebFetch.h"
#include "platform/fs.h"
#include "support/SiteFixture.h"
#include "support/TrickleServer.h"
#include "support/WhenReady.h"

namespace {

using namespace vks::web;
using vks::test::Site;

// Builds options carrying one extra request header line, ended by CRLF; the first test checks that
// the server receives exactly this Referer value.
FetchOptions referer() {
  FetchOptions options;
  options.headers = "Referer: http://forum.example/thread\r\n";
  return options;
}

// Adapts getInetPage to the PageFetcher form the site protocol takes, so every probe sends the
// same Referer; each call builds fresh options, so no deadline is shared between requests.
PageFetcher pages() {
  return [](const std::string& url) { return getInetPage(url, referer()); };
}

TEST(WebFetch, PagesOfTheSite) {
  Site site;
  // The stored answer has leading spaces and a trailing CRLF, while the expected page below has
  // neither, so the case relies on getInetPage trimming both.
  site.put("vks_up.tr.txt", "  1.3.0.2http://127.0.0.1/vks_1302.zip\r\n");
  // Each line maps a requested path to a redirect target: moved.txt leads to the update page and
  // is followed, while to-https.txt points at an https address and yields an empty page.
  site.put("redirects.txt", "moved.txt vks_up.php?chc=tr\nto-https.txt https://127.0.0.1:1/x\n");
  // The file is 1048577 bytes, one more than 1 MiB.
  site.put("big.bin", std::string((1 << 20) + 1, 'x'));
  struct Case {
    std::string path, expected;
  } cases[] = {
      {"get_ip.php", "127.0.0.1"},
      {"vks_up.php?chc=tr", "1.3.0.2http://127.0.0.1/vks_1302.zip"},
      {"vks_up.php?chc=tk3", "disabled"},
      {"missing.php", ""},  // 404 page
      {"moved.txt", "1.3.0.2http://127.0.0.1/vks_1302.zip"},
      {"to-https.txt", ""},
      {"big.bin", ""},  // over the answer cap
  };
  for (const auto& c : cases) EXPECT_EQ(getInetPage(site.url(c.path), referer()), c.expected) << c.path;
  // A loop, and a chain one longer than five redirects, are refused as such.
  site.put("redirects.txt", "loop.txt loop.txt\nc1 c2\nc2 c3\nc3 c4\nc4 c5\nc5 c6\nc6 get_ip.php\n");
  EXPECT_EQ(fetch(site.url("loop.txt"), referer()).error, "Too many redirects");
  EXPECT_EQ(fetch(site.url("c1"), referer()).error, "Too many redirects");
  EXPECT_EQ(fetch(site.url("c2"), referer()).body, "127.0.0.1");
  // The last request carries the options' Referer plus the User-Agent and Cache-Control values
  // that the fetch adds on its own, since the options set only Referer.
  EXPECT_EQ(site.server.lastHeader("Referer"), "http://forum.example/thread");
  EXPECT_EQ(site.server.lastHeader("User-Agent"), "VKS");
  EXPECT_EQ(site.server.lastHeader("Cache-Control"), "no-cache");
}

TEST(WebFetch, StalledHostAndForeignHostsGiveUp) {
  Site site;
  site.put("stall.txt", "get_ip.php\n");
  setenv("VKS_WEB_TIMEOUT_SECONDS", "2", 1);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(getInetPage(site.url("get_ip.php"), referer()), "");
  // Twenty seconds is ten times the two-second time-out, loose enough for slow machines yet short
  // of an unbounded wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // Anything but 127.0.0.1 goes to the closed proxy and fails at once.
  EXPECT_EQ(getInetPage("http://vks.zandrel-mods.net/get_ip.php", referer()), "");
  unsetenv("VKS_WEB_TIMEOUT_SECONDS");
}

TEST(WebFetch, DownloadCompletesAbortsAndFails) {
  Site site;
  std::string package(3 << 20, '\0');
  // Mixing the index with its 4 KiB block number makes the bytes differ between blocks, so a chunk
  // written twice or out of order would not compare equal.
  for (size_t i = 0; i < package.size(); ++i) package[i] = char(i * 7 + i / 4096);
  site.put("pkg.zip", package);
  vks::test::TempDir tmp;
  EXPECT_EQ(getUrlSize(site.url("pkg.zip"), referer()), package.size());
  // A missing file gives size 0, the same value a failure gives, not an error.
  EXPECT_EQ(getUrlSize(site.url("none.zip"), referer()), 0u);

  vks::RecordedRunReport report;
  // The 1 GiB cap is far above the 3 MiB package, so only the site and the report can end this
  // download.
  auto done = downloadToFile(site.url("pkg.zip"), tmp / "vks.new", referer(), 1ull << 30, &report);
  EXPECT_EQ(done.outcome, DownloadOutcome::Completed);
  EXPECT_EQ(report.total(), package.size());
  EXPECT_EQ(report.done(), package.size());
  EXPECT_EQ(vks::fs::readFile(tmp / "vks.new"), package);

  // Aborted half-way: no file, also not under a temporary name.
  site.put("throttle.txt", "2000000");
  // Cancels from inside the progress callback once more than 500000 bytes are counted, so the
  // abort comes mid-transfer; the bytes check below shows the download stopped short.
  struct AbortAfter : vks::RecordedRunReport {
    void step(uint64_t n) override {
      RecordedRunReport::step(n);
      if (done() > 500000) cancel();
    }
  } aborting;
  auto aborted = downloadToFile(site.url("pkg.zip"), tmp / "vks.new2", referer(), 1ull << 30, &aborting);
  EXPECT_EQ(aborted.outcome, DownloadOutcome::Aborted);
  EXPECT_LT(aborted.bytes, package.size());
  // A null report is accepted, and the 404 gives Failed rather than an empty file.
  auto failed = downloadToFile(site.url("none.zip"), tmp / "vks.new3", referer(), 1ull << 30, nullptr);
  EXPECT_EQ(failed.outcome, DownloadOutcome::Failed);
  // A cap of 1000 bytes against 3145728 makes the download fail instead of truncating it.
  auto tooBig = downloadToFile(site.url("pkg.zip"), tmp / "vks.new4", referer(), 1000, nullptr);
  EXPECT_EQ(tooBig.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(vks::fs::find(tmp / "*").size(), 1u);  // only the first download
}

// The web time-out set for one test.
struct WebTimeout {
  // The destructor unsets the variable even when an ASSERT leaves the test early, so later tests
  // see the default time-out.
  explicit WebTimeout(const char* seconds) { setenv("VKS_WEB_TIMEOUT_SECONDS", seconds, 1); }
  ~WebTimeout() { unsetenv("VKS_WEB_TIMEOUT_SECONDS"); }
};

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A byte every half second keeps an idle timer from ever firing: the whole
// answer would take minutes, the deadline of 3 s ends each request. The
// size query waits for headers, so there the headers trickle.
TEST(WebFetch, TricklingAnswersEndAtTheDeadline) {
  vks::test::keepRequestsOnLoopback();
  WebTimeout timeout("3");
  vks::test::TrickleServer server;
  // 400 bytes at one per half second would last 200 s, far past the 3 s deadline.
  server.answer("page.php", {std::string(400, '7'), 500ms, std::string::npos, true});
  server.answer("package.zip", {std::string(400, 'z'), 500ms});
  FetchOptions signature = referer();
  signature.maxBytes = 4096;
  struct Case {
    const char* label;
    std::function<std::string()> request;
  } cases[] = {
      {"page", [&] { return getInetPage(server.url("page.php"), referer()); }},
      {"size query", [&] { return std::to_string(getUrlSize(server.url("package.zip"), referer())); }},
      {"signature", [&] { return fetch(server.url("page.php"), signature).error; }},
  };
  // One expectation per case: the page call reports failure as an empty string, the size query as
  // 0, and fetch names the deadline in its error.
  const std::string expected[] = {"", "0", "No complete answer within 3 s"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    auto started = Clock::now();
    EXPECT_EQ(cases[i].request(), expected[i]);
    // Sixty seconds is twenty times the deadline; going past it would mean the deadline did not
    // end the request.
    EXPECT_LT(Clock::now() - started, 60s);
  }
  // One request per case shows that no case was retried after its deadline.
  EXPECT_EQ(server.seen().size(), std::size(cases));
}

TEST(WebFetch, DownloadsHaveAnIdleTimeOutButNoDeadline) {
  vks::test::keepRequestsOnLoopback();
  WebTimeout timeout("1");
  vks::test::TrickleServer server;
  vks::test::TempDir tmp;
  const std::string body(60, 'p');
  // 60 bytes at 40 ms each take 2.4 s, more than the 1 s setting, yet no gap reaches 1 s;
  // completion therefore shows that downloads are bound only by idle time.
  server.answer("slow.zip", {body, 40ms, std::string::npos, true});  // 2.4 s in all, never 1 s without a byte
  server.answer("stalled.zip", {std::string(100000, 's'), 0ms, 5000});
  auto slow = downloadToFile(server.url("slow.zip"), tmp / "slow.zip", referer(), 1 << 20, nullptr);
  EXPECT_EQ(slow.outcome, DownloadOutcome::Completed) << slow.error;
  EXPECT_EQ(vks::fs::readFile(tmp / "slow.zip"), body);

  vks::RecordedRunReport report;
  auto stalled = downloadToFile(server.url("stalled.zip"), tmp / "stalled.zip", referer(), 1 << 20, &report);
  // Some bytes arrive before the stall (report.done() is above 0), so the error is the idle
  // time-out, and the partial file must be gone.
  EXPECT_EQ(stalled.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(stalled.error, "No answer for 1 s");
  EXPECT_GT(report.done(), 0u);
  EXPECT_FALSE(vks::fs::exists(tmp / "stalled.zip"));
}

// With a deadline of ten minutes only the abort can end these waits.
TEST(WebFetch, AbortEndsPageAndDownloadWaits) {
  vks::test::keepRequestsOnLoopback();
  // A 600 s time-out keeps every time-out out of reach, so anything that ends these requests
  // within 60 s is the cancel.
  WebTimeout timeout("600");
  vks::test::TrickleServer server;
  vks::test::TempDir tmp;
  server.answer("page.php", {std::string(400, '7'), 500ms});
  server.answer("stalled.zip", {std::string(100000, 's'), 0ms, 5000});

  auto started = Clock::now();
  vks::RunReport pageWait;
  // The cancel is tied to the server having seen the first request, so it comes while the fetch
  // waits for the answer.
  vks::test::whenReady([&] { return server.seen().size() == 1; }, [&] { pageWait.cancel(); });
  FetchResult page = fetch(server.url("page.php"), referer(), &pageWait);
  EXPECT_TRUE(page.aborted);
  EXPECT_FALSE(page.ok);
  vks::RunReport sizeWait;
  vks::test::whenReady([&] { return server.seen().size() == 2; }, [&] { sizeWait.cancel(); });
  // An aborted size query gives 0, the same as a missing file.
  EXPECT_EQ(getUrlSize(server.url("page.php"), referer(), &sizeWait), 0u);

  vks::RecordedRunReport downloadWait;
  // Waiting for the first counted bytes makes the abort land after the file was started, which
  // shows that it is removed again.
  vks::test::whenReady([&] { return downloadWait.done() > 0; }, [&] { downloadWait.cancel(); });
  auto download = downloadToFile(server.url("stalled.zip"), tmp / "vks.new", referer(), 1 << 20, &downloadWait);
  EXPECT_EQ(download.outcome, DownloadOutcome::Aborted);
  EXPECT_FALSE(vks::fs::exists(tmp / "vks.new"));
  EXPECT_LT(Clock::now() - started, 60s);
}

TEST(SiteProtocol, UpdateAnswers) {
  struct Case {
    const char* answer;
    bool valid;
  } cases[] = {
      {"1.3.0.2http://h/vks.zip", true},
      {"disabled", false},
      {"", false},
      {"1.3.0.2http://h/vks.zip<!-- hosting -->", false},
      {"1.3.0.2http://h/a.zip/vks.zip", false},  // the first ".zip" decides
      {"<html><body>404 Not Found</body></html>", false},
  };
  // A valid answer is a version joined directly to an address ending in .zip; a trailing HTML
  // comment, further text after the first .zip, or an error page makes it invalid.
  for (const auto& c : cases) EXPECT_EQ(isValidUpdateAnswer(c.answer), c.valid) << c.answer;
  // cutHtmlComment drops the comment and everything after it, giving back the bare answer.
  EXPECT_EQ(cutHtmlComment("1.3.0.2http://h/vks.zip<!-- x -->"), "1.3.0.2http://h/vks.zip");
  auto offer = parseUpdateAnswer("1.3.0.2 http://h/vks.zip");
  EXPECT_EQ(offer.newVersion, "1.3.0.2");
  EXPECT_EQ(offer.newVersionNumber, "1302");
  EXPECT_EQ(offer.packageUrl, "http://h/vks.zip");
}

TEST(SiteProtocol, ChannelByLauncherVersion) {
  struct Case {
    int number;
    const char* chc;
    const char* game;
  } cases[] = {{1250, "tk3", "Kelmora 3"}, {1251, "tk3a", "Kelmora 3A"}, {1299, "tk3a", "Kelmora 3A"},
               {1300, "tr", "Orvex"},      {1399, "tr", "Orvex"},        {1400, "", ""},
               {1401, "", ""},             {1402, "", ""}};
  for (const auto& c : cases) {
    // Ranges from the table: 1250 is tk3, 1251 to 1299 tk3a, 1300 to 1399 tr, and 1400 and above
    // have no channel; both fields are checked for each number.
    EXPECT_EQ(channelFor(c.number).chc, c.chc) << c.number;
    EXPECT_EQ(channelFor(c.number).game, c.game) << c.number;
  }
  EXPECT_EQ(versionNumberOf("1.3.4.1"), "1341");
  // A version of fewer than four parts gives an empty number rather than 13.
  EXPECT_EQ(versionNumberOf("1.3"), "");
}

TEST(SiteProtocol, HostsAreTriedInOrder) {
  Site remembered, dead, good;
  remembered.put("get_ip.txt", "127.0.0.x");   // a letter: fails the probe
  dead.put("get_ip.txt", "");
  good.put("vks_up.tr.txt", "1.3.0.2http://127.0.0.1/vks.zip");
  // The remembered host fails its probe and dead answers empty, so good, the second listed host,
  // is chosen; rememberNew is set because it differs from the remembered host.
  auto choice = selectUpdateServer(remembered.server.host(), {dead.server.host(), good.server.host()}, pages());
  EXPECT_TRUE(choice.found);
  EXPECT_TRUE(choice.rememberNew);
  EXPECT_EQ(choice.host, good.server.host());
  // When the remembered host passes, it is kept and there is nothing new to remember.
  auto stay = selectUpdateServer(good.server.host(), {dead.server.host()}, pages());
  EXPECT_TRUE(stay.found);
  EXPECT_FALSE(stay.rememberNew);

  // The remembered host now answers with a trailing comment, which the validity check refuses, so
  // the search moves on to good.
  remembered.put("vks_up.tr.txt", "1.3.0.2http://127.0.0.1/vks.zip<!-- ad -->");
  auto check = findUpdateAnswer(remembered.server.host(), {dead.server.host(), good.server.host()}, pages());
  EXPECT_TRUE(check.found);
  EXPECT_EQ(check.host, good.server.host());
  auto none = findUpdateAnswer(dead.server.host(), {remembered.server.host()}, pages());
  EXPECT_FALSE(none.found);
  // Even when nothing is found the result names a host, here the one listed host.
  EXPECT_EQ(none.host, remembered.server.host());
}

// Pages of one search: its requests share one deadline.
PageFetcher searchPages() {
  // The lambda captures the options by value, so endBy is fixed when searchPages is called and
  // every page fetched through this fetcher shares that one deadline.
  FetchOptions options = referer();
  options.endBy = searchDeadline();
  return [options](const std::string& url) { return getInetPage(url, options); };
}

// A search asks each host once, also the remembered host when it is listed
// (by default it is the first).
TEST(SiteProtocol, ASearchAsksEachHostOnce) {
  vks::test::keepRequestsOnLoopback();
  vks::test::TrickleServer first, second, third;  // every page a 404
  const std::vector<std::string> hosts{first.host(), second.host(), third.host()};
  // Each search gets its own fetcher and so its own deadline.
  EXPECT_FALSE(selectUpdateServer(first.host(), hosts, searchPages()).found);
  EXPECT_FALSE(findUpdateAnswer(first.host(), hosts, searchPages()).found);
  for (const auto* host : {&first, &second, &third}) {
    std::vector<std::string> paths;
    for (const auto& request : host->seen()) paths.push_back(request.path);
    // Across the two searches each host sees one probe and one update query, so the remembered
    // first host, which is also listed, is not asked twice.
    EXPECT_EQ(paths, (std::vector<std::string>{"/get_ip.php", "/vks_up.php?chc=tr"})) << host->host();
  }
  const std::vector<std::string> sameHostOtherCase{"LOCALHOST:1", "localhost:1", "127.0.0.1:1"};
  EXPECT_EQ(hostsToAsk("localhost:1", sameHostOtherCase), (std::vector<std::string>{"localhost:1", "127.0.0.1:1"}));
}

// A host that trickles its answer past the search's deadline leaves no time
// to ask the next one: the search ends by that one deadline.
TEST(SiteProtocol, ASearchEndsByOneDeadline) {
  vks::test::keepRequestsOnLoopback();
  WebTimeout timeout("2");
  vks::test::TrickleServer slow, good;
  slow.answer("get_ip.php", {"127.0.0.1", 500ms, std::string::npos, true});
  slow.answer("vks_up.php", {"1.3.0.2" + slow.url("vks.zip"), 500ms, std::string::npos, true});
  good.answer("get_ip.php", {"127.0.0.1"});
  good.answer("vks_up.php", {"1.3.0.2" + good.url("vks.zip")});
  auto started = Clock::now();
  auto choice = selectUpdateServer(slow.host(), {slow.host(), good.host()}, searchPages());
  EXPECT_FALSE(choice.found);
  auto check = findUpdateAnswer(slow.host(), {good.host()}, searchPages());
  EXPECT_FALSE(check.found);
  EXPECT_LT(Clock::now() - started, 60s);
  EXPECT_EQ(slow.seen().size(), 2u);  // once per search
  EXPECT_TRUE(good.seen().empty());

  // Without a deadline left nothing is sent at all.
  FetchOptions late = referer();
  // The deadline has already been reached before the call.
  late.endBy = Clock::now();
  // The error text still names the configured 2 s, not the time actually left.
  EXPECT_EQ(fetch(good.url("get_ip.php"), late).error, "No complete answer within 2 s");
  EXPECT_TRUE(good.seen().empty());
}

}  // namespace
