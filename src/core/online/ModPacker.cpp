/*
 * Packs a mod folder under FanMods into two zip archives for upload, a full one and a preview.
 * makeModArchives finds the folder from the picture's path, plans the readme and picture renames
 * without doing them, lists the folder through listModFolder and walk, which enforce the entry and
 * size limits and open each file once, and rewrites the planned names inside that list. writeZip
 * then writes both archives, handing each file to libzip through a FileSource callback that opens
 * it only while libzip reads it at close. The renames on disk come last, through
 * renameUploadFiles, once both archives exist.
 */
#include "core/online/ModPacker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <QString>
#include <QStringDecoder>

#include "core/zip/ZipExtract.h"
#include "core/online/AuthorAccount.h"
#include "platform/fs.h"
#include "platform/texts.h"
#include "platform/treewalk.h"

namespace vks::online {

namespace {

struct Totals {
  uint64_t entries = 0, bytes = 0;
};

// Counts first, then compares, so the entry that goes past a limit is the one that throws; folders
// count as entries of size 0.
void countEntry(Totals& totals, uint64_t size) {
  ++totals.entries;
  totals.bytes += size;
  if (totals.entries > MaxZipEntries)
    throw PackError(lang(760, "The mod holds more than 65,535 files and folders, more than a zip archive can hold"));
  if (totals.bytes > MaxZipBytes) throw PackError(lang(761, "The mod holds 4 GiB or more, more than a zip archive can hold"));
}

PackError cannotReadFolder(const std::string& dir, int error) {
  return PackError(fillText(lang(620, "Can not read the folder \"%s\": %s"), {dir, std::strerror(error)}));
}

PackError cannotRead(const std::string& path, int error) {
  return PackError(fillText(lang(621, "Can not read \"%s\": %s"), {path, std::strerror(error)}));
}

// A file the archive will read: opened once now, so that one that cannot be
// read fails the pack with its name before anything is written.
void checkReadable(const std::string& path) {
  // Opened and closed at once, as the archive opens it again at write time; O_NOFOLLOW refuses a
  // link put in place since the lstat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw cannotRead(path, errno);
  ::close(fd);
}

void walk(const std::string& dir, const std::string& prefix, std::vector<PackEntry>& out, Totals& totals) {
  // The handle closes the directory on every exit, the throws included.
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) throw cannotReadFolder(dir, errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* e = ::readdir(handle.get());
    if (!e) {
      if (errno != 0) throw cannotReadFolder(dir, errno);
      break;
    }
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Sorted by bytes, so the same folder always gives the same entry order in the archive.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    // lstat, not stat: a link is judged as itself, so it is skipped below and never followed into
    // another folder or file.
    if (::lstat(path.c_str(), &st) != 0) throw cannotRead(path, errno);
    if (S_ISDIR(st.st_mode)) {
      countEntry(totals, 0);
      // A folder entry's name ends in '/', its path is empty, and it comes before everything in
      // it.
      out.push_back({prefix + name + "/", {}, 0});
      walk(path, prefix + name + "/", out, totals);
    } else if (S_ISREG(st.st_mode)) {
      countEntry(totals, static_cast<uint64_t>(st.st_size));
      checkReadable(path);
      out.push_back({prefix + name, path, static_cast<uint64_t>(st.st_size)});
    }
    // Links, sockets and devices are not part of a mod.
  }
}

// A file source that opens its file without following a link at the last
// component and reads it in chunks, so an archive never holds more than one
// file open and never a file that a link put in place after the walk.
struct FileSource {
  std::string path;
  uint64_t size = 0;
  // Taken from the lstat in addEntry and given to libzip as the entry's time.
  time_t mtime = 0;
  // Open only between ZIP_SOURCE_OPEN and ZIP_SOURCE_CLOSE; -1 otherwise.
  int fd = -1;
  zip_error_t error{};
  std::string* failed = nullptr;  // the archive's note of the file it could not read
};

zip_int64_t sourceFailed(FileSource* source, int zipError) {
  // errno is saved before zip_error_set and fillText can change it.
  const int error = errno;
  zip_error_set(&source->error, zipError, error);
  // Only the first failure is noted, so the message names the file that broke the write.
  if (source->failed && source->failed->empty())
    *source->failed = fillText(lang(621, "Can not read \"%s\": %s"), {source->path, std::strerror(error)});
  return -1;
}

zip_int64_t fileSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<FileSource*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->fd = ::open(source->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (source->fd < 0) return sourceFailed(source, ZIP_ER_OPEN);
      return 0;
    case ZIP_SOURCE_READ: {
      // A short count is passed on as it is; a return of 0 tells libzip the file has ended.
      const ssize_t n = ::read(source->fd, data, length);
      if (n < 0) return sourceFailed(source, ZIP_ER_READ);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      if (source->fd >= 0) ::close(source->fd);
      source->fd = -1;
      return 0;
    // Size and time are the ones taken when the entry was added, not read again here.
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->size;
      st->mtime = source->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    // libzip sends FREE once when it drops the source; the FileSource is deleted here, so once
    // zip_source_function succeeds the source owns it.
    case ZIP_SOURCE_FREE:
      if (source->fd >= 0) ::close(source->fd);
      zip_error_fini(&source->error);
      delete source;
      return 0;
    // Tells libzip which commands this callback answers; -1 ends the list.
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    // Any other command is refused with ZIP_ER_OPNOTSUPP.
    default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

std::string zipErrorText(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

PackError cannotAdd(const std::string& name, zip_t* archive) {
  return PackError(fillText(lang(762, "Can not add %s to the archive: %s"), {name, zipErrorText(archive)}));
}

// Progress while libzip writes at close, in thousandths of the whole.
struct Progress {
  RunReport* report;
  uint64_t reported = 0;
};

// done is libzip's fraction from 0 to 1: with 100 thousandths reported and done = 0.25, now is 250
// and the report steps by 150; a smaller done never steps back.
void progressCallback(zip_t*, double done, void* userdata) {
  auto* progress = static_cast<Progress*>(userdata);
  const auto now = static_cast<uint64_t>(done * 1000);
  if (now > progress->reported) progress->report->step(now - progress->reported);
  progress->reported = std::max(now, progress->reported);
}

bool isUtf8(const std::string& text) {
  // The whole name is decoded in one call, and any invalid sequence in it sets the error.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
  return !utf8.hasError();
}

// A UTF-8 name is stored with the UTF-8 flag; any other goes in as its bytes,
// without it, so that it unpacks to the name it has on disk.
zip_flags_t nameEncoding(const std::string& name) { return isUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW; }

void addEntry(zip_t* archive, const PackEntry& entry, std::string* failed) {
  if (entry.path.empty()) {
    // Folder names end in '/'; it is cut off here because zip_dir_add stores the entry as a
    // directory itself.
    const std::string name = entry.name.substr(0, entry.name.size() - 1);
    if (zip_dir_add(archive, name.c_str(), nameEncoding(name)) < 0)
      throw cannotAdd(entry.name, archive);
    return;
  }
  struct stat st {};
  // Checked again now, so a file replaced by a link or a folder since the walk fails the pack by
  // its path.
  if (::lstat(entry.path.c_str(), &st) != 0) throw cannotRead(entry.path, errno);
  if (!S_ISREG(st.st_mode)) throw PackError(fillText(lang(763, "Can not read %s: it is not a file"), {entry.path}));
  // Size and time come from this lstat, not from the walk's entry.
  auto* data = new FileSource{entry.path, static_cast<uint64_t>(st.st_size), st.st_mtime, -1, {}, failed};
  zip_error_init(&data->error);
  zip_source_t* source = zip_source_function(archive, fileSourceCallback, data);
  // Until zip_source_function succeeds nothing else holds data, so it is deleted here.
  if (!source) {
    delete data;
    throw cannotAdd(entry.path, archive);
  }
  const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, nameEncoding(entry.name));
  if (index < 0) {
    // Freeing the source sends ZIP_SOURCE_FREE, which deletes the FileSource.
    zip_source_free(source);
    throw cannotAdd(entry.path, archive);
  }
  // zlib's default level: close to level 9 in size at a fraction of its time.
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
}

bool isFile(const std::string& path) {
  struct stat st {};
  // Empty paths and links are not files here.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "/g/M/x.jpg" gives "/g/M"; a bare name gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string renamedTo(const std::string& path, const std::string& newName) {
  const std::string target = folderOf(path) + "/" + newName;
  // Nothing is renamed when the name is already right; the target path is returned in both cases.
  if (nameOf(path) != newName) vks::fs::renameNoReplace(path, target);
  return target;
}

// The folder with every link resolved; nothing when it is not a folder.
std::optional<std::filesystem::path> canonicalFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  // The error is tested before is_directory, which reuses the same error_code.
  if (error || !std::filesystem::is_directory(real, error)) return std::nullopt;
  return real;
}

bool sameFolder(const std::string& a, const std::string& b) {
  const auto realA = canonicalFolder(a), realB = canonicalFolder(b);
  return realA && realB && *realA == *realB;
}

std::string extensionOf(const std::string& path) {
  const std::string name = nameOf(path);
  // Only the name's last dot counts: "a.tar.gz" gives ".gz", "notes" gives "", and case is kept,
  // so ".RTF" does not match ".rtf" below.
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

std::vector<PackEntry> listModFolder(const std::string& root, const std::string& folderName) {
  std::vector<PackEntry> entries;
  Totals totals;
  const std::string dir = root + "/" + folderName;
  struct stat st {};
  // lstat: a link to a folder is refused as not a folder.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw PackError(fillText(lang(764, "The mod folder %s is not a folder"), {dir}));
  countEntry(totals, 0);
  // The mod folder itself is the first entry, so the archive unpacks into a folder of that name.
  entries.push_back({folderName + "/", {}, 0});
  walk(dir, folderName + "/", entries, totals);
  return entries;
}

void writeZip(const std::string& zipPath, const std::vector<PackEntry>& entries, RunReport* report) {
  int error = 0;
  // ZIP_TRUNCATE starts from an empty archive even when the file exists; libzip writes nothing
  // until zip_close.
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw PackError(fillText(lang(700, "Can not create %s: %s"), {zipPath, text}));
  }
  std::string failed;
  try {
    for (const auto& entry : entries) addEntry(archive, entry, &failed);
  } catch (...) {
    // Discarding drops every entry added so far, and their FileSources are freed with their
    // sources.
    zip_discard(archive);
    throw;
  }
  Progress progress{report};
  if (report) {
    // begin(1000) matches the thousandths progressCallback steps by, and precision 0.001 asks for
    // a call per thousandth; progress lives on this frame, and zip_close is the last call that
    // uses it.
    report->begin(1000);
    zip_register_progress_callback_with_state(archive, 0.001, progressCallback, nullptr, &progress);
  }
  if (zip_close(archive) != 0) {
    // When a FileSource noted a file it could not read, that text, naming the file, replaces
    // libzip's general error.
    const std::string text = failed.empty() ? fillText(lang(702, "Can not write %s: %s"), {zipPath, zipErrorText(archive)}) : failed;
    zip_discard(archive);
    throw PackError(text);
  }
}

UploadFiles renameUploadFiles(const UploadFiles& files) {
  UploadFiles out = files;
  // The picture becomes example.jpg and the readme readme.rtf or readme.txt by its extension; a
  // readme of any other extension keeps its name.
  if (isFile(files.picture)) out.picture = renamedTo(files.picture, "example.jpg");
  if (isFile(files.readme)) {
    // The second test runs on the path after the first rename, which still ends in .rtf, so a
    // readme is renamed at most once.
    if (extensionOf(out.readme) == ".rtf") out.readme = renamedTo(out.readme, "readme.rtf");
    if (extensionOf(out.readme) == ".txt") out.readme = renamedTo(out.readme, "readme.txt");
  }
  return out;
}

std::string modFolderToPack(const std::string& fanModsDir, const std::string& picture) {
  // Only an absolute picture path is taken; folderOf of a bare name would give ".".
  if (picture.empty() || picture.front() != '/') return {};
  const std::string folder = folderOf(picture);
  const std::optional<std::filesystem::path> root = canonicalFolder(fanModsDir);
  const std::optional<std::filesystem::path> real = canonicalFolder(folder);
  if (!root || !real) return {};
  // For FanMods "/g/FanMods" and a picture in "/g/FanMods/Ships", below is "Ships" and the folder
  // is packed; a picture straight in FanMods gives "." and one outside gives a path starting with
  // "..", both refused.
  const std::filesystem::path below = real->lexically_relative(*root);
  if (below.empty() || below == "." || *below.begin() == "..") return {};
  // The folder is returned as given, not as its resolved path.
  return folder;
}

namespace {

// What renameUploadFiles will make of a file, worked out without renaming:
// `after` is its path then, `source` the file that will be there.
struct PlannedName {
  std::string after, source;
  bool renamed = false;
};

PlannedName plan(const std::string& path, const std::string& newName) {
  // An empty new name, for a readme that is neither .rtf nor .txt, or a missing file leaves the
  // path as it is.
  if (newName.empty() || !isFile(path)) return {path, path, false};
  const std::string target = folderOf(path) + "/" + newName;
  // A rename never replaces: a name already taken keeps its file.
  const bool renamed = nameOf(path) != newName && !vks::fs::exists(target);
  // For "/m/Notes.txt" to readme.txt: with no /m/readme.txt, after is /m/readme.txt and source
  // /m/Notes.txt; with one there, source is that existing /m/readme.txt and nothing is renamed.
  return {target, renamed ? path : target, renamed};
}

std::string readmeName(const std::string& path) {
  const std::string ext = extensionOf(path);
  return ext == ".rtf" ? "readme.rtf" : ext == ".txt" ? "readme.txt" : std::string();
}

}  // namespace

MadeArchives makeModArchives(const std::string& uploadDir, const std::string& fanModsDir, const std::string& base,
                             const UploadFiles& files, RunReport* report) {
  // The picture must sit in a folder below FanMods, and that folder is the mod.
  const std::string modFolder = modFolderToPack(fanModsDir, files.picture);
  if (modFolder.empty())
    throw PackError(fillText(lang(765, "The mod's folder (%s) is not a folder in %s"), {folderOf(files.picture), fanModsDir}));
  const PlannedName readme = plan(files.readme, readmeName(files.readme));
  const PlannedName picture = plan(files.picture, "example.jpg");

  // The mod is read whole first: a folder or file that cannot be read fails
  // the pack before anything changes. The archive carries the upload names.
  std::vector<PackEntry> full = listModFolder(folderOf(modFolder), nameOf(modFolder));
  // Only a renamed file directly in the mod folder changes an entry of the full list:
  // "Mod/Notes.txt" becomes "Mod/readme.txt", as it will be on disk after the rename.
  for (const PlannedName* planned : {&readme, &picture}) {
    if (!planned->renamed || !sameFolder(folderOf(planned->source), modFolder)) continue;
    const std::string name = nameOf(modFolder) + "/" + nameOf(planned->source);
    for (PackEntry& entry : full)
      if (entry.name == name) entry.name = nameOf(modFolder) + "/" + nameOf(planned->after);
  }
  std::vector<PackEntry> preview;
  // The preview holds the readme and the picture at its root under their planned names, and only
  // those that lie in the mod folder itself.
  for (const PlannedName* planned : {&readme, &picture})
    if (isFile(planned->source) && sameFolder(folderOf(planned->after), modFolder))
      preview.push_back({nameOf(planned->after), planned->source, 0});

  // The upload folder is emptied and made again, so no archive of an earlier pack stays beside the
  // new ones.
  vks::fs::removeTree(uploadDir);
  if (!vks::fs::forceDirectories(uploadDir))
    throw PackError(fillText(lang(700, "Can not create %s: %s"), {uploadDir, std::strerror(errno)}));
  const std::string folder = vks::fs::resolve(uploadDir);  // as on disk
  MadeArchives made{folder + "/" + trimBelow33(base + "_prev.zip"), folder + "/" + trimBelow33(base + "_full.zip"), {}};
  // The preview is written without progress; only the full archive moves the report.
  writeZip(made.preview, preview);
  try {
    writeZip(made.full, full, report);
  } catch (...) {
    // A full archive that fails takes the preview with it, so the upload folder never holds one
    // without the other.
    vks::fs::deleteFile(made.preview);
    throw;
  }
  // The renames on disk run only after both archives exist, so a failed pack leaves the mod's
  // files under their old names.
  made.files = renameUploadFiles(files);
  return made;
}

}  // namespace vks::online
