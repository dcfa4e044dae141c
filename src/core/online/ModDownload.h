#pragma once
// The browser's downloads: one file with the minimum size and the length
// check, a mod's preview into its cache folder, and the install of ticked
// mods into FanMods through the checked zip extractor with the download
// counter on the server.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/RunReport.h"
#include "core/web/WebFetch.h"

class TMysqlClient;

namespace vks::online {

// An answer announcing fewer bytes is taken for a broken link.
inline constexpr uint64_t MinimumDownloadBytes = 2500;
// No mod archive larger than this is fetched.
inline constexpr uint64_t MaxModArchiveBytes = 8ull << 30;

enum class DownloadVerdict {
  Completed,  // every announced byte arrived with a 2xx status
  TooSmall,   // fewer than MinimumDownloadBytes announced: refused without a message
  Aborted,    // the report's cancel flag stopped it
  Failed,     // no or no numeric Content-Length, a non-2xx status, a short body, a network or disk error
};

struct FileDownload {
  DownloadVerdict verdict = DownloadVerdict::Failed;
  uint64_t announced = 0;
  uint64_t bytes = 0;
  std::string error;
};

// Streams url into fileName under a temporary name beside it; fileName exists
// afterwards only when the verdict is Completed. report gets begin(announced)
// and one step per chunk; its cancel flag aborts.
FileDownload downloadFile(const std::string& url, const std::string& fileName,
                          const vks::web::FetchOptions& options, RunReport* report);

// The size a link announces (0: broken); the caller's size query.
using SizeQuery = std::function<uint64_t(const std::string& url)>;

// Preview of one mod into its cache folder D (launcherDir + "Temp/" + id).
enum class PreviewStep {
  LinkBroken,     // the link announces no size
  NotDownloaded,  // too small, aborted or failed (error says why, except too small)
  UnpackFailed,   // the archive broke a rule of the checked extractor; nothing of it landed
  NothingToShow,  // neither Readme.rtf, Readme.txt nor example.jpg came out: no stamp
  Fetched,        // unpacked and stamped with the mod's date
};

struct PreviewResult {
  PreviewStep step = PreviewStep::LinkBroken;
  DownloadVerdict download = DownloadVerdict::Failed;
  std::string error;
};

struct PreviewRequest {
  std::string cacheDir;  // D, no trailing '/'
  long long id = 0;
  std::string link;
  std::string updatedDate;
};

// Downloads D/<id>prev.zip, unpacks it into D, removes it and stamps
// D/DateUpdate.ini when a readme or the picture is there.
PreviewResult fetchPreview(const PreviewRequest& request, const SizeQuery& sizeOf,
                           const vks::web::FetchOptions& options, RunReport* report);

// Install of one mod: Temp/down/<id>.zip, unpacked into FanMods.
enum class InstallStep {
  LinkBroken,     // the link announces no size
  NotDownloaded,  // too small, aborted or failed
  UnpackFailed,   // nothing of the archive landed; the counter was not touched
  Installed,
};

struct InstallResult {
  InstallStep step = InstallStep::LinkBroken;
  DownloadVerdict download = DownloadVerdict::Failed;
  bool counted = false;  // the download counter statement ran and found the row
  std::string error;
};

struct OnlineModLink {
  long long id = 0;
  std::string itemText;  // the list item, for messages
  std::string downLink;
};

// What the batch tells its caller as it goes (all optional).
struct InstallHooks {
  std::function<void(const OnlineModLink&)> starting;    // before the mod's download
  std::function<void()> extracting;                       // download complete, unpacking
  std::function<void()> extracted;                        // unpacking over
  std::function<void(const OnlineModLink&, const InstallResult&)> finished;  // every mod, whatever came of it
};

// Unpacks a checked archive into a hidden staging folder inside fanModsDir
// (so that every move stays on FanMods' file system, wherever Temp is), then
// places it there (vks::files::extractChecked): a top-level folder that is
// new lands with one rename, so a mod folder never shows up half unpacked;
// files of a folder that exists already replace theirs one by one under the
// staging's journal, so that the next install or mod scan finishes a merge
// that was cut off. Every destination is checked before the first write
// (placementProblem), so a conflict changes nothing. "" or why not.
std::string unpackIntoFanMods(const std::string& archive, const std::string& fanModsDir, RunReport* report);

// Downloads, unpacks and counts one mod. launcherDir ends with '/'. client
// may be null (no counter).
InstallResult installOnlineMod(const OnlineModLink& mod, const std::string& launcherDir, const SizeQuery& sizeOf,
                               const vks::web::FetchOptions& options, TMysqlClient* client, RunReport* report,
                               const InstallHooks& hooks = {});

struct BatchResult {
  int installed = 0;
  int failed = 0;
  bool aborted = false;
  // The restart makes sense only when something new is in FanMods and the
  // player did not stop the run.
  bool offerRestart() const { return installed > 0 && !aborted; }
};

// Installs every mod in order, reporting each failure through hooks and going
// on; stops before the next mod once report is cancelled.
BatchResult installOnlineMods(const std::vector<OnlineModLink>& mods, const std::string& launcherDir,
                              const SizeQuery& sizeOf, const vks::web::FetchOptions& options, TMysqlClient* client,
                              RunReport& report, const InstallHooks& hooks = {});

}  // namespace vks::online
