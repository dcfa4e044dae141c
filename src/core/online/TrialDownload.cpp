/*
 * Fetches a moderator's trial archive and unpacks it into FanMods. installTrialMod makes the
 * folders, asks for the announced size and calls tryDownloadFile, which removes a failed download.
 * It then extracts the archive and deletes it; the result's step tells how far the run got.
 */
#include "core/online/TrialDownload.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/zip/ZipExtract.h"
#include "platform/fs.h"
#include "platform/texts.h"

namespace vks::online {

namespace {
// Caps any trial download at 4 GiB (4 << 30 bytes); the cap is passed to downloadToFile.
constexpr uint64_t MaxTrialBytes = 4ull << 30;

// The folder as it is on disk once made (letter case); throws when it cannot be made.
std::string madeFolder(const std::string& path) {
  if (!vks::fs::forceDirectories(path))
    throw std::runtime_error(fillText(lang(712, "Can not create the folder %s: %s"), {path, std::strerror(errno)}));
  // Returns the resolved path, so later paths use the folder's name as it is on disk.
  return vks::fs::resolve(path);
}
}  // namespace

std::string tryDownloadFile(const std::string& url, const std::string& fileName,
                            const vks::web::FetchOptions& options, uint64_t announcedSize, RunReport* report) {
  const vks::web::DownloadResult result = vks::web::downloadToFile(url, fileName, options, MaxTrialBytes, report);
  std::string problem;
  // The first problem found wins: a failed transfer, then no data, then a size mismatch; e.g. 800
  // bytes against an announced 1000 give "Only 800 of 1000 announced bytes arrived". An announced
  // size of 0 skips the size check.
  if (result.outcome != vks::web::DownloadOutcome::Completed)
    problem = result.error.empty() ? lang(705, "the download failed") : result.error;
  else if (result.bytes == 0)
    problem = lang(738, "the link gave no data");
  else if (announcedSize > 0 && result.bytes != announcedSize)
    problem = fillText(lang(719, "Only %s of %s announced bytes arrived"),
                       {std::to_string(result.bytes), std::to_string(announcedSize)});
  // A failed download is removed, so fileName never stays behind after a failure.
  if (!problem.empty()) ::unlink(fileName.c_str());
  return problem;
}

TrialResult installTrialMod(const std::string& launcherDir, long long id, const std::string& url,
                            const SizeQuery& sizeOf, const vks::web::FetchOptions& options, RunReport* report) {
  TrialResult result;
  // launcherDir is used as a prefix with no '/' added, so "/opt/vks/" gives "/opt/vks/Temp/down";
  // a folder that cannot be made throws out of installTrialMod.
  const std::string downDir = madeFolder(launcherDir + "Temp/down");
  const std::string zip = downDir + "/" + std::to_string(id) + ".zip";
  const uint64_t announced = sizeOf(url);
  result.error = tryDownloadFile(url, zip, options, announced, report);
  // step stays LinkBroken after a failed download.
  if (!result.error.empty()) return result;
  result.error = vks::files::extractZip(zip, madeFolder(launcherDir + "FanMods"), {}, report);
  ::unlink(zip.c_str());
  // The archive is deleted whether or not extraction worked; only the extractor's error decides
  // the step.
  result.step = result.error.empty() ? TrialStep::Installed : TrialStep::UnpackFailed;
  return result;
}

}  // namespace vks::online
