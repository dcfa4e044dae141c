/*
 * Fetches mod archives over HTTP and turns them into previews or installed mods. downloadFile is
 * the one fetch path: it judges the status and Content-Length before the body, then compares the
 * arrived bytes with the announced count. fetchPreview and installOnlineMod both size the link
 * with the caller's query, download through downloadFile, unpack with a CancelOnlyReport around
 * the caller's report and delete the archive whatever the unpack gave. The install then counts the
 * download on the server, and installOnlineMods runs it per mod and tallies a BatchResult.
 */
#include "core/online/ModDownload.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "files/FileDescriptor.h"
#include "core/zip/ZipExtract.h"
#include "core/online/ModDatabase.h"
#include "core/online/MysqlClient.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/texts.h"
#include "platform/treewalk.h"

namespace vks::online {

namespace {

// Passes only the cancel flag on: unpacking must not move the download's
// progress bar, but an abort still stops it.
class CancelOnlyReport : public RunReport {
public:
  // Polls at once, so a run cancelled before the unpack starts is already cancelled here.
  explicit CancelOnlyReport(RunReport* outer) : outer_(outer) { poll(); }
  // The chunk size is dropped: the outer report only hears working(), never a step, and its cancel
  // flag is copied in after each chunk.
  void step(uint64_t) override {
    if (outer_) outer_->working();
    poll();
  }

private:
  void poll() {
    if (outer_ && outer_->cancelled()) cancel();
  }
  RunReport* outer_;
};

// An aborted download gets the localized "Aborted" text instead of whatever error the fetch left
// behind.
std::string verdictError(const FileDownload& download) {
  return download.verdict == DownloadVerdict::Aborted ? lang(715, "Aborted") : download.error;
}

// The cache folder's path as it exists on disk (letter case), or as given.
std::string resolvedFolder(const std::string& path) {
  // Creates the folder with its parents first, so that resolve sees a path that exists.
  vks::fs::forceDirectories(path);
  return vks::fs::resolve(path);
}

}  // namespace

std::string unpackIntoFanMods(const std::string& archive, const std::string& fanModsDir, RunReport* report) {
  // Two checks come before any write: the archive itself, then every destination its entries would
  // take in fanModsDir; only then does extractChecked unpack.
  const vks::files::ZipCheck check = vks::files::checkZip(archive);
  if (!check.ok()) return check.error;
  if (std::string problem = vks::files::placementProblem(check.entries, fanModsDir); !problem.empty())
    return fillText(lang(714, "The mod does not fit the FanMods folder: %s"), {problem});
  return vks::files::extractChecked(archive, check, fanModsDir, report);
}

FileDownload downloadFile(const std::string& url, const std::string& fileName,
                          const vks::web::FetchOptions& options, RunReport* report) {
  FileDownload result;
  bool tooSmall = false;
  // Judges the status and the announced length: status 404 gives "HTTP status 404"; a 2xx answer
  // with Content-Length 1200 records announced = 1200 and sets tooSmall, as 1200 < 2500.
  auto checkHeaders = [&](int status, const uint64_t* length) -> std::string {
    if (status < 200 || status > 299) return fillText(lang(716, "HTTP status %s"), {std::to_string(status)});
    if (!length) return lang(717, "The server announced no Content-Length");
    result.announced = *length;
    if (*length < MinimumDownloadBytes) {
      tooSmall = true;
      return fillText(lang(718, "The file is smaller than %s bytes"), {std::to_string(MinimumDownloadBytes)});
    }
    return {};
  };
  // The length check counts the bytes as sent: no transparent decompression.
  vks::web::FetchOptions plain = options;
  plain.headers += "Accept-Encoding: identity\r\n";
  const vks::web::DownloadResult got =
      vks::web::downloadToFile(url, fileName, plain, MaxModArchiveBytes, report, checkHeaders);
  result.bytes = got.bytes;
  result.error = got.error;
  // Order matters: tooSmall wins over the fetch's own outcome, so a short announcement reads as
  // TooSmall and not Failed; a completed fetch still fails when the counts differ, e.g. 8000 of
  // 10000 bytes, and the short file is then deleted.
  if (tooSmall) {
    result.verdict = DownloadVerdict::TooSmall;
  } else if (got.outcome == vks::web::DownloadOutcome::Aborted) {
    result.verdict = DownloadVerdict::Aborted;
  } else if (got.outcome != vks::web::DownloadOutcome::Completed) {
    result.verdict = DownloadVerdict::Failed;
  } else if (got.bytes != result.announced) {
    ::unlink(fileName.c_str());
    result.verdict = DownloadVerdict::Failed;
    result.error = fillText(lang(719, "Only %s of %s announced bytes arrived"),
                            {std::to_string(got.bytes), std::to_string(result.announced)});
  } else {
    result.verdict = DownloadVerdict::Completed;
  }
  return result;
}

PreviewResult fetchPreview(const PreviewRequest& request, const SizeQuery& sizeOf,
                           const vks::web::FetchOptions& options, RunReport* report) {
  PreviewResult result;
  // A link whose size query gives 0 keeps the default step LinkBroken and downloads nothing.
  if (sizeOf(request.link) == 0) return result;
  const std::string cacheDir = resolvedFolder(request.cacheDir);
  // For id 42 the archive is D/42prev.zip, inside the very folder it unpacks into.
  const std::string archive = cacheDir + "/" + std::to_string(request.id) + "prev.zip";
  const FileDownload download = downloadFile(request.link, archive, options, report);
  result.download = download.verdict;
  if (download.verdict != DownloadVerdict::Completed) {
    result.step = PreviewStep::NotDownloaded;
    result.error = verdictError(download);
    return result;
  }
  CancelOnlyReport cancelOnly(report);
  // Unpacked with the plain extractor straight into D, without the FanMods placement checks; the
  // archive is deleted right after, whether or not this succeeded.
  result.error = vks::files::extractZip(archive, cacheDir, {}, &cancelOnly);
  ::unlink(archive.c_str());
  if (!result.error.empty()) {
    result.step = PreviewStep::UnpackFailed;
    return result;
  }
  bool anything = false;
  // The names are matched as written, and the first hit ends the search.
  for (const char* name : {"/Readme.rtf", "/Readme.txt", "/example.jpg"})
    anything = anything || vks::fs::fileExists(cacheDir + name);
  if (!anything) {
    result.step = PreviewStep::NothingToShow;
    return result;
  }
  // Written last, so a stamp exists only for a cache that holds something to show.
  vks::ini::writeString(cacheDir + "/DateUpdate.ini", "Main", "Date", request.updatedDate);
  result.step = PreviewStep::Fetched;
  return result;
}

InstallResult installOnlineMod(const OnlineModLink& mod, const std::string& launcherDir, const SizeQuery& sizeOf,
                               const vks::web::FetchOptions& options, TMysqlClient* client, RunReport* report,
                               const InstallHooks& hooks) {
  InstallResult result;
  // Returns LinkBroken before the starting hook, so a broken link never announces a download.
  if (sizeOf(mod.downLink) == 0) return result;
  if (hooks.starting) hooks.starting(mod);
  // For id 7 and launcherDir "/g/", the archive is /g/Temp/down/7.zip.
  const std::string archive = resolvedFolder(launcherDir + "Temp/down") + "/" + std::to_string(mod.id) + ".zip";
  const FileDownload download = downloadFile(mod.downLink, archive, options, report);
  result.download = download.verdict;
  if (download.verdict != DownloadVerdict::Completed) {
    result.step = InstallStep::NotDownloaded;
    result.error = verdictError(download);
    return result;
  }
  if (hooks.extracting) hooks.extracting();
  CancelOnlyReport cancelOnly(report);
  // FanMods is resolved, and created if absent, at each install; the archive is removed right
  // after the unpack whatever its result.
  result.error = unpackIntoFanMods(archive, resolvedFolder(launcherDir + "FanMods"), &cancelOnly);
  ::unlink(archive.c_str());
  // Called whether the unpack succeeded or not, so a caller that saw extracting always sees this
  // too.
  if (hooks.extracted) hooks.extracted();
  // An error while the wrapper is cancelled is taken for the abort rather than an unpack fault and
  // reported as one during the download would be.
  if (!result.error.empty() && cancelOnly.cancelled()) {  // Abort during the unpack: as during the download
    result.step = InstallStep::NotDownloaded;
    result.download = DownloadVerdict::Aborted;
    result.error = "Aborted";
    return result;
  }
  if (!result.error.empty()) {
    result.step = InstallStep::UnpackFailed;
    return result;
  }
  result.step = InstallStep::Installed;
  // Runs only for an Installed mod and a non-null client; a failed count leaves the step
  // Installed.
  if (client) result.counted = increaseDownloadCount(*client, mod.id);
  return result;
}

BatchResult installOnlineMods(const std::vector<OnlineModLink>& mods, const std::string& launcherDir,
                              const SizeQuery& sizeOf, const vks::web::FetchOptions& options, TMysqlClient* client,
                              RunReport& report, const InstallHooks& hooks) {
  BatchResult batch;
  for (const OnlineModLink& mod : mods) {
    // Checked before each mod, so a cancel lets the running mod finish its own handling and starts
    // no new one.
    if (report.cancelled()) break;
    const InstallResult result = installOnlineMod(mod, launcherDir, sizeOf, options, client, &report, hooks);
    if (result.step == InstallStep::Installed)
      ++batch.installed;
    else
      ++batch.failed;
    // Called for every mod reached, LinkBroken ones included, which count as failed.
    if (hooks.finished) hooks.finished(mod, result);
  }
  // Read after the loop, so a cancel during the last mod also marks the batch aborted.
  batch.aborted = report.cancelled();
  return batch;
}

}  // namespace vks::online
