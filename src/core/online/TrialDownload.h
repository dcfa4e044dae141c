#pragma once
// A moderator's trial download of a waiting mod: the archive is fetched into
// the launcher's Temp/down folder, unpacked into FanMods through the checked
// extractor and deleted. A non-2xx answer, no bytes or fewer bytes than the
// server announced is a failure.
#include <cstdint>
#include <string>

#include "core/RunReport.h"
#include "core/online/ModDownload.h"
#include "core/web/WebFetch.h"

namespace vks::online {

// "" or why the download failed; fileName exists only after success.
std::string tryDownloadFile(const std::string& url, const std::string& fileName,
                            const vks::web::FetchOptions& options, uint64_t announcedSize, RunReport* report);

enum class TrialStep { LinkBroken, UnpackFailed, Installed };
struct TrialResult {
  TrialStep step = TrialStep::LinkBroken;
  std::string error;
};

// Asks sizeOf for the size the link announces (the caller's size query,
// with its status texts), downloads url to launcherDir/Temp/down/<id>.zip,
// unpacks it into launcherDir/FanMods and removes the archive.
TrialResult installTrialMod(const std::string& launcherDir, long long id, const std::string& url,
                            const SizeQuery& sizeOf, const vks::web::FetchOptions& options, RunReport* report);

}  // namespace vks::online
