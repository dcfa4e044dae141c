// The refusals of the unpack, the signature check, the update, the
// downloads and the mod packer reach the player in the chosen language: each
// is the text of data/Languages.ini, the system's own reason (strerror, the
// zip library's) left as it comes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/online/AuthorAccount.h"
#include "core/online/ModDownload.h"
#include "core/online/ModPacker.h"
#include "core/web/PackageSignature.h"
#include "core/web/UpdateApply.h"
#include "core/web/WebFetch.h"
#include "core/zip/ZipExtract.h"
#include "platform/ini.h"
#include "platform/texts.h"
#include "support/InstalledLanguage.h"
#include "support/SiteFixture.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace vks::test {
namespace {

// One byte more than the packer accepts. The sparse huge.bin can therefore reach this size without
// that much data being written.
constexpr uintmax_t MaxZipBytesPlusOne = vks::online::MaxZipBytes + 1;

// What a refused piece of work threw.
std::string thrown(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    return e.what();
  }
  // A call that did not throw returns this marker, so the comparison fails with a readable value
  // instead of an empty text.
  return "<nothing thrown>";
}

}  // namespace

// Each entry names a case, runs the refused work to get the message it produced, and builds the
// expected message for language l from the language file's numbered texts.
// expectTextsInEachLanguage then compares the two in each language.
TEST(RefusalTexts, EveryRefusalIsTheLanguageFileTextInEachLanguage) {
  TempDir tmp;
  Site site;
  // loop.txt redirects to itself, so the fetch below ends in the redirect-loop refusal.
  site.put("redirects.txt", "loop.txt loop.txt\n");
  const vks::web::FetchOptions options{"VKS", "Referer: http://127.0.0.1/forum\r\n", 1u << 20};

  // A package signed by a key the check trusts, and one it does not know.
  const auto key = vks::web::generateSigningKey();
  // stranger signs the same package with a key that is not in trusted, so only the key check can
  // refuse it.
  const auto stranger = vks::web::generateSigningKey();
  const std::vector<std::string> trusted{vks::web::publicKeyBase64(key)};
  const std::string comment = vks::web::trustedCommentFor("tr", "1.3.0.2");
  const std::string package = tmp.write("sig/vks.new", buildZip({{"VKS.exe", "new launcher"}}));
  const std::string signature = vks::web::signFile(package, key, comment);
  const std::string strangers = vks::web::signFile(package, stranger, comment);
  // Verified against the signature made for package, so only the changed content fails.
  const std::string altered = tmp.write("sig/altered.new", buildZip({{"VKS.exe", "another launcher"}}));

  // An update package that brings a name the apply keeps for itself.
  tmp.write("launcher/VKS.exe", "old launcher");
  // The update brings vksexe.old, a name applyUpdate refuses, and the refusal names that entry.
  const std::string reserved =
      tmp.write("reserved.zip", buildZip({{"VKS.exe", "new"}, {"vksexe.old", "not the package's to bring"}}));

  // A mod that does not fit FanMods, and one whose entry is larger than it declares.
  tmp.write("FanMods/Shared", "a file where the mod wants a folder");
  // FanMods/Shared is a file while the mod wants a Shared folder. The expected text nests one
  // filled language text inside another.
  const std::string misfit = tmp.write("misfit.zip", buildZip({{"Shared/a.txt", "a"}}));
  RawZipEntry liar{"Liar/a.bin", std::string(5000, 'x'), false};
  // The entry holds 5000 bytes but declares 4000, so the unpack refuses it by name.
  liar.declaredSize = 4000;
  const std::string larger = tmp.write("larger.zip", buildZip({liar}));

  // Staged files to place: one under a file in the way, one no longer staged.
  tmp.write("stage/Blocked/b.txt", "b");
  tmp.write("place/Blocked", "a file where a folder goes");
  // Blocked/b.txt would go under place/Blocked, which is a file. Gone.txt was never staged, so its
  // move fails with ENOENT.
  const std::vector<vks::files::ZipEntry> blocked{{"Blocked/b.txt", 1, false, false, 0}};
  const std::vector<vks::files::ZipEntry> gone{{"Gone.txt", 1, false, false, 0}};

  const std::string fanMods = tmp / "FanMods";
  const std::string place = tmp / "place";
  // The missing parent makes creating the staging folder fail with ENOENT. The expected path
  // carries a trailing slash.
  const std::string noParent = tmp / "missing/staging";

  // Mods to pack: one larger than a zip archive holds (a sparse file), one
  // with a picture, a picture outside FanMods.
  std::filesystem::resize_file(tmp.write("FanMods/Huge/huge.bin", ""), MaxZipBytesPlusOne);
  // good's picture lies under FanMods and outside's does not. makeModArchives refuses the second
  // with a text naming both folders.
  const vks::online::UploadFiles good{tmp.write("FanMods/Good/pic.jpg", "jpeg"), ""};
  const vks::online::UploadFiles outside{tmp.write("outside/pic.jpg", "jpeg"), ""};
  // A folder given where writeZip expects a file to store.
  const std::string folderEntry = tmp / "stage";
  const std::string noFolder = tmp / "missing/mod.zip";
  // The upload folder would go under place/Blocked, a file, so creating it fails with ENOTDIR.
  const std::string uploadUnderFile = tmp / "place/Blocked/upload";
  // In the login case the system's reason is joined after the language text with ": " instead of
  // being filled into it.
  const ShownText refusals[] = {
      {"package altered after signing", [&] { return vks::web::verifyFile(altered, signature, trusted, comment); },
       [](const std::string& l) { return fileText(l, 726); }},
      {"signed by an unknown key", [&] { return vks::web::verifyFile(package, strangers, trusted, comment); },
       [](const std::string& l) { return fileText(l, 725); }},
      {"damaged signature", [&] { return vks::web::verifyFile(package, "not a signature\n", trusted, comment); },
       [](const std::string& l) { return fileText(l, 723); }},
      {"signature of another package",
       [&] { return vks::web::verifyFile(package, signature, trusted, vks::web::trustedCommentFor("tr", "1.3.0.3")); },
       [&](const std::string& l) { return fillText(fileText(l, 728), {comment}); }},
      {"package with a reserved name", [&] { return vks::web::applyUpdate(tmp / "launcher/", "VKS.exe", reserved); },
       [](const std::string& l) { return fillText(fileText(l, 729), {"vksexe.old"}); }},
      {"mod that does not fit FanMods", [&] { return vks::online::unpackIntoFanMods(misfit, fanMods, nullptr); },
       [&](const std::string& l) { return fillText(fileText(l, 714), {fillText(fileText(l, 563), {fanMods + "/Shared"})}); }},
      {"entry larger than it declares", [&] { return vks::online::unpackIntoFanMods(larger, fanMods, nullptr); },
       [](const std::string& l) { return fillText(fileText(l, 708), {"Liar/a.bin"}); }},
      {"staging that can not be created",
       [&] { return vks::files::unpackZip(larger, vks::files::checkZip(larger), noParent); },
       [&](const std::string& l) { return fillText(fileText(l, 700), {noParent + "/", std::strerror(ENOENT)}); }},
      {"a file where a folder goes",
       [&] { return vks::files::moveStagedIntoPlace(blocked, tmp / "stage", place, false); },
       [&](const std::string& l) { return fillText(fileText(l, 711), {place + "/Blocked"}); }},
      {"a staged file that is gone",
       [&] { return vks::files::moveStagedIntoPlace(gone, tmp / "stage", place, false); },
       [](const std::string& l) { return fillText(fileText(l, 713), {"Gone.txt", std::strerror(ENOENT)}); }},
      {"a redirect loop", [&] { return vks::web::fetch(site.url("loop.txt"), options).error; },
       [](const std::string& l) { return fileText(l, 732); }},
      {"a missing mod archive",
       [&] { return vks::online::downloadFile(site.url("nothing-here.zip"), tmp / "down.zip", options, nullptr).error; },
       [](const std::string& l) { return fillText(fileText(l, 716), {"404"}); }},
      {"a mod larger than a zip archive holds",
       [&] { return thrown([&] { vks::online::listModFolder(fanMods, "Huge"); }); },
       [](const std::string& l) { return fileText(l, 761); }},
      {"a mod folder that is a file",
       [&] { return thrown([&] { vks::online::listModFolder(fanMods, "Shared"); }); },
       [&](const std::string& l) { return fillText(fileText(l, 764), {fanMods + "/Shared"}); }},
      {"an archive entry that is not a file",
       [&] { return thrown([&] { vks::online::writeZip(tmp / "entry.zip", {{"Mod/x", folderEntry, 0}}); }); },
       [&](const std::string& l) { return fillText(fileText(l, 763), {folderEntry}); }},
      {"an archive in a missing folder",
       [&] { return thrown([&] { vks::online::writeZip(noFolder, {{"Mod/", "", 0}}); }); },
       [&](const std::string& l) { return fillText(fileText(l, 702), {noFolder, ""}); }, true},
      {"a picture outside FanMods",
       [&] { return thrown([&] { vks::online::makeModArchives(tmp / "upload", fanMods, "base", outside); }); },
       [&](const std::string& l) { return fillText(fileText(l, 765), {tmp / "outside", fanMods}); }},
      {"an upload folder under a file",
       [&] { return thrown([&] { vks::online::makeModArchives(uploadUnderFile, fanMods, "base", good); }); },
       [&](const std::string& l) { return fillText(fileText(l, 700), {uploadUnderFile, std::strerror(ENOTDIR)}); }},
      {"a login file in a missing folder",
       [&] { return thrown([&] { vks::online::rememberLogin(tmp / "missing/login.ini", "name", "secret", 7); }); },
       [&](const std::string& l) { return fillText(fileText(l, 766), {tmp / "missing/login.ini"}) + ": " + std::strerror(ENOENT); }},
  };
  expectTextsInEachLanguage(refusals);
}

}  // namespace vks::test
