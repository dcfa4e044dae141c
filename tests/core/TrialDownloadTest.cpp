// The trial download against an HTTP server on 127.0.0.1: a good archive is
// installed into FanMods; error statuses, empty and short answers fail and
// leave nothing behind.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <chrono>
#include <thread>

#include "core/online/TrialDownload.h"
#include "support/LoopbackHttp.h"
#include "support/SiteFixture.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

using namespace vks::online;
using vks::test::LoopbackHttp;
using vks::test::TempDir;

namespace {

// Serves one route per answer the download must cope with: the whole archive, a 404 with a body,
// an empty body, and one that announces the full size but sends only half.
class TrialServer {
public:
  explicit TrialServer(std::string zip) : zip_(std::move(zip)) {
    http_.routes().Get("/good.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(zip_, "application/zip");
    });
    http_.routes().Get("/missing.zip", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    http_.routes().Get("/empty.zip", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/zip"); });
    http_.routes().Get("/short.zip", [this](const httplib::Request&, httplib::Response& res) {
      // The provider is given the archive's full length, writes half of it and returns false, so
      // the client receives fewer bytes than announced.
      res.set_content_provider(zip_.size(), "application/zip", [this](size_t, size_t, httplib::DataSink& sink) {
        sink.write(zip_.data(), zip_.size() / 2);
        return false;  // the connection ends half-way
      });
    });
    http_.start();
  }
  std::string url(const std::string& path) const { return http_.url(path); }

private:
  std::string zip_;
  LoopbackHttp http_;
};

TEST(TrialDownload, InstallsAGoodArchiveAndRefusesBadAnswers) {
  const std::string zip = vks::test::buildZip({{"Trial Mod/ModName.ini", std::string(5000, 'x')}});
  TrialServer server(zip);
  TempDir launcher;
  const vks::web::FetchOptions options{"VKS.exe", "Referer: http://127.0.0.1/\r\n", 1u << 20};
  // Sizes are asked with the same options as the download itself.
  const SizeQuery sizeOf = [&](const std::string& url) { return vks::web::getUrlSize(url, options); };

  struct Case {
    const char* path;
  } broken[] = {{"/missing.zip"}, {"/empty.zip"}, {"/short.zip"}};
  // Each bad answer must end as LinkBroken and leave neither the downloaded Temp/down/7.zip, named
  // after the 7 passed in, nor a half-made FanMods/Trial Mod folder.
  for (const auto& c : broken) {
    const TrialResult r = installTrialMod(launcher.path(), 7, server.url(c.path), sizeOf, options, nullptr);
    EXPECT_EQ(r.step, TrialStep::LinkBroken) << c.path;
    EXPECT_FALSE(std::filesystem::exists(launcher / "Temp/down/7.zip")) << c.path;
    EXPECT_FALSE(std::filesystem::exists(launcher / "FanMods/Trial Mod")) << c.path;
  }

  vks::RecordedRunReport report;
  // The archive's top folder becomes the folder under FanMods, its file arrives byte for byte, and
  // the downloaded zip is removed afterwards.
  const TrialResult r = installTrialMod(launcher.path(), 7, server.url("/good.zip"), sizeOf, options, &report);
  ASSERT_EQ(r.step, TrialStep::Installed) << r.error;
  EXPECT_EQ(launcher.read("FanMods/Trial Mod/ModName.ini"), std::string(5000, 'x'));
  EXPECT_FALSE(std::filesystem::exists(launcher / "Temp/down/7.zip"));
}

}  // namespace
