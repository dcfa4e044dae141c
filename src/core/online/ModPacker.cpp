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

#include "core/zip/ZipExtract.h"
#include "core/online/AuthorAccount.h"
#include "platform/fs.h"
#include "platform/treewalk.h"

namespace vks::online {

namespace {

struct Totals {
  uint64_t entries = 0, bytes = 0;
};

void countEntry(Totals& totals, uint64_t size) {
  ++totals.entries;
  totals.bytes += size;
  if (totals.entries > MaxZipEntries)
    throw PackError("the mod holds more than 65,535 files and folders, more than a zip archive can hold");
  if (totals.bytes > MaxZipBytes) throw PackError("the mod holds 4 GiB or more, more than a zip archive can hold");
}

void walk(const std::string& dir, const std::string& prefix, std::vector<PackEntry>& out, Totals& totals) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) throw PackError("cannot read the folder " + dir + ": " + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(handle.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw PackError("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) {
      countEntry(totals, 0);
      out.push_back({prefix + name + "/", {}, 0});
      walk(path, prefix + name + "/", out, totals);
    } else if (S_ISREG(st.st_mode)) {
      countEntry(totals, static_cast<uint64_t>(st.st_size));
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
  time_t mtime = 0;
  int fd = -1;
  zip_error_t error{};
};

zip_int64_t fileSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<FileSource*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->fd = ::open(source->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (source->fd < 0) {
        zip_error_set(&source->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      const ssize_t n = ::read(source->fd, data, length);
      if (n < 0) {
        zip_error_set(&source->error, ZIP_ER_READ, errno);
        return -1;
      }
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      if (source->fd >= 0) ::close(source->fd);
      source->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->size;
      st->mtime = source->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      if (source->fd >= 0) ::close(source->fd);
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

std::string zipErrorText(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// Progress while libzip writes at close, in thousandths of the whole.
struct Progress {
  RunReport* report;
  uint64_t reported = 0;
};

void progressCallback(zip_t*, double done, void* userdata) {
  auto* progress = static_cast<Progress*>(userdata);
  const auto now = static_cast<uint64_t>(done * 1000);
  if (now > progress->reported) progress->report->step(now - progress->reported);
  progress->reported = std::max(now, progress->reported);
}

void addEntry(zip_t* archive, const PackEntry& entry) {
  if (entry.path.empty()) {
    if (zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8) < 0)
      throw PackError("cannot add " + entry.name + ": " + zipErrorText(archive));
    return;
  }
  struct stat st {};
  if (::lstat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw PackError("cannot read " + entry.path + ": not a file");
  auto* data = new FileSource{entry.path, static_cast<uint64_t>(st.st_size), st.st_mtime, -1, {}};
  zip_error_init(&data->error);
  zip_source_t* source = zip_source_function(archive, fileSourceCallback, data);
  if (!source) {
    delete data;
    throw PackError("cannot add " + entry.path + ": " + zipErrorText(archive));
  }
  const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw PackError("cannot add " + entry.path + ": " + zipErrorText(archive));
  }
  // zlib's default level: close to level 9 in size at a fraction of its time.
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string renamedTo(const std::string& path, const std::string& newName) {
  const std::string target = folderOf(path) + "/" + newName;
  if (nameOf(path) != newName) vks::fs::renameNoReplace(path, target);
  return target;
}

// The folder with every link resolved; nothing when it is not a folder.
std::optional<std::filesystem::path> canonicalFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_directory(real, error)) return std::nullopt;
  return real;
}

bool sameFolder(const std::string& a, const std::string& b) {
  const auto realA = canonicalFolder(a), realB = canonicalFolder(b);
  return realA && realB && *realA == *realB;
}

std::string extensionOf(const std::string& path) {
  const std::string name = nameOf(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

std::vector<PackEntry> listModFolder(const std::string& root, const std::string& folderName) {
  std::vector<PackEntry> entries;
  Totals totals;
  const std::string dir = root + "/" + folderName;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw PackError("the mod folder " + dir + " is not a folder");
  countEntry(totals, 0);
  entries.push_back({folderName + "/", {}, 0});
  walk(dir, folderName + "/", entries, totals);
  return entries;
}

void writeZip(const std::string& zipPath, const std::vector<PackEntry>& entries, RunReport* report) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw PackError("cannot create " + zipPath + ": " + text);
  }
  try {
    for (const auto& entry : entries) addEntry(archive, entry);
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  Progress progress{report};
  if (report) {
    report->begin(1000);
    zip_register_progress_callback_with_state(archive, 0.001, progressCallback, nullptr, &progress);
  }
  if (zip_close(archive) != 0) {
    const std::string text = zipErrorText(archive);
    zip_discard(archive);
    throw PackError("cannot write " + zipPath + ": " + text);
  }
}

UploadFiles renameUploadFiles(const UploadFiles& files) {
  UploadFiles out = files;
  if (isFile(files.picture)) out.picture = renamedTo(files.picture, "example.jpg");
  if (isFile(files.readme)) {
    if (extensionOf(out.readme) == ".rtf") out.readme = renamedTo(out.readme, "readme.rtf");
    if (extensionOf(out.readme) == ".txt") out.readme = renamedTo(out.readme, "readme.txt");
  }
  return out;
}

std::string modFolderToPack(const std::string& fanModsDir, const std::string& picture) {
  if (picture.empty() || picture.front() != '/') return {};
  const std::string folder = folderOf(picture);
  const std::optional<std::filesystem::path> root = canonicalFolder(fanModsDir);
  const std::optional<std::filesystem::path> real = canonicalFolder(folder);
  if (!root || !real) return {};
  const std::filesystem::path below = real->lexically_relative(*root);
  if (below.empty() || below == "." || *below.begin() == "..") return {};
  return folder;
}

MadeArchives makeModArchives(const std::string& uploadDir, const std::string& fanModsDir, const std::string& base,
                             const UploadFiles& files, RunReport* report) {
  const std::string modFolder = modFolderToPack(fanModsDir, files.picture);
  if (modFolder.empty())
    throw PackError("the mod's folder (" + folderOf(files.picture) + ") is not a folder in " + fanModsDir);
  vks::fs::removeTree(uploadDir);
  if (!vks::fs::forceDirectories(uploadDir))
    throw PackError("cannot create the folder " + uploadDir + ": " + std::strerror(errno));
  const std::string folder = vks::fs::resolve(uploadDir);  // as on disk
  MadeArchives made{folder + "/" + trimBelow33(base + "_prev.zip"), folder + "/" + trimBelow33(base + "_full.zip")};

  std::vector<PackEntry> preview;
  for (const auto* path : {&files.readme, &files.picture})
    if (isFile(*path) && sameFolder(folderOf(*path), modFolder)) preview.push_back({nameOf(*path), *path, 0});
  writeZip(made.preview, preview);

  writeZip(made.full, listModFolder(folderOf(modFolder), nameOf(modFolder)), report);
  return made;
}

}  // namespace vks::online
